/*
 * Validates SARS income tax numbers: problem tests length and digits, then the first digit, then
 * the Luhn check digit, and returns the first failure's message. isValid means an empty problem,
 * and withCheckDigit appends Luhn's digit to nine digits.
 */
#include "sars/income_tax_number.h"

#include "sars/luhn.h"

QString IncomeTaxNumber::problem(QStringView number)
{
    if (number.size() != length || !Luhn::allDigits(number))
        return QStringLiteral("An income tax number has 10 digits");
    if (!QStringView(u"01239").contains(number[0]))
        return QStringLiteral("An income tax number starts with 0, 1, 2, 3 or 9");
    if (!Luhn::isValid(number))
        return QStringLiteral("This income tax number's check digit is wrong");
    return QString();
}

bool IncomeTaxNumber::isValid(QStringView number)
{
    return problem(number).isEmpty();
}

QString IncomeTaxNumber::withCheckDigit(QStringView first9)
{
    if (first9.size() != length - 1 || !Luhn::allDigits(first9))
        return QString();
    return first9.toString() + QString::number(Luhn::checkDigit(first9));
}
