#pragma once

#include "donor_enums.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

// The donor as the donor list holds it: no identity document, tax number, addresses or phones.
struct KVDonorRedacted {
    qint64 donorId = 0;
    QString donorIdHash;
    qint64 clientId = 0;
    qint64 donorNumber = 0;
    DonorCategory donorCategory = DonorCategory::naturalPerson;
    DonorStatus donorStatus = DonorStatus::active;
    std::optional<QString> donorTitle;
    std::optional<QString> donorInitials;
    std::optional<QString> donorFirstName;
    std::optional<QString> donorLastName;
    std::optional<QString> donorTradingName;
    QString donorLanguage;
    DonorGender donorGender = DonorGender::notSpecified;
    QString donorEmailAddress;
    std::optional<QDateTime> donorBirthDate;
    // The service's verdict that the donor's SARS data would fail the return (DonorChecks);
    // false from an older service, which does not say.
    bool needsAttention = false;
    // As KVDonor holds them, so that the list can be filtered by consent.
    MarketingConsent marketingConsent = MarketingConsent::notAsked;
    std::optional<QDateTime> marketingConsentDate;

    // Throws KVDecodeError as KVDonor::fromJson does; here donorId and donorIdHash are required.
    static KVDonorRedacted fromJson(const QJsonObject& object);

    // "Title Initials LastName" for people (absent parts empty, blanks kept); else the
    // trading name or empty text.
    QString nameToDisplay() const;

    bool operator==(const KVDonorRedacted&) const = default;
};

size_t qHash(const KVDonorRedacted& donor, size_t seed = 0);
