/*
 * Maps the four donor enumerations to and from their JSON names and display texts through parallel
 * string tables indexed by each member's integer value. It also lists each enumeration's members
 * and the supported languages. Every table must stay in its enum's declaration order, because
 * jsonName, displayText and the fromName parsers all use a member's integer value as its table
 * index. Reordering one side alone would silently pair members with the wrong strings.
 */
#include "donor_enums.h"

#include <array>

namespace {

// Searches the table in order and casts the matching index back to the enum, so a match at index 2
// of categoryNames yields DonorCategory::naturalPerson. The comparison is exact, so
// "NaturalPerson" or " church" finds nothing and returns nullopt.
template <typename E, std::size_t N>
std::optional<E> fromName(const std::array<const char*, N>& names, const QString& name)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (name == QLatin1String(names[i])) {
            return static_cast<E>(i);
        }
    }
    return std::nullopt;
}

// Entry i of each names table is the JSON name, and entry i of the matching texts table is the
// display text, of the member whose value is i. Each table's length must equal its enum's member
// count.
const std::array<const char*, 6> categoryNames = {"church", "company", "naturalPerson",
                                                  "school", "trust",   "parentGuardian"};
const std::array<const char*, 6> categoryTexts = {
    "Church", "Company", "Natural Person", "School", "Trust / Foundation", "Parent / Guardian"};
const std::array<const char*, 2> statusNames = {"active", "inactive"};
const std::array<const char*, 2> statusTexts = {"Active", "Inactive"};
const std::array<const char*, 4> genderNames = {"male", "female", "other", "notSpecified"};
const std::array<const char*, 4> genderTexts = {"Male", "Female", "Other", "Not Specified"};
const std::array<const char*, 3> consentNames = {"given", "refused", "notAsked"};
const std::array<const char*, 3> consentTexts = {"Given", "Refused", "Not asked"};

} // namespace

const std::vector<DonorCategory>& allDonorCategories()
{
    // A function-local static is built once on the first call, with thread-safe initialisation
    // guaranteed by the language. Every caller gets a reference to that same vector.
    static const std::vector<DonorCategory> all = {DonorCategory::church,        DonorCategory::company,
                                                   DonorCategory::naturalPerson, DonorCategory::school,
                                                   DonorCategory::trust,         DonorCategory::parentGuardian};
    return all;
}

const std::vector<DonorStatus>& allDonorStatuses()
{
    static const std::vector<DonorStatus> all = {DonorStatus::active, DonorStatus::inactive};
    return all;
}

const std::vector<DonorGender>& allDonorGenders()
{
    static const std::vector<DonorGender> all = {DonorGender::male, DonorGender::female, DonorGender::other,
                                                 DonorGender::notSpecified};
    return all;
}

const std::vector<MarketingConsent>& allMarketingConsents()
{
    static const std::vector<MarketingConsent> all = {MarketingConsent::given, MarketingConsent::refused,
                                                      MarketingConsent::notAsked};
    return all;
}

// Indexes the table directly with no bounds check, so the argument must be one of the declared
// members. For example, DonorStatus::inactive is 1 and yields "inactive".
QString jsonName(DonorCategory v)
{
    return QLatin1String(categoryNames[int(v)]);
}
QString jsonName(DonorStatus v)
{
    return QLatin1String(statusNames[int(v)]);
}
QString jsonName(DonorGender v)
{
    return QLatin1String(genderNames[int(v)]);
}
QString jsonName(MarketingConsent v)
{
    return QLatin1String(consentNames[int(v)]);
}
QString displayText(MarketingConsent v)
{
    return QLatin1String(consentTexts[int(v)]);
}
QString displayText(DonorCategory v)
{
    return QLatin1String(categoryTexts[int(v)]);
}
QString displayText(DonorStatus v)
{
    return QLatin1String(statusTexts[int(v)]);
}
QString displayText(DonorGender v)
{
    return QLatin1String(genderTexts[int(v)]);
}

std::optional<DonorCategory> donorCategoryFromName(const QString& name)
{
    return fromName<DonorCategory>(categoryNames, name);
}
std::optional<DonorStatus> donorStatusFromName(const QString& name)
{
    return fromName<DonorStatus>(statusNames, name);
}
std::optional<DonorGender> donorGenderFromName(const QString& name)
{
    return fromName<DonorGender>(genderNames, name);
}
std::optional<MarketingConsent> marketingConsentFromName(const QString& name)
{
    return fromName<MarketingConsent>(consentNames, name);
}

const std::vector<std::pair<QString, QString>>& donorLanguages()
{
    // Keys are the values stored in a donor record and must stay unique, because donorLanguageText
    // returns the first entry that matches.
    static const std::vector<std::pair<QString, QString>> languages = {
        {"afrikaans", "Afrikaans"},
        {"arabic", "Arabic"},
        {"bengali", "Bengali"},
        {"bulgarian", "Bulgarian"},
        {"catalan", "Catalan"},
        {"czech", "Czech"},
        {"danish", "Danish"},
        {"dutch", "Dutch"},
        {"english", "English"},
        {"estonian", "Estonian"},
        {"finnish", "Finnish"},
        {"french", "French"},
        {"german", "German"},
        {"greek", "Greek"},
        {"hindi", "Hindi"},
        {"hungarian", "Hungarian"},
        {"indonesian", "Indonesian"},
        {"italian", "Italian"},
        {"korean", "Korean"},
        {"ndebele", "Ndebele"},
        {"northernSotho", "Northern Sotho"},
        {"polish", "Polish"},
        {"portuguese", "Portuguese"},
        {"russian", "Russian"},
        {"southAfricanSign", "South African Sign"},
        {"southernSotho", "Southern Sotho"},
        {"spanish", "Spanish"},
        {"swati", "Swati"},
        {"tsonga", "Tsonga"},
        {"tswana", "Tswana"},
        {"turkish", "Turkish"},
        {"venda", "Venda"},
        {"xhosa", "Xhosa"},
        {"zulu", "Zulu"},
    };
    return languages;
}

QString donorLanguageText(const QString& key)
{
    // Scans every entry in order, so "zulu" gives "Zulu". A key that matches no entry is returned
    // unchanged rather than dropped.
    for (const auto& [k, text] : donorLanguages()) {
        if (k == key) {
            return text;
        }
    }
    return key;
}
