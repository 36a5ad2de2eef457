#pragma once

#include "donor_enums.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

// The full donor record, with identity, tax and contact details.
struct KVDonor {
    std::optional<qint64> donorId;
    std::optional<QString> donorIdHash;
    qint64 clientId = 0;
    qint64 donorNumber = 0;
    DonorCategory donorCategory = DonorCategory::naturalPerson;
    QString donorIDNumber;
    std::optional<QString> donorIDType;
    std::optional<QString> countryOfIssue;
    QString donorIncomeTaxNumber;
    DonorStatus donorStatus = DonorStatus::active;
    std::optional<QString> donorTitle;
    std::optional<QString> donorInitials;
    std::optional<QString> donorFirstName;
    std::optional<QString> donorLastName;
    std::optional<QString> donorTradingName;
    QString donorPhysicalAddress;
    QString donorPostalAddress;
    QString donorLanguage;
    DonorGender donorGender = DonorGender::notSpecified;
    QString donorEmailAddress;
    std::optional<QDateTime> donorBirthDate;
    std::optional<QString> donorTelephoneNumber;
    std::optional<QString> donorMobileNumber;
    // SARS's code name for the kind of taxpayer (INDIVIDUAL, PRIVATE_CO, ...); absent in records
    // from an older service.
    std::optional<QString> natureOfPerson;
    // Direct-marketing consent and when it was recorded; absent in records from an older
    // service (read as not asked).
    MarketingConsent marketingConsent = MarketingConsent::notAsked;
    std::optional<QDateTime> marketingConsentDate;

    // Throws KVDecodeError when a member is missing, of the wrong JSON type, names no
    // enumeration member, or holds a malformed birth date.
    static KVDonor fromJson(const QJsonObject& object);
    // The 26 members in declaration order; absent values as null.
    QByteArray toJson() const;

    bool operator==(const KVDonor&) const = default;
};

size_t qHash(const KVDonor& donor, size_t seed = 0);
