#pragma once

#include "kv_receipt.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

// The tax-year rules of the section 18A certificate. A tax year runs from 1 March to the end
// of February and is numbered by the year in which it begins.
class PDFTaxCertificateHelper {
public:
    static int getTaxYear(const QDate& date);
    static int getTaxYear(const QDateTime& date) { return getTaxYear(date.date()); }
    // The distinct tax years of the dates, newest first.
    static QList<int> getTaxYears(const QList<QDateTime>& dates);
    // "42 / 2023 - 2024" (yearly) or "42 / 1001" (one receipt). Throws std::invalid_argument
    // for an empty list.
    static QString buildReceiptsString(qint64 donorNumber, bool yearly, const QList<KVReceipt>& receipts);
    // The earliest receipt's date, " to ", the latest's ("yyyy/MM/dd"), in any order of the
    // list; one date when they fall on the same day.
    // Throws std::invalid_argument for an empty list.
    static QString buildReceiptDatesRange(const QList<KVReceipt>& receipts);
};
