/*
 * Turns the text of one cell into a typed value, or nothing when it is not readable. Each parser
 * compares the text with letters kept only, lowercased, against the names of the known values plus
 * some common variants, so case, spaces and punctuation never matter. Dates accept year-first,
 * day-first and spreadsheet serial forms; whole numbers accept a trailing ".0" as spreadsheets
 * write them.
 */
#include "import_values.h"

#include "sars/nature_of_person.h"

#include <QHash>
#include <QRegularExpression>

namespace {

// "Pty (Ltd)" becomes "ptyltd"; the parsers compare texts only in this form.
QString letters(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (c.isLetterOrNumber()) {
            out += c.toLower();
        }
    }
    return out;
}

} // namespace

std::optional<QDate> ImportValues::date(const QString& text)
{
    // Year first with - or /, and any time part after a space or T is ignored, so "2024-03-05
    // 00:00:00" reads as the day.
    static const QRegularExpression iso(QStringLiteral("^(\\d{4})[-/](\\d{1,2})[-/](\\d{1,2})(?:[ T].*)?$"));
    // Day first with /, . or -; "05/03/2024" reads as day 5 of month 3.
    static const QRegularExpression dayFirst(QStringLiteral("^(\\d{1,2})[/.-](\\d{1,2})[/.-](\\d{4})$"));
    // Up to seven digits with an optional fraction; the fraction, a time of day, is dropped.
    static const QRegularExpression serial(QStringLiteral("^\\d{1,7}(?:\\.\\d+)?$"));
    const QString t = text.trimmed();
    QDate d;
    if (const auto m = iso.match(t); m.hasMatch()) {
        d = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    } else if (const auto m2 = dayFirst.match(t); m2.hasMatch()) {
        d = QDate(m2.captured(3).toInt(), m2.captured(2).toInt(), m2.captured(1).toInt());
    } else if (serial.match(t).hasMatch()) {
        // Serials from 61 on are right for the 1899-12-30 base (Excel counts a 29 February 1900).
        const qint64 days = t.section(u'.', 0, 0).toLongLong();
        // Serials outside this range give no date.
        if (days >= 61 && days <= 2958465) {
            d = QDate(1899, 12, 30).addDays(days);
        }
    }
    return d.isValid() ? std::optional(d) : std::nullopt;
}

std::optional<Money> ImportValues::amount(const QString& text)
{
    return Money::fromUserText(text);
}

std::optional<qint64> ImportValues::number(const QString& text, qint64 max)
{
    QString t = text.trimmed();
    // At most 18 digits, so toLongLong cannot overflow; "1500.00" reads as 1500 but "1500.5" is
    // rejected. 0 is rejected by the range check below.
    static const QRegularExpression wholeNumber(QStringLiteral("^\\d{1,18}(?:\\.0+)?$"));
    if (!wholeNumber.match(t).hasMatch()) {
        return std::nullopt;
    }
    const qint64 n = t.section(u'.', 0, 0).toLongLong();
    return n >= 1 && n <= max ? std::optional(n) : std::nullopt;
}

std::optional<DonorCategory> ImportValues::category(const QString& text)
{
    // Built once: each category's JSON name and display text, then the extra variants, all in
    // letters-only form.
    static const QHash<QString, DonorCategory> variants = [] {
        QHash<QString, DonorCategory> v;
        for (const DonorCategory c : allDonorCategories()) {
            v.insert(letters(jsonName(c)), c);
            v.insert(letters(displayText(c)), c);
        }
        for (const char* s : {"individual", "person", "privateindividual", "natural"}) {
            v.insert(QString::fromLatin1(s), DonorCategory::naturalPerson);
        }
        // These pass through letters because "close corporation" holds a space; the other variant
        // lists are already in that form.
        for (const char* s : {"ptyltd", "business", "corporate", "corporation", "close corporation", "cc", "ltd"}) {
            v.insert(letters(QString::fromLatin1(s)), DonorCategory::company);
        }
        for (const char* s : {"foundation", "trustfoundation"}) {
            v.insert(QString::fromLatin1(s), DonorCategory::trust);
        }
        for (const char* s : {"parent", "guardian"}) {
            v.insert(QString::fromLatin1(s), DonorCategory::parentGuardian);
        }
        return v;
    }();
    const auto it = variants.constFind(letters(text));
    return it == variants.constEnd() ? std::nullopt : std::optional(*it);
}

std::optional<DonorStatus> ImportValues::status(const QString& text)
{
    const QString l = letters(text);
    for (const DonorStatus s : allDonorStatuses()) {
        if (l == letters(jsonName(s)) || l == letters(displayText(s))) {
            return s;
        }
    }
    return std::nullopt;
}

std::optional<DonorGender> ImportValues::gender(const QString& text)
{
    const QString l = letters(text);
    // Blank text is a valid answer here, which is why readDonor never faults an empty gender.
    if (l.isEmpty() || l == u"unknown") {
        return DonorGender::notSpecified;
    }
    if (l == u"m") {
        return DonorGender::male;
    }
    if (l == u"f") {
        return DonorGender::female;
    }
    for (const DonorGender g : allDonorGenders()) {
        if (l == letters(jsonName(g)) || l == letters(displayText(g))) {
            return g;
        }
    }
    return std::nullopt;
}

std::optional<QString> ImportValues::language(const QString& text)
{
    const QString l = letters(text);
    // Returns the language's key, whether the text gave the key or the name.
    for (const auto& [key, name] : donorLanguages()) {
        if (l == letters(key) || l == letters(name)) {
            return key;
        }
    }
    return std::nullopt;
}

std::optional<QString> ImportValues::natureOfPerson(const QString& text)
{
    const QString key = letters(text);
    for (const NatureOfPersonRow& row : NatureOfPerson::all()) {
        if (key == letters(row.code) || key == letters(row.text)) {
            return row.code;
        }
    }
    return std::nullopt;
}

std::optional<QString> ImportValues::idType(const QString& text)
{
    const QString key = letters(text);
    // An exact match with a known type comes first, then the South African ID variants, then a
    // bare "passport" takes the first type whose name ends in passport.
    for (const QString& type : NatureOfPerson::idTypes()) {
        if (key == letters(type)) {
            return type;
        }
    }
    if (key == u"said" || key == u"rsaid" || key == u"id" || key == u"idnumber" || key == u"idbook" ||
        key == u"smartid") {
        return NatureOfPerson::saIdType();
    }
    for (const QString& type : NatureOfPerson::idTypes()) {
        if (key == u"passport" && letters(type).endsWith(u"passport")) {
            return type;
        }
    }
    return std::nullopt;
}

std::optional<QString> ImportValues::donationKind(const QString& text)
{
    const QString key = letters(text);
    // Empty text counts as cash, so a register without a kind column imports every receipt as
    // cash.
    if (key.isEmpty() || key == u"cash" || key == u"casheft" || key == u"eft" || key == u"cheque") {
        return QStringLiteral("cash");
    }
    if (key == u"inkind" || key == u"kind" || key == u"goods") {
        return QStringLiteral("inKind");
    }
    return std::nullopt;
}
