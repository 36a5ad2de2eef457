#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>
#include <compare>
#include <optional>

// An amount of Rand held as a whole number of cents, so that sums are exact. JSON carries
// amounts as numbers; they become Money where they enter and numbers again where they leave.
class Money {
public:
    // Receipt amounts lie in (0, 10^13) Rand; anything else is refused where it enters.
    static constexpr qint64 kMaxAmountCents = 1'000'000'000'000'000; // 10^13 Rand

    constexpr Money() = default;
    static constexpr Money fromCents(qint64 cents) { return Money(cents); }

    // A number as JSON writes it ("12.5", "100", "1e3", "0.30000000000000004"), rounded to
    // the cent half away from zero from its decimal digits, so "1.005" is 1.01. Empty when
    // the text is no JSON number or its magnitude reaches 10^13 Rand.
    static std::optional<Money> fromDecimalText(QByteArrayView text);
    // A double read from JSON, rounded like the shortest decimal text that reads back to it.
    // Empty when not finite or its magnitude reaches 10^13 Rand.
    static std::optional<Money> fromRand(double rand);

    // An amount as a person types it, in Rand. Blanks (also no-break and thin spaces) are
    // ignored and one "R" may lead. "," and "." are both marks: when both occur, the last one
    // is the decimal mark and the other groups thousands; a mark that occurs more than once
    // groups thousands; a lone mark followed by exactly three digits groups thousands ("1,500"
    // and "1.500" are 1500.00: an amount has no third decimal), followed by up to two digits
    // it is the decimal mark ("12,5" is 12.50). Grouped digits come in threes after a first
    // group of one to three without a leading zero. Empty when the text breaks these rules,
    // has more than two decimals, is negative or reaches 10^13 Rand; "0" reads as 0.
    static std::optional<Money> fromUserText(const QString& text);

    constexpr qint64 cents() const { return _cents; }
    // Above 0 and below 10^13 Rand: what a receipt may hold.
    constexpr bool isValidReceiptAmount() const { return _cents > 0 && _cents < kMaxAmountCents; }
    // For drawing only (chart bar heights); never for sums.
    double toRand() const { return double(_cents) / 100.0; }

    // The JSON number form: "100.0", "12.5", "0.3", "-4.25": the cents without trailing
    // zeros, always with a fractional part.
    QByteArray toJsonNumber() const;

    // The quotient rounded to the cent half away from zero (an average per donor).
    Money dividedBy(qint64 divisor) const;

    constexpr Money operator+(Money other) const { return Money(_cents + other._cents); }
    constexpr Money operator-(Money other) const { return Money(_cents - other._cents); }
    constexpr Money& operator+=(Money other)
    {
        _cents += other._cents;
        return *this;
    }
    constexpr Money& operator-=(Money other)
    {
        _cents -= other._cents;
        return *this;
    }
    constexpr auto operator<=>(const Money&) const = default;

private:
    constexpr explicit Money(qint64 cents) : _cents(cents) {}
    qint64 _cents = 0;
};

size_t qHash(Money money, size_t seed = 0);
