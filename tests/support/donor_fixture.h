#pragma once

#include "kv_donor.h"

#include <QString>

// One donor with every field a natural person can have, for tests that need a full record;
// a test changes only the fields it is about.
namespace test_support {

inline KVDonor fullDonor(qint64 clientId = 17, qint64 donorNumber = 42)
{
    KVDonor d;
    d.clientId = clientId;
    d.donorNumber = donorNumber;
    d.donorCategory = DonorCategory::naturalPerson;
    d.donorIDNumber = QStringLiteral("8001015009087");
    d.donorIncomeTaxNumber = QStringLiteral("0123456782");
    d.donorStatus = DonorStatus::active;
    d.donorTitle = QStringLiteral("Mr");
    d.donorInitials = QStringLiteral("J.P.");
    d.donorFirstName = QStringLiteral("Jan");
    d.donorLastName = QStringLiteral("Smith");
    d.donorTradingName = QString();
    d.donorPhysicalAddress = QStringLiteral("  12 Oak Street\nRondebosch\nCape Town  ");
    d.donorPostalAddress = QStringLiteral("PO Box 7\nRondebosch");
    d.donorLanguage = QStringLiteral("english");
    d.donorEmailAddress = QStringLiteral("jp@example.com");
    d.donorTelephoneNumber = QStringLiteral("021 111 2222");
    d.donorMobileNumber = QStringLiteral("082 333 4444");
    return d;
}

} // namespace test_support
