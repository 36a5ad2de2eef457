#pragma once

#include <QString>
#include <QStringView>

// The Luhn check digit over decimal digits, shared by the South African ID number and the
// income tax reference number.
class Luhn {
public:
    // True when `digits` holds only digits, at least two, and its last digit completes the rest.
    static bool isValid(QStringView digits);
    // The digit that completes `digits` (the number without its check digit); -1 when
    // `digits` is empty or holds anything but digits.
    static int checkDigit(QStringView digits);
    // True when every character is an ASCII digit.
    static bool allDigits(QStringView text);
};
