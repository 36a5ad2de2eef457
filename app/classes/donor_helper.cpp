/*
 * Serves the donors screen: a search key per donor, the match of a search text against that key,
 * the count line, the donor-number check and the detail lines. Matching folds both key and text
 * the same way through searchFolded, splits the text into words and needs every word somewhere in
 * the key. Folding lower-cases, decomposes, drops combining marks and respells a few letters that
 * have no decomposition. The detail lines are built as one fixed list and then filtered for
 * organisations, so the remaining lines keep their order.
 */
#include "classes/donor_helper.h"

#include "classes/display_formats.h"
#include "sars/nature_of_person.h"

QString DonorHelper::searchKey(const KVDonorRedacted& d)
{
    // The parts are joined with no separator, so a word may match across two parts: number 12 and
    // first name "Anna" give "12Anna", which "2an" matches after folding.
    QString key = QString::number(d.donorNumber);
    for (const std::optional<QString>* part : {&d.donorFirstName, &d.donorLastName, &d.donorTradingName}) {
        if (*part) {
            key += **part;
        }
    }
    key += d.donorEmailAddress;
    return key;
}

bool DonorHelper::isValidFromSearch(const QString& searchText, const QString& searchKey)
{
    // Only a zero-length text returns here. A text of blanks yields no words, so the loop below
    // never runs and it also returns true.
    if (searchText.isEmpty()) {
        return true;
    }
    // The key is folded anew on each call.
    const QString key = searchFolded(searchKey);
    for (const QString& word : searchWords(searchText)) {
        if (!key.contains(word)) {
            return false;
        }
    }
    return true;
}

namespace {
// Letters that carry no decomposition into a base letter and a mark.
QStringView plainSpelling(char16_t c)
{
    // The two-letter spellings make the folded text longer than its input: "ß" becomes "ss".
    switch (c) {
    case u'\u00F8': // ø
        return u"o";
    case u'\u0111': // đ
    case u'\u00F0': // ð
        return u"d";
    case u'\u0127': // ħ
        return u"h";
    case u'\u0142': // ł
        return u"l";
    case u'\u0167': // ŧ
        return u"t";
    case u'\u0131': // dotless i
        return u"i";
    case u'\u00E6': // æ
        return u"ae";
    case u'\u0153': // œ
        return u"oe";
    case u'\u00DF': // ß
        return u"ss";
    case u'\u00FE': // þ
        return u"th";
    default:
        return {};
    }
}
} // namespace

QString DonorHelper::searchFolded(QStringView text)
{
    bool ascii = true;
    for (const QChar c : text) {
        ascii = ascii && c.unicode() < 0x80;
    }
    // Pure ASCII has no marks or special letters, so plain lower-casing gives the same result
    // without normalising.
    if (ascii) {
        return text.toString().toLower();
    }
    // Compatibility decomposition first (it may give capitals, e.g. for letter-like symbols),
    // then lower case; the marks it split off are dropped.
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_KD).toLower();
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category category = c.category();
        // "é" decomposes to "e" plus a non-spacing acute accent, so only "e" is kept. Spacing
        // combining marks are not in these two categories and stay.
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing) {
            continue;
        }
        // The respelling runs after lower-casing, so "Æ" first becomes "æ" and is then written
        // "ae".
        const QStringView plain = plainSpelling(c.unicode());
        if (plain.isEmpty()) {
            folded += c;
        } else {
            folded += plain;
        }
    }
    return folded;
}

QStringList DonorHelper::searchWords(const QString& searchText)
{
    // White space as QString::trimmed knows it.
    const QString folded = searchFolded(searchText);
    QStringList words;
    qsizetype start = -1;
    // Running one step past the end counts the end as a blank, so the last word closes without a
    // step after the loop: "  ab cd" starts words at 2 and 5, giving "ab" and "cd".
    for (qsizetype i = 0; i <= folded.size(); ++i) {
        const bool blank = i == folded.size() || folded[i].isSpace();
        if (blank && start >= 0) {
            words.append(folded.mid(start, i - start));
            start = -1;
        } else if (!blank && start < 0) {
            start = i;
        }
    }
    return words;
}

QString DonorHelper::buildresultCountString(qsizetype rowCount, const QString& searchText)
{
    if (searchText.isEmpty()) {
        return QStringLiteral("Donor count: ") + QString::number(rowCount);
    }
    // Only exactly one row takes the singular; zero gives "0 results found".
    if (rowCount == 1) {
        return QStringLiteral("1 result found");
    }
    return QString::number(rowCount) + QStringLiteral(" results found");
}

bool DonorHelper::checkUniqueDonorNumber(const QList<KVDonorRedacted>& donors, qint64 donorNumber,
                                         const std::optional<KVDonor>& donor)
{
    // Counts every donor holding the number and keeps a pointer to the last one found; it is only
    // used when there is exactly one.
    const KVDonorRedacted* holder = nullptr;
    int holders = 0;
    for (const KVDonorRedacted& d : donors) {
        if (d.donorNumber == donorNumber) {
            holder = &d;
            ++holders;
        }
    }
    if (holders == 0) {
        return true;
    }
    // A new donor (no record) may not take a number already held. When two or more donors hold it,
    // even the edited donor may not keep it.
    if (!donor || holders > 1) {
        return false;
    }
    // An edited donor without an id cannot be matched to the holder and is refused.
    return donor->donorId && holder->donorId == *donor->donorId;
}

QString DonorHelper::consentText(const KVDonor& d)
{
    if (!d.marketingConsentDate)
        return displayText(d.marketingConsent);
    return displayText(d.marketingConsent) + QStringLiteral(", recorded ") +
           DisplayFormats::dateLong(*d.marketingConsentDate);
}

bool DonorHelper::isOrganisation(DonorCategory category)
{
    return category == DonorCategory::church || category == DonorCategory::company ||
           category == DonorCategory::school || category == DonorCategory::trust;
}

QList<std::pair<QString, QString>> DonorHelper::detailLines(const KVDonor& d)
{
    // An absent optional text is shown as an empty value; its line is not left out.
    const auto text = [](const std::optional<QString>& value) { return value.value_or(QString()); };
    // An organisation has a registration number and none of a person's lines (identity document,
    // title, names, gender, birth date): those lines are left out.
    const bool organisation = isOrganisation(d.donorCategory);
    QList<std::pair<QString, QString>> all{
        {QStringLiteral("Donor Number"), QString::number(d.donorNumber)},
        {QStringLiteral("Category"), displayText(d.donorCategory)},
        {QStringLiteral("Nature Of Person"), d.natureOfPerson ? NatureOfPerson::text(*d.natureOfPerson) : QString()},
        {organisation ? QStringLiteral("Registration Number") : QStringLiteral("ID Number"), d.donorIDNumber},
        {QStringLiteral("ID Type"), text(d.donorIDType)},
        {QStringLiteral("Country Of Issue"), text(d.countryOfIssue)},
        {QStringLiteral("Tax Number"), d.donorIncomeTaxNumber},
        {QStringLiteral("Status"), displayText(d.donorStatus)},
        {QStringLiteral("Title"), text(d.donorTitle)},
        {QStringLiteral("Initials"), text(d.donorInitials)},
        {QStringLiteral("First Name"), text(d.donorFirstName)},
        {QStringLiteral("Last Name"), text(d.donorLastName)},
        {QStringLiteral("Trading Name"), text(d.donorTradingName)},
        {QStringLiteral("Physical Address"), d.donorPhysicalAddress},
        {QStringLiteral("Postal Address"), d.donorPostalAddress},
        {QStringLiteral("Language"), donorLanguageText(d.donorLanguage)},
        {QStringLiteral("Gender"), displayText(d.donorGender)},
        {QStringLiteral("Email Address"), d.donorEmailAddress},
        {QStringLiteral("Birth Date"), d.donorBirthDate ? DisplayFormats::dateLong(*d.donorBirthDate) : QString()},
        {QStringLiteral("Telephone"), text(d.donorTelephoneNumber)},
        {QStringLiteral("Mobile"), text(d.donorMobileNumber)},
        {QStringLiteral("Direct Marketing Consent"), consentText(d)},
    };
    // The filter works by label, so each label here must match its label above exactly, or the
    // line stays in.
    if (organisation) {
        const QStringList personal{QStringLiteral("ID Type"),    QStringLiteral("Country Of Issue"),
                                   QStringLiteral("Title"),      QStringLiteral("Initials"),
                                   QStringLiteral("First Name"), QStringLiteral("Last Name"),
                                   QStringLiteral("Gender"),     QStringLiteral("Birth Date")};
        all.removeIf([&](const auto& line) { return personal.contains(line.first); });
    }
    return all;
}
