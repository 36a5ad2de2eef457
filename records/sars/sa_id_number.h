#pragma once

#include <QString>
#include <QStringView>

// The South African identity number: 13 digits, YYMMDD (the birth date), four digits (below
// 5000 for women), the citizenship digit (0 citizen, 1 permanent resident), one more digit, and
// a Luhn check digit over the twelve before it.
class SaIdNumber {
public:
    static constexpr int length = 13;

    static bool isValid(QStringView number);
    // What is wrong with the number, said so that the user knows what to fix; empty when it is
    // valid.
    static QString problem(QStringView number);
    // The twelve digits `first12` followed by their check digit; empty when `first12` is not
    // twelve digits.
    static QString withCheckDigit(QStringView first12);
    // True when YYMMDD is a date in 19YY or 20YY (29 February needs a leap year in one of them).
    static bool isBirthDate(QStringView yymmdd);
};
