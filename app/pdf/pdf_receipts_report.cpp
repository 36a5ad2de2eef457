/*
 * Builds the receipts report. generatePDF stores the period, client, donors and receipts, loads
 * the faces and the logo, and builds a body holding the table, then a "Receipt numbers" heading
 * and the lines from numberLines. buildTable and numberLines both read `_receipts` and `_donors`,
 * so they run before those lists are emptied. The header and footer closures copy whatever they
 * print, so painting pages needs none of the members. selectReceipts and fileName are static and
 * need no object.
 */
#include "pdf/pdf_receipts_report.h"

#include "classes/display_formats.h"
#include "classes/receipt_numbers.h"
#include "pdf/helper/pdf_helper.h"
#include "pdf/layout/pdf_document.h"
#include "pdf/layout/pdf_layout.h"

#include <QHash>

QList<KVReceipt> PDFReceiptsReport::selectReceipts(const QList<KVReceipt>& receipts, const QDateTime& fromDate,
                                                   const std::optional<QDateTime>& toDate)
{
    QList<KVReceipt> selected;
    // With one day, only the calendar date is compared, so a receipt dated that day at 14:30 is
    // still listed.
    if (!toDate) {
        const QDate day = fromDate.date();
        for (const KVReceipt& receipt : receipts) {
            if (receipt.receiptDate.date() == day) {
                selected.append(receipt);
            }
        }
        return selected;
    }
    for (const KVReceipt& receipt : receipts) {
        if (!(receipt.receiptDate < fromDate) && !(receipt.receiptDate > *toDate)) {
            selected.append(receipt);
        }
    }
    return selected;
}

QString PDFReceiptsReport::fileName(const QString& clientName, const QDateTime& fromDate,
                                    const std::optional<QDateTime>& toDate)
{
    QString file =
        QStringLiteral("ReceiptsReport_") + clientName + QLatin1Char('-') + DisplayFormats::dateFileName(fromDate);
    if (toDate) {
        file += QLatin1Char('-') + DisplayFormats::dateFileName(*toDate);
    }
    // safeFileName runs on the whole name, so the client's name is cleaned along with the rest.
    return PDFHelper::safeFileName(file + QStringLiteral(".pdf"));
}

QCoro::Task<> PDFReceiptsReport::_buildFonts()
{
    openSansBold = PDFHelper::loadFace(QStringLiteral("OpenSans-Bold.ttf"));
    openSansRegular = PDFHelper::loadFace(QStringLiteral("OpenSans-Regular.ttf"));
    co_return;
}

namespace {

// The table names its faces but no size: the document theme's default size applies.
qreal themeTextSize()
{
    return PDFHelper::baseThemeText().size;
}

} // namespace

QCoro::Task<QString> PDFReceiptsReport::generatePDF(QDateTime fromDate, std::optional<QDateTime> toDate,
                                                    KVClient client, QList<KVDonorRedacted> donors,
                                                    QList<KVReceipt> receipts)
{
    _fromDateTime = fromDate;
    // `_toDateTime` stays optional: numberLines reads its absence as a one-day period.
    _toDateTime = toDate;
    _client = std::move(client);
    _donors = std::move(donors);
    _receipts = std::move(receipts);

    co_await _buildFonts();
    _logo = co_await PDFHelper::buildLogoDetails(_client);

    pdf::Section section;
    section.orientation = QPageLayout::Portrait;
    section.margins = QMarginsF(30, 30, 30, 30);
    // The 20 points above the table belong to every page, also where the table continues.
    section.header = [bold = openSansBold, from = _fromDateTime, to = _toDateTime, client = _client,
                      logo = _logo](const pdf::PageContext&) {
        return pdf::column({PDFHelper().pdfStandardHeader(bold, from, to, client, logo), pdf::vgap(20)},
                           pdf::CrossAlign::Stretch);
    };
    section.footer = [regular = openSansRegular](const pdf::PageContext& context) {
        return PDFHelper().pdfStandardFooter(context, regular);
    };
    section.body = {buildTable(), pdf::vgap(20)};
    // Below the table: the numbers of the period, cancelled and missing ones included.
    section.body.push_back(pdf::text(QStringLiteral("Receipt numbers"), pdf::TextStyle{openSansBold, themeTextSize()}));
    // numberLines reads `_receipts` and `_donors`, so it must run before the two lines below empty
    // them.
    for (const QString& line : numberLines())
        section.body.push_back(pdf::text(line, pdf::TextStyle{openSansRegular, themeTextSize()}));
    // The table holds its own texts: the lists are not needed while a long report is painted.
    _receipts = {};
    // If these two lines moved above buildTable, the table would have no rows and a zero total.
    _donors = {};

    pdf::Document document;
    document.addSection(std::move(section));
    co_return co_await PDFHelper::saveDocument(fileName(_client.clientName, _fromDateTime, _toDateTime), document);
}

pdf::NodePtr PDFReceiptsReport::buildTable() const
{
    const pdf::TextStyle bold{openSansBold, themeTextSize()};
    const pdf::TextStyle regular{openSansRegular, themeTextSize()};

    pdf::TableSpec spec;
    // Only the Name column is flexible and takes the width left over; the other three fit their
    // contents.
    spec.columns = {pdf::TableColumn::content(), pdf::TableColumn::flex(), pdf::TableColumn::content(),
                    pdf::TableColumn::content()};
    spec.headerRows = 1;

    pdf::TableRow header;
    header.cells = {pdf::text(QStringLiteral("Receipt No."), bold), pdf::text(QStringLiteral("Name"), bold),
                    pdf::text(QStringLiteral("Date"), bold), pdf::text(QStringLiteral("Amount"), bold, Qt::AlignRight)};
    header.padding = QMarginsF(5, 5, 5, 5);
    header.lineBelow = 1;
    spec.rows.push_back(std::move(header));

    // `_buildRows` fills `total` through the reference as it adds rows.
    Money total;
    for (pdf::TableRow& row : _buildRows(regular, total)) {
        spec.rows.push_back(std::move(row));
    }

    pdf::TableRow totals;
    // The null cells leave Name and Date blank, which keeps the total under the Amount column.
    totals.cells = {pdf::text(QStringLiteral("TOTAL"), bold), nullptr, nullptr,
                    pdf::text(DisplayFormats::amountTable(total), bold, Qt::AlignRight)};
    totals.padding = QMarginsF(5, 5, 5, 5);
    totals.lineAbove = 1;
    spec.rows.push_back(std::move(totals));

    return pdf::table(std::move(spec));
}

QStringList PDFReceiptsReport::numberLines() const
{
    // This maps donor ids to donor numbers for ReceiptNumbers. With a repeated id, insert keeps
    // the later donor's number.
    QHash<qint64, qint64> numberOf;
    for (const KVDonorRedacted& d : _donors)
        numberOf.insert(d.donorId, d.donorNumber);
    const QDate from = _fromDateTime.date();
    // Without an end date the period is the single day of `fromDate`, for both bounds.
    const QDate to = _toDateTime ? _toDateTime->date() : from;
    return ReceiptNumbers::lines(ReceiptNumbers::check(_receipts, numberOf, from, to),
                                 QStringLiteral("No receipts are dated in this period."));
}

std::vector<pdf::TableRow> PDFReceiptsReport::_buildRows(const pdf::TextStyle& style, Money& total) const
{
    // The first donor of the list with each id, as a search from the front would find it.
    QHash<qint64, qsizetype> donorAt;
    // For example, donors [A with id 7, B with id 7] give donorAt[7] = 0, so A's name is printed.
    donorAt.reserve(_donors.size());
    for (qsizetype i = 0; i < _donors.size(); ++i) {
        if (!donorAt.contains(_donors[i].donorId)) {
            donorAt.insert(_donors[i].donorId, i);
        }
    }

    std::vector<pdf::TableRow> rows;
    rows.reserve(_receipts.size());
    // Reset so that the caller's Money starts from zero whatever it held before.
    total = Money();
    for (const KVReceipt& receipt : _receipts) {
        // A cancelled receipt is in no total; the numbers below name it with its reason.
        if (receipt.isCancelled())
            continue;
        const auto found = donorAt.constFind(receipt.donorId);
        if (found == donorAt.constEnd()) {
            // One unknown donor stops the whole report, so no partial PDF is saved.
            throw pdf::PdfError(QStringLiteral("Receipt %1 belongs to donor id %2, who is not in the donor list")
                                    .arg(receipt.receiptNumber)
                                    .arg(receipt.donorId));
        }
        pdf::TableRow row;
        row.cells = {pdf::text(QString::number(receipt.receiptNumber), style),
                     pdf::text(_donors[*found].nameToDisplay(), style),
                     pdf::text(DisplayFormats::dateTable(receipt.receiptDate), style),
                     pdf::text(DisplayFormats::amountTable(receipt.receiptAmount), style, Qt::AlignRight)};
        row.padding = QMarginsF(3, 3, 3, 3);
        rows.push_back(std::move(row));
        // Each receipt gets a row, but only positive amounts are summed. For amounts 100, 0 and
        // -5, three rows are printed and the total is 100.
        if (receipt.receiptAmount > Money()) // 0 or below (older databases) counts in no total
            total += receipt.receiptAmount;
    }
    return rows;
}
