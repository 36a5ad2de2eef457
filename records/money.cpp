#include "money.h"

#include <QHashFunctions>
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
    if (p == end || !isDigit(*p) || (*p == '0' && p + 1 != end && isDigit(p[1]))) {
        return std::nullopt;
    }
    // All significant digits, and how many of them stand before the decimal point.
    QByteArray digits;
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
    pointPosition -= firstNonZero;
    // Whole cents are the digits up to two places after the point; the next digit rounds.
    const qint64 centDigits = pointPosition + 2;
    if (centDigits > 15) {
        return std::nullopt; // at least 10^13 Rand
    }
    qint64 cents = 0;
    for (qint64 i = 0; i < centDigits; ++i) {
        cents = cents * 10 + (i < digits.size() ? digits[i] - '0' : 0);
    }
    if (centDigits >= 0 && centDigits < digits.size() && digits[centDigits] >= '5') {
        ++cents;
    }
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
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, rand, std::chars_format::scientific);
    if (result.ec != std::errc()) {
        return std::nullopt;
    }
    return fromDecimalText(QByteArrayView(buffer, result.ptr - buffer));
}

QByteArray Money::toJsonNumber() const
{
    const qint64 magnitude = _cents < 0 ? -_cents : _cents;
    QByteArray text = _cents < 0 ? QByteArrayLiteral("-") : QByteArray();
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
    if ((a % b) * 2 >= b) {
        ++quotient;
    }
    return Money(negative ? -quotient : quotient);
}

size_t qHash(Money money, size_t seed)
{
    return ::qHash(money.cents(), seed);
}
