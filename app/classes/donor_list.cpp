/*
 * Keeps donors compactly and rebuilds records only on demand. append(KVDonorRedacted) turns each
 * text into UTF-8 and fills a Draft. append(Draft) copies the present texts one after another into
 * the arena, records their lengths and one presence bit per text, and turns the language into an
 * index of a table that grows as new languages appear. A reader finds a text by adding the lengths
 * of the present texts before it to the row's textStart, and operator[] and toList undo the
 * packing into full records.
 */
#include "classes/donor_list.h"

#include <stdexcept>

std::optional<MarketingConsent> DonorList::consentFromName(std::string_view name)
{
    if (name == "notAsked")
        return MarketingConsent::notAsked;
    if (name == "given")
        return MarketingConsent::given;
    if (name == "refused")
        return MarketingConsent::refused;
    return std::nullopt;
}

DonorList DonorList::fromRecords(const QList<KVDonorRedacted>& donors)
{
    DonorList list;
    // Guessing 64 text bytes per donor only sizes the arena in advance; the arena grows past that
    // when needed.
    list.reserve(donors.size(), donors.size() * 64);
    for (const KVDonorRedacted& donor : donors)
        list.append(donor);
    return list;
}

void DonorList::reserve(qsizetype rows, qsizetype textBytes)
{
    _rows.reserve(std::size_t(rows));
    _arena.reserve(std::size_t(textBytes));
}

std::uint16_t DonorList::languageId(std::string_view language)
{
    // Few distinct languages: a look along the table beats hashing.
    for (std::size_t i = 0; i < _languageUtf8.size(); ++i) {
        if (_languageUtf8[i] == language)
            return std::uint16_t(i);
    }
    // The index is stored in 16 bits, so indices run from 0 to 0xfffe and the next new language is
    // refused before it is added.
    if (_languageUtf8.size() >= 0xffff)
        throw std::length_error("too many distinct donor languages");
    _languageUtf8.emplace_back(language);
    _languages.append(QString::fromUtf8(language.data(), qsizetype(language.size())));
    return std::uint16_t(_languageUtf8.size() - 1);
}

void DonorList::append(const Draft& d)
{
    Row r{};
    r.donorId = d.donorId;
    r.clientId = d.clientId;
    r.donorNumber = d.donorNumber;
    // An absent text takes no arena bytes and keeps length 0, so a row's present texts lie back to
    // back from textStart.
    r.textStart = qint64(_arena.size());
    for (int t = 0; t < textCount; ++t) {
        if (!d.texts[t])
            continue;
        // Lengths are stored in 32 bits, so a longer text is refused rather than cut short.
        if (d.texts[t]->size() > UINT32_MAX)
            throw std::length_error("a donor text longer than 4 GiB");
        r.present |= std::uint8_t(1u << t);
        r.length[t] = std::uint32_t(d.texts[t]->size());
        _arena.append(*d.texts[t]);
    }
    // INT32_MIN marks a missing birth date. The date is kept as a Julian day plus milliseconds
    // into the day, and birthDate rebuilds it in local time.
    r.birthDay = noBirthDate;
    if (d.birthDate) {
        r.birthDay = std::int32_t(d.birthDate->date().toJulianDay());
        r.birthMsecs = d.birthDate->time().msecsSinceStartOfDay();
    }
    r.language = languageId(d.language);
    r.category = std::uint8_t(d.category);
    r.status = std::uint8_t(d.status);
    r.gender = std::uint8_t(d.gender);
    r.consent = std::uint8_t(d.marketingConsent);
    r.needsAttention = d.needsAttention;
    _rows.push_back(r);
}

void DonorList::append(const KVDonorRedacted& donor)
{
    // The texts in UTF-8 live only until the row is written.
    QByteArray utf8[textCount];
    Draft d;
    d.donorId = donor.donorId;
    d.clientId = donor.clientId;
    d.donorNumber = donor.donorNumber;
    d.category = donor.donorCategory;
    d.status = donor.donorStatus;
    d.gender = donor.donorGender;
    const std::optional<QString> texts[textCount] = {
        donor.donorIdHash,   donor.donorTitle,       donor.donorInitials,    donor.donorFirstName,
        donor.donorLastName, donor.donorTradingName, donor.donorEmailAddress};
    for (int t = 0; t < textCount; ++t) {
        if (texts[t]) {
            utf8[t] = texts[t]->toUtf8();
            // These views point into utf8[], which lives until this method returns, after
            // append(d) has copied the texts into the arena.
            d.texts[t] = std::string_view(utf8[t].constData(), std::size_t(utf8[t].size()));
        }
    }
    // The language view likewise points into a local array and only has to last until append(d)
    // has read it.
    const QByteArray language = donor.donorLanguage.toUtf8();
    d.language = std::string_view(language.constData(), std::size_t(language.size()));
    d.birthDate = donor.donorBirthDate;
    d.needsAttention = donor.needsAttention;
    d.marketingConsent = donor.marketingConsent;
    append(d);
}

std::string_view DonorList::utf8(qsizetype i, Text t) const
{
    const Row& r = row(i);
    qint64 at = r.textStart;
    // Worked example: with the title absent and a 10-byte idHash, firstName starts at textStart +
    // 10 + the length of initials.
    for (int before = 0; before < t; ++before)
        at += (r.present & (1u << before)) ? r.length[before] : 0;
    return (r.present & (1u << t)) ? std::string_view(_arena.data() + at, r.length[t]) : std::string_view();
}

std::optional<QString> DonorList::text(qsizetype i, Text t) const
{
    if (!has(i, t))
        return std::nullopt;
    const std::string_view bytes = utf8(i, t);
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

std::optional<QDateTime> DonorList::birthDate(qsizetype i) const
{
    const Row& r = row(i);
    if (r.birthDay == noBirthDate)
        return std::nullopt;
    return QDateTime(QDate::fromJulianDay(r.birthDay), QTime::fromMSecsSinceStartOfDay(r.birthMsecs), Qt::LocalTime);
}

KVDonorRedacted DonorList::operator[](qsizetype i) const
{
    const Row& r = row(i);
    KVDonorRedacted d;
    d.donorId = r.donorId;
    // The id hash and e-mail address are plain strings in the record, so an absent stored text
    // becomes an empty string.
    d.donorIdHash = text(i, idHash).value_or(QString());
    d.clientId = r.clientId;
    d.donorNumber = r.donorNumber;
    d.donorCategory = DonorCategory(r.category);
    d.donorStatus = DonorStatus(r.status);
    d.donorTitle = text(i, title);
    d.donorInitials = text(i, initials);
    d.donorFirstName = text(i, firstName);
    d.donorLastName = text(i, lastName);
    d.donorTradingName = text(i, tradingName);
    d.donorLanguage = _languages[r.language];
    d.donorGender = DonorGender(r.gender);
    d.donorEmailAddress = text(i, emailAddress).value_or(QString());
    d.donorBirthDate = birthDate(i);
    d.needsAttention = r.needsAttention;
    d.marketingConsent = MarketingConsent(r.consent);
    return d;
}

QList<KVDonorRedacted> DonorList::toList() const
{
    QList<KVDonorRedacted> donors;
    donors.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        donors.append((*this)[i]);
    return donors;
}
