#include "sars/luhn.h"

bool Luhn::allDigits(QStringView text)
{
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

int Luhn::checkDigit(QStringView digits)
{
    if (digits.isEmpty() || !allDigits(digits))
        return -1;
    // Counting from the right of the completed number, every second digit (starting with the
    // one just before the check digit) is doubled, and a two-digit product counts its digits.
    int sum = 0;
    bool doubled = true;
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        int d = digits[i].unicode() - u'0';
        if (doubled) {
            d *= 2;
            if (d > 9)
                d -= 9;
        }
        sum += d;
        doubled = !doubled;
    }
    return (10 - sum % 10) % 10;
}

bool Luhn::isValid(QStringView digits)
{
    if (digits.size() < 2 || !allDigits(digits))
        return false;
    return checkDigit(digits.left(digits.size() - 1)) == digits.back().unicode() - u'0';
}
