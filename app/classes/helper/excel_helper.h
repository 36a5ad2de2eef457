#pragma once

#include "money.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

#include <qcoro/qcorotask.h>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

// Raised when a workbook cannot be built or written, or a record cannot be put into it.
class ExcelExportError : public std::runtime_error {
public:
    explicit ExcelExportError(const std::string& what) : std::runtime_error(what) {}
};

// A cell of an export: a whole number, a text, or an amount of Rand (a number cell shown as
// "R 1,234.50", so a sheet can sum it).
using ExcelCell = std::variant<qint64, QString, Money>;

// The one named sheet of a workbook being built. Rows are appended below the last one.
// libxlsxwriter 1.1.4 cannot size columns to their contents, so the sheet keeps the widest
// text of every column marked for automatic width and sets the width when it is encoded.
class ExcelSheet {
public:
    explicit ExcelSheet(const QString& sheetName);
    ~ExcelSheet();
    ExcelSheet(const ExcelSheet&) = delete;
    ExcelSheet& operator=(const ExcelSheet&) = delete;

    const QString& name() const { return _name; }
    // Rows written so far, the header row included.
    int rowCount() const { return _rows; }

    // Appends one row; `formats` (optional) gives per column a cell format, null for the default.
    void appendRow(const QList<ExcelCell>& cells, const std::vector<lxw_format*>& formats = {});
    void setColumnAutoWidth(int column);

    // Header cells: bold on "FFE0E0E0". Data cells of the right-aligned column (an amount in
    // it keeps its Rand format).
    lxw_format* headerFormat() const { return _header; }
    lxw_format* rightAlignedFormat() const { return _rightAligned; }

    // Encodes the workbook as xlsx bytes. The sheet cannot be written to afterwards.
    QByteArray encode();

private:
    void writeCell(int row, int column, const ExcelCell& cell, lxw_format* format);
    void noteWidth(int column, qsizetype chars);

    QString _name;
    QTemporaryDir _tmp;
    QString _path;
    QByteArray _tmpDirName; // libxlsxwriter keeps the pointer
    lxw_workbook* _workbook = nullptr;
    lxw_worksheet* _sheet = nullptr;
    lxw_format* _header = nullptr;
    lxw_format* _rightAligned = nullptr;
    lxw_format* _amount = nullptr;
    lxw_format* _amountRightAligned = nullptr;
    int _rows = 0;
    std::vector<bool> _autoWidth;
    std::vector<qsizetype> _widest;
};

// Workbook set-up, header rows and the save-and-open step of the spreadsheet exports.
class ExcelHelper {
public:
    // A new workbook holding one sheet of that name and no other ("Sheet1" never exists).
    static std::unique_ptr<ExcelSheet> initializeSpreadSheet(const QString& sheetName);

    static QList<ExcelCell> donorsHeader();
    static QList<ExcelCell> donorReceiptsHeader();
    static QList<ExcelCell> globalReceiptsHeader();

    // Writes the workbook to the documents folder as `fileName` + ".xlsx", replacing a file of
    // that name. Yields the written path.
    static QCoro::Task<QString> saveExcelSheet(std::unique_ptr<ExcelSheet> sheet, QString fileName);
};
