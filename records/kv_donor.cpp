/*
 * Converts a donor record to and from JSON. fromJson reads each member through the json_fields
 * readers and throws at the first missing required member or wrong JSON type. Enums must carry an
 * exact JSON name, and dates are parsed with NVHelper, with any parse failure reported as
 * KVDecodeError under the member's key. toJson writes the members back with JsonWriter in the same
 * order, turning enums into their JSON names and dates into NVHelper's text form.
 */
#include "kv_donor.h"

#include "json_fields.h"
#include "json_writer.h"

#include <QHashFunctions>

using namespace json_fields;
using L = QLatin1StringView;

KVDonor KVDonor::fromJson(const QJsonObject& o)
{
    KVDonor d;
    d.donorId = optionalInteger(o, L("donorId"));
    d.donorIdHash = optionalText(o, L("donorIdHash"));
    d.clientId = requiredInteger(o, L("clientId"));
    d.donorNumber = requiredInteger(o, L("donorNumber"));
    // The match is case-sensitive, so a name such as "Church" or "natural_person" names no member
    // and throws.
    d.donorCategory = requiredEnum<DonorCategory>(o, L("donorCategory"), donorCategoryFromName);
    d.donorIDNumber = requiredText(o, L("donorIDNumber"));
    d.donorIDType = optionalText(o, L("donorIDType"));
    d.countryOfIssue = optionalText(o, L("countryOfIssue"));
    d.donorIncomeTaxNumber = requiredText(o, L("donorIncomeTaxNumber"));
    d.donorStatus = requiredEnum<DonorStatus>(o, L("donorStatus"), donorStatusFromName);
    d.donorTitle = optionalText(o, L("donorTitle"));
    d.donorInitials = optionalText(o, L("donorInitials"));
    d.donorFirstName = optionalText(o, L("donorFirstName"));
    d.donorLastName = optionalText(o, L("donorLastName"));
    d.donorTradingName = optionalText(o, L("donorTradingName"));
    d.donorPhysicalAddress = requiredText(o, L("donorPhysicalAddress"));
    d.donorPostalAddress = requiredText(o, L("donorPostalAddress"));
    d.donorLanguage = requiredText(o, L("donorLanguage"));
    d.donorGender = requiredEnum<DonorGender>(o, L("donorGender"), donorGenderFromName);
    d.donorEmailAddress = requiredText(o, L("donorEmailAddress"));
    d.donorBirthDate = optionalDateTime(o, L("donorBirthDate"));
    d.donorTelephoneNumber = optionalText(o, L("donorTelephoneNumber"));
    d.donorMobileNumber = optionalText(o, L("donorMobileNumber"));
    d.natureOfPerson = optionalText(o, L("natureOfPerson"));
    // Absent or null becomes notAsked, while a present text that names no member still throws.
    d.marketingConsent = optionalMarketingConsent(o);
    d.marketingConsentDate = optionalDateTime(o, L("marketingConsentDate"));
    return d;
}

QByteArray KVDonor::toJson() const
{
    JsonWriter w;
    w.beginObject();
    w.key("donorId").value(donorId);
    w.key("donorIdHash").value(donorIdHash);
    w.key("clientId").value(clientId);
    w.key("donorNumber").value(donorNumber);
    w.key("donorCategory").value(jsonName(donorCategory));
    w.key("donorIDNumber").value(donorIDNumber);
    w.key("donorIDType").value(donorIDType);
    w.key("countryOfIssue").value(countryOfIssue);
    w.key("donorIncomeTaxNumber").value(donorIncomeTaxNumber);
    w.key("donorStatus").value(jsonName(donorStatus));
    w.key("donorTitle").value(donorTitle);
    w.key("donorInitials").value(donorInitials);
    w.key("donorFirstName").value(donorFirstName);
    w.key("donorLastName").value(donorLastName);
    w.key("donorTradingName").value(donorTradingName);
    w.key("donorPhysicalAddress").value(donorPhysicalAddress);
    w.key("donorPostalAddress").value(donorPostalAddress);
    w.key("donorLanguage").value(donorLanguage);
    w.key("donorGender").value(jsonName(donorGender));
    w.key("donorEmailAddress").value(donorEmailAddress);
    // JsonWriter has no date overload, so the key is written first and then either the formatted
    // text or null.
    w.key("donorBirthDate");
    if (donorBirthDate) {
        w.value(NVHelper::dateTimeToMySQLDateTime(*donorBirthDate));
    } else {
        w.null();
    }
    w.key("donorTelephoneNumber").value(donorTelephoneNumber);
    w.key("donorMobileNumber").value(donorMobileNumber);
    w.key("natureOfPerson").value(natureOfPerson);
    // Always written by name, so a record read without marketingConsent goes back out as
    // "notAsked" rather than null.
    w.key("marketingConsent").value(jsonName(marketingConsent));
    w.key("marketingConsentDate");
    if (marketingConsentDate) {
        w.value(NVHelper::dateTimeToMySQLDateTime(*marketingConsentDate));
    } else {
        w.null();
    }
    w.endObject();
    return w.take();
}

// Hashes five identifying members. A missing donorId hashes as -1, so it cannot be told apart from
// a stored donorId of -1.
size_t qHash(const KVDonor& d, size_t seed)
{
    return qHashMulti(seed, d.donorId.value_or(-1), d.clientId, d.donorNumber, d.donorIDNumber, d.donorEmailAddress);
}
