#pragma once

#include <QString>
#include <QStringView>

// The SARS income tax reference number: 10 digits, the first 0, 1, 2 or 3 (people) or 9
// (companies, trusts and other entities), the last a modulus-10 check digit: the Luhn scheme
// over all ten digits (every digit in an odd place from the left doubled).
class IncomeTaxNumber {
public:
    static constexpr int length = 10;

    static bool isValid(QStringView number);
    // What is wrong with the number, said so that the user knows what to fix; empty when it is
    // valid.
    static QString problem(QStringView number);
    // The nine digits `first9` followed by their check digit; empty when `first9` is not nine
    // digits.
    static QString withCheckDigit(QStringView first9);
};
