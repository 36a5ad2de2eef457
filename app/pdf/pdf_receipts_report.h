#pragma once

#include "kv_client.h"
#include "kv_donor_redacted.h"
#include "kv_receipt.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include <qcoro/qcorotask.h>

#include "pdf/layout/pdf_fonts.h"
#include "pdf/layout/pdf_layout.h"

#include <vector>

// The receipts of one day or a range of days with their donors' names and their total.
// One object serves one generation.
class PDFReceiptsReport {
public:
    // Builds the report and saves it in the documents folder; yields the written path.
    // `fromDate` and `toDate` hold midnight; without `toDate` the report covers one day.
    QCoro::Task<QString> generatePDF(QDateTime fromDate, std::optional<QDateTime> toDate, KVClient client,
                                     QList<KVDonorRedacted> donors, QList<KVReceipt> receipts);

    // The receipts of `receipts` (order kept) that the report lists. Without `toDate`: those
    // dated on the calendar day of `fromDate`, at any time. With it: those dated from `fromDate`
    // to `toDate` inclusive, comparing full date-times, so of the last day only receipts dated
    // exactly at midnight are kept.
    static QList<KVReceipt> selectReceipts(const QList<KVReceipt>& receipts, const QDateTime& fromDate,
                                           const std::optional<QDateTime>& toDate);

    // "ReceiptsReport_<client name>-<from>[-<to>].pdf", dates as yyyyMMdd. A "/" in the client's
    // name becomes "_", so the file always lands in the documents folder itself.
    static QString fileName(const QString& clientName, const QDateTime& fromDate,
                            const std::optional<QDateTime>& toDate);

    // The four-column table: header row (repeated on every page), one row per receipt, total.
    pdf::NodePtr buildTable() const;

private:
    QCoro::Task<> _buildFonts();
    // One row per receipt in list order; `total` receives the sum of their amounts. Throws
    // when a receipt's donor is not in the donor list.
    std::vector<pdf::TableRow> _buildRows(const pdf::TextStyle& style, Money& total) const;
    // One line per donor number of the period (ReceiptNumbers): issued, cancelled, missing.
    QStringList numberLines() const;

    QDateTime _fromDateTime;
    std::optional<QDateTime> _toDateTime;
    KVClient _client;
    QList<KVDonorRedacted> _donors;
    QList<KVReceipt> _receipts;
    std::optional<QImage> _logo;
    pdf::FontFace openSansBold;
    pdf::FontFace openSansRegular;
};
