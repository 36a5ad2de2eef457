#include "classes/helper/excel_helper.h"

#include "classes/display_formats.h"
#include "pdf/helper/pdf_helper.h"

#include <QFile>

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>

namespace {

[[noreturn]] void fail(const QString& what, lxw_error error = LXW_NO_ERROR)
{
    QString text = what;
    if (error != LXW_NO_ERROR) {
        text += QStringLiteral(": ") + QString::fromUtf8(lxw_strerror(error));
    }
    throw ExcelExportError(text.toStdString());
}

void check(lxw_error error, const char* what)
{
    if (error != LXW_NO_ERROR) {
        fail(QString::fromUtf8(what), error);
    }
}

// Excel's widest column.
constexpr double maxColumnWidth = 255.0;

} // namespace

ExcelSheet::ExcelSheet(const QString& sheetName) : _name(sheetName)
{
    // libxlsxwriter writes its zip container to a file; it is built in a private folder and
    // only copied into the documents folder once complete, so a failed export never leaves
    // half a workbook under the real name.
    if (!_tmp.isValid()) {
        fail(QStringLiteral("Cannot create a temporary folder for the workbook"));
    }
    _path = _tmp.filePath(QStringLiteral("workbook.xlsx"));
    // Rows are only ever appended, so the sheet streams them to disk as they come (constant
    // memory): no table of all cells is kept, and texts are written inline.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    _tmpDirName = QFile::encodeName(_tmp.path());
    options.tmpdir = _tmpDirName.data();
    _workbook = workbook_new_opt(QFile::encodeName(_path).constData(), &options);
    if (!_workbook) {
        fail(QStringLiteral("Cannot create the workbook"));
    }
    _sheet = workbook_add_worksheet(_workbook, sheetName.toUtf8().constData());
    if (!_sheet) {
        lxw_workbook_free(_workbook);
        _workbook = nullptr;
        fail(QStringLiteral("Cannot add the sheet \"%1\"").arg(sheetName));
    }
    _header = workbook_add_format(_workbook);
    format_set_bold(_header);
    format_set_pattern(_header, LXW_PATTERN_SOLID);
    format_set_bg_color(_header, 0xE0E0E0);
    _rightAligned = workbook_add_format(_workbook);
    format_set_align(_rightAligned, LXW_ALIGN_RIGHT);
    // Amounts read as the tables write them: "R 1,234.50", "R -5.00".
    static const char amountFormat[] = "\"R \"#,##0.00;\"R -\"#,##0.00";
    _amount = workbook_add_format(_workbook);
    format_set_num_format(_amount, amountFormat);
    _amountRightAligned = workbook_add_format(_workbook);
    format_set_num_format(_amountRightAligned, amountFormat);
    format_set_align(_amountRightAligned, LXW_ALIGN_RIGHT);
}

ExcelSheet::~ExcelSheet()
{
    if (_workbook) {
        lxw_workbook_free(_workbook);
    }
}

void ExcelSheet::noteWidth(int column, qsizetype chars)
{
    if (column >= int(_widest.size())) {
        _widest.resize(column + 1, 0);
    }
    _widest[column] = std::max(_widest[column], chars);
}

void ExcelSheet::writeCell(int row, int column, const ExcelCell& cell, lxw_format* format)
{
    if (const qint64* number = std::get_if<qint64>(&cell)) {
        check(worksheet_write_number(_sheet, row, column, double(*number), format), "Cannot write a number");
        noteWidth(column, QByteArray::number(*number).size());
        return;
    }
    if (const Money* amount = std::get_if<Money>(&cell)) {
        // Whole cents over 100: the nearest double, which the sheet shows to the cent exactly.
        lxw_format* amountFormat = format == _rightAligned ? _amountRightAligned : _amount;
        check(worksheet_write_number(_sheet, row, column, double(amount->cents()) / 100.0, amountFormat),
              "Cannot write an amount");
        noteWidth(column, DisplayFormats::amountTable(*amount).size());
        return;
    }
    const QString& text = std::get<QString>(cell);
    const QByteArray utf8 = text.toUtf8();
    check(worksheet_write_string(_sheet, row, column, utf8.constData(), format), "Cannot write a text");
    noteWidth(column, text.size());
}

void ExcelSheet::appendRow(const QList<ExcelCell>& cells, const std::vector<lxw_format*>& formats)
{
    if (!_workbook) {
        fail(QStringLiteral("The workbook has already been written"));
    }
    const int row = _rows;
    for (int column = 0; column < cells.size(); ++column) {
        lxw_format* format = column < int(formats.size()) ? formats[column] : nullptr;
        writeCell(row, column, cells[column], format);
    }
    ++_rows;
}

void ExcelSheet::setColumnAutoWidth(int column)
{
    if (column >= int(_autoWidth.size())) {
        _autoWidth.resize(column + 1, false);
    }
    _autoWidth[column] = true;
}

QByteArray ExcelSheet::encode()
{
    if (!_workbook) {
        fail(QStringLiteral("The workbook has already been written"));
    }
    for (int column = 0; column < int(_autoWidth.size()); ++column) {
        if (!_autoWidth[column]) {
            continue;
        }
        const qsizetype chars = column < int(_widest.size()) ? _widest[column] : 0;
        // Characters of the default font, a little more for the bold header, plus the padding
        // Excel itself adds when it fits a column.
        const double width = std::min(maxColumnWidth, std::ceil(double(chars) * 1.1) + 2.0);
        check(worksheet_set_column(_sheet, column, column, width, nullptr), "Cannot size a column");
    }
    lxw_workbook* workbook = std::exchange(_workbook, nullptr);
    check(workbook_close(workbook), "Cannot encode the workbook"); // frees the workbook
    QFile file(_path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("Cannot read the encoded workbook: %1").arg(file.errorString()));
    }
    QByteArray bytes = file.readAll();
    file.close();
    file.remove();
    return bytes;
}

std::unique_ptr<ExcelSheet> ExcelHelper::initializeSpreadSheet(const QString& sheetName)
{
    return std::make_unique<ExcelSheet>(sheetName);
}

QList<ExcelCell> ExcelHelper::donorsHeader()
{
    return {QStringLiteral("Donor Number"), QStringLiteral("Category"),      QStringLiteral("Status"),
            QStringLiteral("Title"),        QStringLiteral("Initials"),      QStringLiteral("First Name"),
            QStringLiteral("Last Name"),    QStringLiteral("Trading Name"),  QStringLiteral("Language"),
            QStringLiteral("Gender"),       QStringLiteral("Email Address"), QStringLiteral("Birth Date")};
}

QList<ExcelCell> ExcelHelper::donorReceiptsHeader()
{
    return {QStringLiteral("Receipt No."), QStringLiteral("Date"), QStringLiteral("Description"),
            QStringLiteral("Amount")};
}

QList<ExcelCell> ExcelHelper::globalReceiptsHeader()
{
    return {QStringLiteral("Donor Number"), QStringLiteral("Donor Name"),  QStringLiteral("Receipt No."),
            QStringLiteral("Date"),         QStringLiteral("Description"), QStringLiteral("Amount")};
}

QCoro::Task<QString> ExcelHelper::saveExcelSheet(std::unique_ptr<ExcelSheet> sheet, QString fileName)
{
    QByteArray bytes = sheet->encode();
    sheet.reset();
    // The documents folder and its seam are those of the PDFs.
    co_return co_await PDFHelper::saveBytes(fileName + QStringLiteral(".xlsx"), std::move(bytes));
}
