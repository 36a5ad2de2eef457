/*
 * Turns amounts from JSON text, doubles and typed input into whole cents, and writes them back as
 * JSON numbers. fromRand prints the double in its shortest scientific form and hands that text to
 * fromDecimalText, so both JSON routes round from decimal digits in the same way. fromUserText has
 * its own grammar of marks and groups. fromDecimalText and dividedBy round magnitudes and put the
 * sign back afterwards.
 */
#include "money.h"

#include <QHashFunctions>
#include <QStringList>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

std::optional<Money> Money::fromDecimalText(QByteArrayView text)
{
    // JSON number grammar: -?(0|[1-9]\d*)(\.\d+)?([eE][+-]?\d+)?
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = p != end && *p == '-';
    if (negative) {
        ++p;
    }
    // Refuses empty text, a lone "-", a non-digit start, and a leading zero followed by a digit
    // ("01"); "0" and "-0" pass.
    if (p == end || !isDigit(*p) || (*p == '0' && p + 1 != end && isDigit(p[1]))) {
        return std::nullopt;
    }
    // All significant digits, and how many of them stand before the decimal point.
    QByteArray digits;
    // Example: "12.5" yields digits "125" with pointPosition 2, and "1e3" yields "1" with
    // pointPosition 1 + 3 = 4.
    qint64 pointPosition = 0;
    while (p != end && isDigit(*p)) {
        digits.append(*p++);
        ++pointPosition;
    }
    if (p != end && *p == '.') {
        ++p;
        if (p == end || !isDigit(*p)) {
            return std::nullopt;
        }
        while (p != end && isDigit(*p)) {
            digits.append(*p++);
        }
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negativeExponent = false;
        if (p != end && (*p == '+' || *p == '-')) {
            negativeExponent = *p == '-';
            ++p;
        }
        if (p == end || !isDigit(*p)) {
            return std::nullopt;
        }
        qint64 exponent = 0;
        while (p != end && isDigit(*p)) {
            // Beyond this every amount is 0 or out of range; keep counting without overflow.
            exponent = std::min<qint64>(exponent * 10 + (*p++ - '0'), 1'000'000);
        }
        pointPosition += negativeExponent ? -exponent : exponent;
    }
    if (p != end) {
        return std::nullopt;
    }
    // Leading zeros carry no value; dropping them keeps the position test below honest.
    qsizetype firstNonZero = 0;
    while (firstNonZero < digits.size() && digits[firstNonZero] == '0') {
        ++firstNonZero;
    }
    if (firstNonZero == digits.size()) {
        return Money();
    }
    digits.remove(0, firstNonZero);
    // Example: "0.005" has digits "0005" and pointPosition 1, and after this step it has "5" and
    // -2.
    pointPosition -= firstNonZero;
    // Whole cents are the digits up to two places after the point; the next digit rounds.
    const qint64 centDigits = pointPosition + 2;
    // More than 15 cent digits means a magnitude of at least 10^15 cents. Stopping here also keeps
    // the loop below from overflowing qint64 or running up to a million steps.
    if (centDigits > 15) {
        return std::nullopt; // at least 10^13 Rand
    }
    qint64 cents = 0;
    // Digits past the end count as zeros, and a negative centDigits skips the loop. Example:
    // "1.005" gives centDigits 3 and cents 100.
    for (qint64 i = 0; i < centDigits; ++i) {
        cents = cents * 10 + (i < digits.size() ? digits[i] - '0' : 0);
    }
    // Only the first dropped digit decides. "1.005" has '5' there and becomes 101 cents, and
    // "0.005" (centDigits 0) becomes 1 cent.
    if (centDigits >= 0 && centDigits < digits.size() && digits[centDigits] >= '5') {
        ++cents;
    }
    // Rounding up can reach the limit: 9999999999999.995 becomes exactly kMaxAmountCents and is
    // refused.
    if (cents >= kMaxAmountCents) {
        return std::nullopt;
    }
    return Money(negative ? -cents : cents);
}

std::optional<Money> Money::fromRand(double rand)
{
    if (!std::isfinite(rand)) {
        return std::nullopt;
    }
    // The shortest scientific form is at most 24 characters for any double.
    char buffer[32];
    // Shortest round-trip form: 0.1 prints as "1e-01", so it reads as exactly 10 cents rather than
    // the binary value just above 0.1.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, rand, std::chars_format::scientific);
    if (result.ec != std::errc()) {
        return std::nullopt;
    }
    return fromDecimalText(QByteArrayView(buffer, result.ptr - buffer));
}

std::optional<Money> Money::fromUserText(const QString& text)
{
    QString t;
    // QChar::isSpace drops every blank anywhere, so "R 1 500,00" reads like "R1500,00".
    for (const QChar c : text) {
        if (!c.isSpace()) {
            t += c;
        }
    }
    if (t.startsWith(QLatin1Char('R')) || t.startsWith(QLatin1Char('r'))) {
        t.remove(0, 1);
    }
    const qsizetype lastComma = t.lastIndexOf(QLatin1Char(','));
    const qsizetype lastPoint = t.lastIndexOf(QLatin1Char('.'));
    const qsizetype commas = t.count(QLatin1Char(','));
    const qsizetype points = t.count(QLatin1Char('.'));
    // Which mark groups thousands and which one (if any) stands before the decimals.
    QChar groupMark;
    qsizetype decimalAt = -1;
    // Example: "1.234,56" puts decimalAt at the comma and groups by '.'. The decimal mark must
    // occur once, so "1,2.3,4" is refused.
    if (commas > 0 && points > 0) {
        decimalAt = std::max(lastComma, lastPoint);
        groupMark = decimalAt == lastComma ? QLatin1Char('.') : QLatin1Char(',');
        if (t.count(t[decimalAt]) != 1) {
            return std::nullopt;
        }
    } else if (commas + points > 1) {
        groupMark = commas ? QLatin1Char(',') : QLatin1Char('.');
    } else if (commas + points == 1) {
        const qsizetype at = commas ? lastComma : lastPoint;
        // "1,500" has three digits after its mark and groups. "12,5" and "12." take the mark as
        // the decimal mark.
        if (t.size() - at - 1 == 3) {
            groupMark = t[at];
        } else {
            decimalAt = at;
        }
    }
    const QString whole = decimalAt < 0 ? t : t.left(decimalAt);
    const QString decimals = decimalAt < 0 ? QString() : t.mid(decimalAt + 1);
    const auto allDigits = [](const QString& s) {
        return std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    };
    if (decimals.size() > 2 || !allDigits(decimals)) {
        return std::nullopt;
    }
    QString digits;
    if (groupMark.isNull()) {
        digits = whole;
    } else {
        const QStringList groups = whole.split(groupMark);
        const QString& first = groups.first();
        // "0,500", ",500" and "1234,567" fail the first-group rule. The groups' characters are
        // checked as digits only after joining.
        if (first.isEmpty() || first.size() > 3 || first.startsWith(QLatin1Char('0'))) {
            return std::nullopt;
        }
        for (qsizetype i = 1; i < groups.size(); ++i) {
            if (groups[i].size() != 3) {
                return std::nullopt;
            }
        }
        digits = groups.join(QString());
    }
    // This also refuses a sign or any other character, so negative amounts never read, and it
    // refuses an empty whole part such as ".5".
    if (digits.isEmpty() || !allDigits(digits)) {
        return std::nullopt;
    }
    // Leading zeros carry no value; past 13 whole digits the amount is out of range anyway.
    while (digits.size() > 1 && digits.startsWith(QLatin1Char('0'))) {
        digits.remove(0, 1);
    }
    if (digits.size() > 13) {
        return std::nullopt;
    }
    // Decimals are padded on the right: "12,5" is 1200 + 50 = 1250 cents, and no decimals add 0.
    const qint64 cents = digits.toLongLong() * 100 + decimals.leftJustified(2, QLatin1Char('0')).toLongLong();
    if (cents >= kMaxAmountCents) {
        return std::nullopt;
    }
    return Money(cents);
}

QByteArray Money::toJsonNumber() const
{
    const qint64 magnitude = _cents < 0 ? -_cents : _cents;
    QByteArray text = _cents < 0 ? QByteArrayLiteral("-") : QByteArray();
    // Example: 1250 cents gives "12.5", 10000 gives "100.0", 5 gives "0.05", and -425 gives
    // "-4.25".
    text += QByteArray::number(magnitude / 100);
    const int fraction = int(magnitude % 100);
    text += '.';
    if (fraction == 0) {
        text += '0';
    } else if (fraction % 10 == 0) {
        text += char('0' + fraction / 10);
    } else {
        text += char('0' + fraction / 10);
        text += char('0' + fraction % 10);
    }
    return text;
}

Money Money::dividedBy(qint64 divisor) const
{
    if (divisor == 0) {
        return Money();
    }
    const bool negative = (_cents < 0) != (divisor < 0);
    const qint64 a = _cents < 0 ? -_cents : _cents;
    const qint64 b = divisor < 0 ? -divisor : divisor;
    qint64 quotient = a / b;
    // The remainder rounds up when it is at least half the divisor: 1001 / 2 is 501 cents and
    // -1001 / 2 is -501.
    if ((a % b) * 2 >= b) {
        ++quotient;
    }
    return Money(negative ? -quotient : quotient);
}

size_t qHash(Money money, size_t seed)
{
    return ::qHash(money.cents(), seed);
}
