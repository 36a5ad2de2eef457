#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include "money.h"

// The one place where amounts and dates are turned into text for screens, documents and
// workbooks (en_US conventions: "," groups thousands, "." before the cents).
//
// Amounts are exact cents, so only the whole-Rand form rounds: half away from zero
// (R 2.50 -> "R 3"). Negative amounts get a leading "-" after "R ".
class DisplayFormats {
public:
    // "R " + "###,##0.00": tables, the receipts report, workbooks. 1234.5 -> "R 1,234.50".
    static QString amountTable(Money amount);
    // "R " + "###,###.00": receipts and certificates; no zero before the point ("R .50").
    static QString amountDocument(Money amount);
    // "R " + "###,##0": whole Rand, the dashboard. 1234.5 -> "R 1,235".
    static QString amountWhole(Money amount);

    // The bare patterns, without "R ".
    static QString numberGrouped2(Money number); // "###,##0.00"
    static QString numberDocument(Money number); // "###,###.00"
    static QString numberWhole(Money number);    // "###,##0"
    // "###,##0" of a chart value (an axis tick), rounded half away from zero.
    static QString numberWhole(double number);

    // "yyyy/MM/dd": tables, fields, the report, workbooks.
    static QString dateTable(const QDateTime& dateTime);
    static QString dateTable(const QDate& date);
    // "dd MMMM yyyy" with English month names: "05 March 2024".
    static QString dateLong(const QDateTime& dateTime);
    static QString dateLong(const QDate& date);
    // "yyyyMMdd": inside file names.
    static QString dateFileName(const QDateTime& dateTime);
    static QString dateFileName(const QDate& date);

private:
    // The amount grouped by three, with cents or rounded to whole Rand; `minIntegerDigits` 0
    // leaves out a zero before the point.
    static QString format(Money amount, bool withCents, int minIntegerDigits);
};
