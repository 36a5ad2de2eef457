/*
 * Derives tax years and the certificate's reference and date lines from receipts. getTaxYear is
 * the base rule: the others group dates or take the first receipt through it. Both builders throw
 * on an empty list.
 */
#include "pdf/helper/pdf_tax_certificate_helper.h"

#include "classes/display_formats.h"

#include <algorithm>
#include <stdexcept>

int PDFTaxCertificateHelper::getTaxYear(const QDate& date)
{
    // March starts the year: 15 Feb 2024 gives 2023, 1 Mar 2024 gives 2024.
    return date.month() >= 3 ? date.year() : date.year() - 1;
}

QList<int> PDFTaxCertificateHelper::getTaxYears(const QList<QDateTime>& dates)
{
    QList<int> years;
    for (const auto& d : dates) {
        const int y = getTaxYear(d);
        // Duplicates are dropped, so dates in Apr 2023, Jan 2024 and Mar 2024 give 2023 and 2024.
        if (!years.contains(y))
            years.append(y);
    }
    // Newest first: {2023, 2024} becomes {2024, 2023}.
    std::sort(years.begin(), years.end(), std::greater<int>());
    return years;
}

QString PDFTaxCertificateHelper::buildReceiptsString(qint64 donorNumber, bool yearly, const QList<KVReceipt>& receipts)
{
    if (receipts.isEmpty())
        throw std::invalid_argument("A certificate needs at least one receipt.");
    if (yearly) {
        // Only the first receipt decides the year, e.g. 2023 gives "42 / 2023 - 2024".
        const int y = getTaxYear(receipts.first().receiptDate);
        return QStringLiteral("%1 / %2 - %3").arg(donorNumber).arg(y).arg(y + 1);
    }
    return QStringLiteral("%1 / %2").arg(donorNumber).arg(receipts.first().receiptNumber);
}

QString PDFTaxCertificateHelper::buildReceiptDatesRange(const QList<KVReceipt>& receipts)
{
    if (receipts.isEmpty())
        throw std::invalid_argument("A certificate needs at least one receipt.");
    // The earliest and the latest date, whatever order the list is in.
    const auto [earliest, latest] =
        std::minmax_element(receipts.begin(), receipts.end(), [](const KVReceipt& a, const KVReceipt& b) {
            // Compares dates only, so receipts on the same day at different times count as equal
            // and give one date.
            return a.receiptDate.date() < b.receiptDate.date();
        });
    const QString from = DisplayFormats::dateTable(earliest->receiptDate);
    const QString to = DisplayFormats::dateTable(latest->receiptDate);
    return from == to ? from : from + QStringLiteral(" to ") + to;
}
