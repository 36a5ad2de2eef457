#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

// The one place where amounts and dates are turned into text for screens, documents and
// workbooks (en_US conventions: "," groups thousands, "." before the cents).
//
// Rounding is that of the Dart intl NumberFormat these patterns come from: the whole part is
// floor(|x|), the fraction |x| - floor(|x|) is computed in double precision, multiplied by 10^d
// and rounded half away from zero; a carry of the fraction adds one to the whole part. The
// fraction is therefore rounded as the double holds it: 0.125 gives 0.13 (exactly a half),
// 2.675 gives 2.67 and 1.005 gives 1.00 (both are held just below the half), 0.995 gives 1.00.
// Negative amounts get a leading "-" after "R ".
class DisplayFormats {
public:
    // "R " + "###,##0.00": tables, the receipts report, workbooks. 1234.5 -> "R 1,234.50".
    static QString amountTable(double amount);
    // "R " + "###,###.00": receipts and certificates; no zero before the point ("R .50").
    static QString amountDocument(double amount);
    // "R " + "###,##0": whole Rand, the dashboard. 1234.5 -> "R 1,235".
    static QString amountWhole(double amount);

    // The bare patterns, without "R ".
    static QString numberGrouped2(double number);  // "###,##0.00"
    static QString numberDocument(double number);  // "###,###.00"
    static QString numberWhole(double number);     // "###,##0"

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
    // |number| with `fractionDigits` digits, grouped by three; `minIntegerDigits` 0 or 1.
    static QString format(double number, int fractionDigits, int minIntegerDigits);
};
