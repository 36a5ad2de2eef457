#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

enum class DonorCategory { church, company, naturalPerson, school, trust, parentGuardian };
enum class DonorStatus { active, inactive };
enum class DonorGender { male, female, other, notSpecified };
// The donor's answer to direct marketing (POPIA section 69).
enum class MarketingConsent { given, refused, notAsked };

// Members in declaration order, as they travel in JSON.
const std::vector<DonorCategory>& allDonorCategories();
const std::vector<DonorStatus>& allDonorStatuses();
const std::vector<DonorGender>& allDonorGenders();
const std::vector<MarketingConsent>& allMarketingConsents();

// The JSON name of a member ("naturalPerson").
QString jsonName(DonorCategory value);
QString jsonName(DonorStatus value);
QString jsonName(DonorGender value);
QString jsonName(MarketingConsent value);

// What screens, documents and workbooks show ("Natural Person").
QString displayText(DonorCategory value);
QString displayText(DonorStatus value);
QString displayText(DonorGender value);
QString displayText(MarketingConsent value);

// The member whose JSON name equals `name` exactly (case-sensitive), or nothing.
std::optional<DonorCategory> donorCategoryFromName(const QString& name);
std::optional<DonorStatus> donorStatusFromName(const QString& name);
std::optional<DonorGender> donorGenderFromName(const QString& name);
std::optional<MarketingConsent> marketingConsentFromName(const QString& name);

// The languages a donor may prefer: key held in `donorLanguage`, display text; in drop-down order.
const std::vector<std::pair<QString, QString>>& donorLanguages();
// The display text of a language key, or the key itself when it names no language.
QString donorLanguageText(const QString& key);
