/*
 * Builds the donor list's redacted donor from a JSON object through the json_fields readers, gets
 * its display name from DonorNames, and hashes it by its identity members alone.
 */
#include "kv_donor_redacted.h"

#include "donor_names.h"
#include "json_fields.h"

#include <QHashFunctions>

using namespace json_fields;
using L = QLatin1StringView;

KVDonorRedacted KVDonorRedacted::fromJson(const QJsonObject& o)
{
    KVDonorRedacted d;
    d.donorId = requiredInteger(o, L("donorId"));
    d.donorIdHash = requiredText(o, L("donorIdHash"));
    d.clientId = requiredInteger(o, L("clientId"));
    d.donorNumber = requiredInteger(o, L("donorNumber"));
    d.donorCategory = requiredEnum<DonorCategory>(o, L("donorCategory"), donorCategoryFromName);
    d.donorStatus = requiredEnum<DonorStatus>(o, L("donorStatus"), donorStatusFromName);
    d.donorTitle = optionalText(o, L("donorTitle"));
    d.donorInitials = optionalText(o, L("donorInitials"));
    d.donorFirstName = optionalText(o, L("donorFirstName"));
    d.donorLastName = optionalText(o, L("donorLastName"));
    d.donorTradingName = optionalText(o, L("donorTradingName"));
    d.donorLanguage = requiredText(o, L("donorLanguage"));
    d.donorGender = requiredEnum<DonorGender>(o, L("donorGender"), donorGenderFromName);
    d.donorEmailAddress = requiredText(o, L("donorEmailAddress"));
    d.donorBirthDate = optionalDateTime(o, L("donorBirthDate"));
    d.needsAttention = optionalBool(o, L("needsAttention"));
    // The consent reader takes the whole object and chooses for itself which members it reads.
    d.marketingConsent = optionalMarketingConsent(o);
    d.marketingConsentDate = optionalDateTime(o, L("marketingConsentDate"));
    return d;
}

QString KVDonorRedacted::nameToDisplay() const
{
    return DonorNames::display(*this);
}

size_t qHash(const KVDonorRedacted& d, size_t seed)
{
    // Only donorId, donorIdHash, clientId and donorNumber are mixed in. Records equal under
    // operator== always agree on these, so they hash alike. Records that differ only in names,
    // consent or other members share a hash.
    return qHashMulti(seed, d.donorId, d.donorIdHash, d.clientId, d.donorNumber);
}
