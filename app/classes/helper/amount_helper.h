#pragma once

#include <QString>
#include <QStringList>
#include <stdexcept>

#include "money.h"

// Rand amounts in English words, for the tax certificate.
class AmountHelper {
public:
    static const QStringList& units();  // "Zero" .. "Nine"
    static const QStringList& teens();  // "Ten" .. "Nineteen"
    static const QStringList& tens();   // "", "Ten", "Twenty" .. "Ninety"
    static const QStringList& scales(); // "", "Thousand", "Million", "Billion", "Trillion"

    // "One Thousand Two Hundred Thirty Four Rand and Fifty Six cent(s)" for 1234.56. Throws
    // std::out_of_range for a negative amount or 10^15 Rand or more (no scale word beyond
    // "Trillion").
    static QString convertAmountToWords(Money amount);
    // The words of a whole number of zero or more, without a currency word.
    static QString convertToWords(qint64 number, const QStringList& units, const QStringList& teens,
                                  const QStringList& tens, const QStringList& scales);
    static QString convertToWords(qint64 number);

private:
    // 1 to 999, each word followed by one blank: "One Hundred Five ".
    static QString _helper(int number, const QStringList& units, const QStringList& teens, const QStringList& tens);
};
