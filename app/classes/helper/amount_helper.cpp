/*
 * Spells non-negative whole numbers and Rand amounts in English words from four static word
 * tables. convertToWords cuts the number into three-digit groups from the lowest, has _helper
 * spell each non-zero group with its scale word, and puts each group in front of the text so far.
 */
#include "classes/helper/amount_helper.h"

#include <cmath>

const QStringList& AmountHelper::units()
{
    static const QStringList t{"Zero", "One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight", "Nine"};
    return t;
}
const QStringList& AmountHelper::teens()
{
    static const QStringList t{"Ten",     "Eleven",  "Twelve",    "Thirteen", "Fourteen",
                               "Fifteen", "Sixteen", "Seventeen", "Eighteen", "Nineteen"};
    return t;
}
const QStringList& AmountHelper::tens()
{
    static const QStringList t{"", "Ten", "Twenty", "Thirty", "Forty", "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"};
    return t;
}
const QStringList& AmountHelper::scales()
{
    static const QStringList t{"", "Thousand", "Million", "Billion", "Trillion"};
    return t;
}

// A teen ends the text at once because its one word also covers the last digit: 115 gives "One
// Hundred " then "Fifteen ", while 42 gives "Forty " then "Two ".
QString AmountHelper::_helper(int number, const QStringList& units, const QStringList& teens, const QStringList& tens)
{
    QString text;
    if (number >= 100) {
        text += units.at(number / 100) + QStringLiteral(" Hundred ");
        number %= 100;
    }
    if (number >= 10 && number <= 19) {
        return text + teens.at(number - 10) + u' ';
    }
    if (number >= 20) {
        text += tens.at(number / 10) + u' ';
        number %= 10;
    }
    if (number >= 1) {
        text += units.at(number) + u' ';
    }
    return text;
}

QString AmountHelper::convertToWords(qint64 number, const QStringList& units, const QStringList& teens,
                                     const QStringList& tens, const QStringList& scales)
{
    if (number == 0) {
        return QStringLiteral("Zero");
    }
    QString text;
    int group = 0;
    // A zero group adds no scale word. For 1,002,000, group 1 gives "Two Thousand " and group 2
    // puts "One Million " in front. The blank after group 0's empty scale word is trimmed at the
    // end.
    while (number > 0) {
        const int part = int(number % 1000);
        if (part != 0) {
            if (group >= scales.size()) {
                throw std::out_of_range("amount too large to spell: no scale word beyond " +
                                        scales.last().toStdString());
            }
            text = _helper(part, units, teens, tens) + scales.at(group) + u' ' + text;
        }
        number /= 1000;
        ++group;
    }
    return text.trimmed();
}

QString AmountHelper::convertToWords(qint64 number)
{
    return convertToWords(number, units(), teens(), tens(), scales());
}

QString AmountHelper::convertAmountToWords(Money amount)
{
    if (amount.cents() < 0) {
        throw std::out_of_range("a negative amount has no words");
    }
    // 123456 cents gives 1234 Rand and 56 cents; 500 cents leaves out the cents part.
    const qint64 rand = amount.cents() / 100;
    const qint64 cents = amount.cents() % 100;
    QString text = convertToWords(rand) + QStringLiteral(" Rand");
    if (cents > 0) {
        text += QStringLiteral(" and ") + convertToWords(cents) + QStringLiteral(" cent(s)");
    }
    return text.trimmed();
}
