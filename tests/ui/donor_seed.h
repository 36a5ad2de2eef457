#pragma once

#include "classes/providers/provider_client.h"
#include "classes/providers/provider_donor.h"
#include "kv_donor.h"
#include "main_providers.h"
#include "task_wait.h"

#include <QDateTime>
#include <optional>

// Donors put on the real dms-server through the donor store, as the form would.
namespace donor_seed {

struct Seed {
    qint64 number;
    DonorCategory category;
    QString first;
    QString last;
    QString trading;
    QString language = QStringLiteral("english");
    DonorGender gender = DonorGender::notSpecified;
    DonorStatus status = DonorStatus::active;
    QString title{};
    std::optional<QDate> birth{};
};

inline KVDonor toDonor(const Seed& s)
{
    KVDonor d;
    d.clientId = *Providers::client().client()->clientId;
    d.donorNumber = s.number;
    d.donorCategory = s.category;
    d.donorStatus = s.status;
    d.donorGender = s.gender;
    d.donorLanguage = s.language;
    // Empty text becomes no value, so a seed without a title or trading name leaves that field
    // unset instead of storing an empty string.
    auto optional = [](const QString& text) { return text.isEmpty() ? std::nullopt : std::optional<QString>(text); };
    d.donorTitle = optional(s.title);
    d.donorFirstName = optional(s.first);
    d.donorLastName = optional(s.last);
    d.donorTradingName = optional(s.trading);
    d.donorPhysicalAddress = QStringLiteral("%1 Long Street, Cape Town").arg(s.number);
    d.donorPostalAddress = QStringLiteral("PO Box %1").arg(s.number);
    d.donorEmailAddress = QStringLiteral("d%1@example.org").arg(s.number);
    // A birth date is stored as midnight at the start of that day.
    if (s.birth)
        d.donorBirthDate = QDateTime(*s.birth, QTime(0, 0));
    return d;
}

// Adds the donor and yields it as stored (with its id).
inline KVDonor add(const Seed& s)
{
    return test_support::await(Providers::donor().addDonor(*Providers::client().client()->clientIdHash, toDonor(s)));
}

inline KVDonor fetch(qint64 donorId)
{
    return test_support::await(
        Providers::donor().getSpecificDonor(*Providers::client().client()->clientIdHash, donorId));
}

// The store's list as the service holds it now.
inline QList<KVDonorRedacted> reload()
{
    // The refresh must finish before donors() is read, or the list would still be the store's
    // earlier state.
    test_support::await(Providers::donor().refreshDonors(*Providers::client().client()->clientIdHash));
    return Providers::donor().donors();
}

} // namespace donor_seed
