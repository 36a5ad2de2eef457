/*
 * Validates South African ID numbers in a fixed order: length and digits, birth date, citizenship
 * digit, then the Luhn check. The first failure found is the message returned.
 */
#include "sars/sa_id_number.h"

#include "sars/luhn.h"

#include <QDate>

bool SaIdNumber::isBirthDate(QStringView yymmdd)
{
    if (yymmdd.size() != 6 || !Luhn::allDigits(yymmdd))
        return false;
    // Once all six characters are digits, each two-digit toInt cannot fail.
    const int yy = yymmdd.left(2).toInt();
    const int mm = yymmdd.mid(2, 2).toInt();
    const int dd = yymmdd.mid(4, 2).toInt();
    // The century is not written: a date valid in either one is a birth date.
    return QDate::isValid(1900 + yy, mm, dd) || QDate::isValid(2000 + yy, mm, dd);
}

QString SaIdNumber::problem(QStringView number)
{
    if (number.size() != length || !Luhn::allDigits(number))
        return QStringLiteral("An ID number has 13 digits");
    if (!isBirthDate(number.left(6)))
        return QStringLiteral("This ID number does not start with a birth date (YYMMDD)");
    // Safe to index: the length check above has already ensured thirteen characters.
    const QChar citizenship = number[10];
    if (citizenship != u'0' && citizenship != u'1')
        return QStringLiteral("This ID number's 11th digit must be 0 or 1");
    if (!Luhn::isValid(number))
        return QStringLiteral("This ID number's check digit is wrong");
    return QString();
}

bool SaIdNumber::isValid(QStringView number)
{
    return problem(number).isEmpty();
}

QString SaIdNumber::withCheckDigit(QStringView first12)
{
    if (first12.size() != length - 1 || !Luhn::allDigits(first12))
        return QString();
    // For example, twelve digits whose Luhn digit is 3 come back with "3" appended.
    return first12.toString() + QString::number(Luhn::checkDigit(first12));
}
