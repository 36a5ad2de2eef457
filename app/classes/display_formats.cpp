/*
 * Turns exact cent amounts into grouped text by splitting the magnitude into whole Rand and cents,
 * grouping the whole part with commas and putting any minus sign in front. Each public amount or
 * number form calls format with its own choice of cents and leading zero, and the amount forms
 * only add "R " in front. Dates go through one fixed US English locale, so month names and digits
 * do not follow the machine's settings.
 */
#include "classes/display_formats.h"

#include <QLocale>
#include <cmath>

namespace {
const QLocale& usLocale()
{
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

// Puts a comma before each digit whose count of digits still to its right is a multiple of three:
// for "1234567" (n 7) commas go before positions 1 and 4, giving "1,234,567". Expects bare digits
// with no sign.
QString groupThousands(const QString& digits)
{
    QString out;
    const qsizetype n = digits.size();
    out.reserve(n + n / 3);
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) {
            out += u',';
        }
        out += digits[i];
    }
    return out;
}
} // namespace

QString DisplayFormats::format(Money amount, bool withCents, int minIntegerDigits)
{
    const qint64 cents = amount.cents();
    const bool negative = cents < 0;
    // Negating in unsigned arithmetic also covers the smallest qint64, whose magnitude fits a
    // quint64 but not a qint64.
    const quint64 magnitude = negative ? 0 - quint64(cents) : quint64(cents);
    quint64 whole = magnitude / 100;
    const int fraction = int(magnitude % 100);
    // Rounding acts on the magnitude, so it goes half away from zero: 250 cents gives whole 2 and
    // fraction 50, so "3"; -250 cents gives "-3".
    if (!withCents && fraction >= 50) {
        ++whole;
    }
    // Only the document form (cents, minIntegerDigits 0) drops a lone zero: 50 cents gives "" here
    // and then ".50". Any nonzero minIntegerDigits behaves as one digit.
    const QString digits = whole == 0 && minIntegerDigits == 0 && withCents ? QString() : QString::number(whole);
    QString text = groupThousands(digits);
    if (withCents) {
        text += u'.' + QString::number(fraction).rightJustified(2, u'0');
    }
    return negative ? u'-' + text : text;
}

QString DisplayFormats::numberGrouped2(Money number)
{
    return format(number, true, 1);
}
QString DisplayFormats::numberDocument(Money number)
{
    return format(number, true, 0);
}
QString DisplayFormats::numberWhole(Money number)
{
    return format(number, false, 1);
}

QString DisplayFormats::numberWhole(double number)
{
    // NaN and the infinities give an empty text rather than a number.
    if (!std::isfinite(number)) {
        return QString();
    }
    const double rounded = std::round(number); // half away from zero
    // Formatting the absolute value keeps the sign out of groupThousands. -0.4 rounds to -0.0,
    // which is not below zero, so it prints "0" and not "-0".
    const QString text = groupThousands(QString::number(std::fabs(rounded), 'f', 0));
    return rounded < 0 ? u'-' + text : text;
}

QString DisplayFormats::amountTable(Money amount)
{
    return QStringLiteral("R ") + numberGrouped2(amount);
}
QString DisplayFormats::amountDocument(Money amount)
{
    return QStringLiteral("R ") + numberDocument(amount);
}
QString DisplayFormats::amountWhole(Money amount)
{
    return QStringLiteral("R ") + numberWhole(amount);
}

QString DisplayFormats::dateTable(const QDate& date)
{
    return usLocale().toString(date, QStringLiteral("yyyy/MM/dd"));
}
QString DisplayFormats::dateTable(const QDateTime& dateTime)
{
    return dateTable(dateTime.date());
}

QString DisplayFormats::dateLong(const QDate& date)
{
    return usLocale().toString(date, QStringLiteral("dd MMMM yyyy"));
}
QString DisplayFormats::dateLong(const QDateTime& dateTime)
{
    return dateLong(dateTime.date());
}

QString DisplayFormats::dateFileName(const QDate& date)
{
    return usLocale().toString(date, QStringLiteral("yyyyMMdd"));
}
QString DisplayFormats::dateFileName(const QDateTime& dateTime)
{
    return dateFileName(dateTime.date());
}
