/*
 * Builds a donor's data export in two forms, a JSON file and a PDF, both named by fileName from
 * the donor number and today's date. json() nests the donor, each receipt and each log line into
 * one indented document. generatePDF() first stores the contents and the two loaded faces in
 * members, because _heading and the three table builders read those members while the body is
 * assembled. Every table goes through _table, which adds a filled header row and lets the last
 * column take the spare width.
 */
#include "pdf/pdf_donor_data_export.h"

#include "classes/display_formats.h"
#include "classes/donor_helper.h"
#include "pdf/helper/pdf_helper.h"
#include "pdf/layout/pdf_document.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Fill behind each table's header row, whose captions are drawn in white bold.
const QColor headerFill(4, 54, 83); // #043653, as the donor list

QString valueText(const QJsonValue& value)
{
    // Strings pass through unchanged, null and undefined read as "(none)", booleans as yes/no and
    // numbers through QVariant; arrays and objects fall to the default and are shown as compact
    // JSON.
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QStringLiteral("(none)");
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("yes") : QStringLiteral("no");
    case QJsonValue::Double:
        return value.toVariant().toString();
    default:
        return QString::fromUtf8(QJsonDocument::fromVariant(value.toVariant()).toJson(QJsonDocument::Compact));
    }
}

// "field: old → new" (or "field: value") per changed field: a donor reads this, not JSON.
QString changeText(const QJsonObject& before, const QJsonObject& after)
{
    // Keys of the new object come first, then keys found only in the old one. For example, before
    // {a:1,b:2} and after {a:3} give "a: 1 → 3" and then "b: 2 → (removed)".
    QStringList keys = after.keys();
    for (const QString& key : before.keys())
        if (!after.contains(key))
            keys.append(key);
    QStringList lines;
    for (const QString& key : keys) {
        // A key missing from the old object, such as a newly added field, takes the shorter
        // "field: value" form.
        const QString now = after.contains(key) ? valueText(after.value(key)) : QStringLiteral("(removed)");
        lines.append(before.contains(key) ? QStringLiteral("%1: %2 → %3").arg(key, valueText(before.value(key)), now)
                                          : QStringLiteral("%1: %2").arg(key, now));
    }
    // The text node turns these newlines into line breaks inside one cell.
    return lines.join(QLatin1Char('\n'));
}

// The receipt's own description, after what was given when it was given in kind.
QString receiptText(const KVReceipt& r)
{
    QStringList parts;
    // An in-kind receipt always gets its "In kind:" line, with an empty description when none is
    // set; the valuation line is added only when its text is non-empty.
    if (r.isInKind()) {
        parts.append(QStringLiteral("In kind: ") + r.inKindDescription.value_or(QString()));
        if (r.valuationBasis && !r.valuationBasis->isEmpty())
            parts.append(QStringLiteral("Value determined by: ") + *r.valuationBasis);
    }
    if (r.receiptDescription && !r.receiptDescription->isEmpty())
        parts.append(*r.receiptDescription);
    return parts.join(QLatin1Char('\n'));
}

QString receiptStatus(const KVReceipt& r)
{
    // A receipt with no status is shown as "issued".
    return r.receiptStatus.value_or(QStringLiteral("issued"));
}

} // namespace

QString PDFDonorDataExport::fileName(const Contents& contents, const QString& extension)
{
    // The date is formatted for file names, and the extension decides whether the JSON or the PDF
    // name is produced.
    return QStringLiteral("DonorData-%1-%2.%3")
        .arg(contents.donor.donorNumber)
        .arg(DisplayFormats::dateFileName(PDFHelper::today()), extension);
}

QByteArray PDFDonorDataExport::json(const Contents& c)
{
    QJsonArray receipts;
    for (const KVReceipt& r : c.receipts)
        receipts.append(QJsonDocument::fromJson(r.toJson()).object());
    QJsonArray log;
    for (const LogLine& line : c.log) {
        // The log's before and after objects are written out whole; the PDF shows them as readable
        // changes instead.
        log.append(QJsonObject{{QStringLiteral("recordKind"), line.recordKind},
                               {QStringLiteral("recordId"), line.recordId},
                               {QStringLiteral("at"), line.entry.at.toString(Qt::ISODate)},
                               {QStringLiteral("by"), line.entry.actor},
                               {QStringLiteral("action"), line.entry.action},
                               {QStringLiteral("before"), line.entry.before},
                               {QStringLiteral("after"), line.entry.after}});
    }
    const QJsonObject all{
        {QStringLiteral("organisation"), c.client.clientName},
        {QStringLiteral("generatedOn"), PDFHelper::today().toString(Qt::ISODate)},
        {QStringLiteral("donor"), QJsonDocument::fromJson(c.donor.toJson()).object()},
        {QStringLiteral("receipts"), receipts},
        {QStringLiteral("log"), log},
    };
    return QJsonDocument(all).toJson(QJsonDocument::Indented);
}

QCoro::Task<QString> PDFDonorDataExport::saveJson(Contents contents)
{
    co_return co_await PDFHelper::saveBytes(fileName(contents, QStringLiteral("json")), json(contents));
}

QCoro::Task<QString> PDFDonorDataExport::generatePDF(Contents contents)
{
    // These members must be set before the body below is built, since every heading and table
    // reads them.
    _contents = std::move(contents);
    _bold = PDFHelper::loadFace(QStringLiteral("OpenSans-Bold.ttf"));
    _regular = PDFHelper::loadFace(QStringLiteral("OpenSans-Regular.ttf"));

    pdf::Section section;
    section.margins = QMarginsF(36, 36, 36, 36);
    // The footer captures the regular face by value, so it does not depend on this object when
    // pages are laid out.
    section.footer = [regular = _regular](const pdf::PageContext& context) {
        return PDFHelper().pdfStandardFooter(context, regular);
    };
    const pdf::TextStyle title{_bold, 14};
    const pdf::TextStyle plain{_regular, 9};
    section.body = {
        pdf::text(QStringLiteral("Personal information held about donor %1").arg(_contents.donor.donorNumber), title),
        pdf::vgap(4),
        pdf::text(QStringLiteral("Held by %1; made on %2 for the donor's request for access.")
                      .arg(_contents.client.clientName, DisplayFormats::dateLong(PDFHelper::today())),
                  plain),
        pdf::vgap(12),
        _heading(QStringLiteral("The record")),
        _recordTable(),
        pdf::vgap(12),
        _heading(QStringLiteral("Receipts (%1)").arg(_contents.receipts.size())),
        _receiptTable(),
        pdf::vgap(12),
        _heading(QStringLiteral("Log entries (%1)").arg(_contents.log.size())),
        _logTable(),
    };
    pdf::Document document;
    document.addSection(std::move(section));
    co_return co_await PDFHelper::saveDocument(fileName(_contents, QStringLiteral("pdf")), document);
}

pdf::NodePtr PDFDonorDataExport::_heading(const QString& text) const
{
    return pdf::keep(pdf::padded(pdf::text(text, pdf::TextStyle{_bold, 11}), QMarginsF(0, 0, 0, 4)), true);
}

pdf::NodePtr PDFDonorDataExport::_table(const QStringList& header, const QList<QStringList>& rows) const
{
    const pdf::TextStyle cell{_regular, 8};
    pdf::TableSpec spec;
    // Every column is sized to its content except the last, which takes whatever width is left.
    spec.columns.assign(std::size_t(header.size()), pdf::TableColumn::content());
    spec.columns.back() = pdf::TableColumn::flex();
    spec.gridWidth = 0.5;
    // One header row, so each page's part of a long table repeats the captions.
    spec.headerRows = 1;
    pdf::TableRow top;
    top.fill = headerFill;
    for (const QString& caption : header)
        top.cells.push_back(pdf::text(caption, pdf::TextStyle{_bold, 8, Qt::white}));
    spec.rows.push_back(std::move(top));
    for (const QStringList& values : rows) {
        pdf::TableRow row;
        // A row with fewer values than captions is padded with empty cells by the table itself.
        for (const QString& value : values)
            row.cells.push_back(pdf::text(value, cell));
        spec.rows.push_back(std::move(row));
    }
    if (rows.isEmpty()) {
        pdf::TableRow none;
        // A single "None" cell, with the other columns resized to empty cells that the table
        // leaves blank.
        none.cells.push_back(pdf::text(QStringLiteral("None"), cell));
        none.cells.resize(std::size_t(header.size()));
        spec.rows.push_back(std::move(none));
    }
    return pdf::table(std::move(spec));
}

pdf::NodePtr PDFDonorDataExport::_recordTable() const
{
    QList<QStringList> rows;
    // Each detail line becomes a two-cell row of label and value.
    for (const auto& [label, value] : DonorHelper::detailLines(_contents.donor))
        rows.append({label, value});
    return _table({QStringLiteral("Field"), QStringLiteral("Value")}, rows);
}

pdf::NodePtr PDFDonorDataExport::_receiptTable() const
{
    QList<QStringList> rows;
    for (const KVReceipt& r : _contents.receipts) {
        // The description column combines in-kind details and the receipt's own text, one item per
        // line.
        rows.append({QString::number(r.receiptNumber), DisplayFormats::dateTable(r.receiptDate),
                     DisplayFormats::amountTable(r.receiptAmount), receiptStatus(r), receiptText(r)});
    }
    return _table({QStringLiteral("Number"), QStringLiteral("Date"), QStringLiteral("Amount"), QStringLiteral("Status"),
                   QStringLiteral("Description")},
                  rows);
}

pdf::NodePtr PDFDonorDataExport::_logTable() const
{
    QList<QStringList> rows;
    for (const LogLine& line : _contents.log) {
        const QString details = changeText(line.entry.before, line.entry.after);
        // Times are shown to the minute, and the record as its kind followed by its id.
        rows.append({line.entry.at.toString(QStringLiteral("yyyy-MM-dd HH:mm")), line.entry.actor,
                     line.recordKind + QLatin1Char(' ') + QString::number(line.recordId), line.entry.action, details});
    }
    return _table({QStringLiteral("When"), QStringLiteral("By"), QStringLiteral("Record"), QStringLiteral("Action"),
                   QStringLiteral("Details")},
                  rows);
}
