// The CSV and xlsx readers on awkward files: byte order marks, semicolons and tabs, quoted line
// breaks, Windows-1252, empty trailing rows, workbooks with shared and inline strings, dates
// stored as serial numbers, a chosen sheet, and files that are no workbook at all.
#include "csv_reader.h"
#include "xlsx_reader.h"

#include <QTemporaryDir>
#include <QTest>

#include <xlsxwriter.h>

using Rows = QList<QStringList>;

// The tests read CSV from bytes in memory, and workbooks written to a temporary file by
// libxlsxwriter and then loaded as bytes.
class TestImportReaders : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void csvFiles_data();
    void csvFiles();
    void csvEmptyFileIsRefused();
    void workbooks_data();
    void workbooks();
    void workbookSheetIsChosen();
    void brokenWorkbooksAreRefused_data();
    void brokenWorkbooksAreRefused();
};

void TestImportReaders::csvFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QStringList>("headings");
    QTest::addColumn<Rows>("rows");

    // The byte order mark is dropped from the first heading, and CRLF line ends split rows like
    // LF.
    QTest::newRow("UTF-8 with BOM, comma")
        << QByteArray("\xEF\xBB\xBFNumber,Surname\r\n1,Botha\r\n2,Nel\r\n") << "UTF-8"
        << "comma" << QStringList{"Number", "Surname"} << Rows{{"1", "Botha"}, {"2", "Nel"}};
    // The heading line holds semicolons and no commas, so the semicolon separates. The amount's
    // comma stays inside its cell.
    QTest::newRow("semicolons with decimal commas")
        << QByteArray("Donor;Amount\n7;1 500,50\n") << "UTF-8"
        << "semicolon" << QStringList{"Donor", "Amount"} << Rows{{"7", "1 500,50"}};
    QTest::newRow("tabs") << QByteArray("A\tB\n1\t2") << "UTF-8"
                          << "tab" << QStringList{"A", "B"} << Rows{{"1", "2"}};
    QTest::newRow("quoted line breaks, separators and quotes")
        << QByteArray("Name,Address\n\"Smit, J\",\"1 Long St\nCape Town\"\n\"Say \"\"hi\"\"\",x\n") << "UTF-8"
        << "comma" << QStringList{"Name", "Address"} << Rows{{"Smit, J", "1 Long St\nCape Town"}, {"Say \"hi\"", "x"}};
    // These bytes are not valid UTF-8. Read as Windows-1252, 0xE9 is é and 0x80 is the euro sign.
    QTest::newRow("Windows-1252 e acute and euro")
        << QByteArray("Name;Note\nRen\xE9;\x80 5\n") << "Windows-1252"
        << "semicolon" << QStringList{"Name", "Note"} << Rows{{QString::fromUtf8("René"), QString::fromUtf8("€ 5")}};
    QTest::newRow("UTF-8 e acute") << QByteArray("Name\nRen\xC3\xA9\n") << "UTF-8"
                                   << "comma" << QStringList{"Name"} << Rows{{QString::fromUtf8("René")}};
    // Rows of empty cells and blank lines are dropped. ";" is kept as a cell because the comma is
    // the separator here.
    QTest::newRow("empty trailing rows and blank lines") << QByteArray("A,B\n1,2\n,\n\n;\r\n,,\n") << "UTF-8"
                                                         << "comma" << QStringList{"A", "B"} << Rows{{"1", "2"}, {";"}};
    // Separators inside quotes are not counted, so the comma wins over the three quoted
    // semicolons.
    QTest::newRow("separator inside quoted heading not counted")
        << QByteArray("\"a;b;c\",d\n1,2\n") << "UTF-8"
        << "comma" << QStringList{"a;b;c", "d"} << Rows{{"1", "2"}};
    // The file ends right after an empty quoted field, which must still give an empty last cell.
    QTest::newRow("last field quoted and empty without line break")
        << QByteArray("A,B\n1,\"\"") << "UTF-8"
        << "comma" << QStringList{"A", "B"} << Rows{{"1", ""}};
}

void TestImportReaders::csvFiles()
{
    QFETCH(QByteArray, bytes);
    const ImportTable table = CsvReader::read(bytes);
    QTEST(table.encoding, "encoding");
    QTEST(table.separator, "separator");
    QTEST(table.headings, "headings");
    QTEST(table.rows, "rows");
}

void TestImportReaders::csvEmptyFileIsRefused()
{
    // An empty file, a bare byte order mark, and separators with whitespace only each throw
    // ImportFileError.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("\xEF\xBB\xBF"), QByteArray("\n,\n \t\n")}) {
        QVERIFY_THROWS_EXCEPTION(ImportFileError, CsvReader::read(bytes));
    }
}

namespace {

// With constant_memory set, libxlsxwriter writes strings inline in the sheet instead of into the
// shared strings table.
enum class Strings { shared, inlined };

// A workbook written by libxlsxwriter: a first sheet "Donors" with the rows, a date in C2
// stored as Excel stores dates (a serial number with a date format), two empty rows after the
// data that carry formatting only, and a second sheet "Other".
QByteArray writeWorkbook(Strings strings)
{
    // The directory is removed when it goes out of scope, so the file is read into bytes before
    // returning.
    QTemporaryDir dir;
    const QByteArray path = (dir.path() + QStringLiteral("/book.xlsx")).toUtf8();
    lxw_workbook_options options{};
    options.constant_memory = strings == Strings::inlined ? LXW_TRUE : LXW_FALSE;
    lxw_workbook* book = workbook_new_opt(path.constData(), &options);
    lxw_worksheet* donors = workbook_add_worksheet(book, "Donors");
    lxw_worksheet* other = workbook_add_worksheet(book, "Other");
    lxw_format* dateFormat = workbook_add_format(book);
    format_set_num_format(dateFormat, "yyyy-mm-dd");
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);
    // The cells are written out of column order, and the headings are expected by position:
    // Surname, Amount, Birth Date.
    worksheet_write_string(donors, 0, 0, "Surname", nullptr);
    worksheet_write_string(donors, 0, 2, "Birth Date", nullptr);
    worksheet_write_string(donors, 0, 1, "Amount", nullptr);
    worksheet_write_string(donors, 1, 0, "Ren\xC3\xA9", nullptr);
    worksheet_write_number(donors, 1, 1, 1500.5, nullptr);
    lxw_datetime when{1980, 3, 1, 0, 0, 0};
    worksheet_write_datetime(donors, 1, 2, &when, dateFormat);
    // The boolean is expected back as "TRUE".
    worksheet_write_boolean(donors, 2, 0, 1, nullptr);
    worksheet_write_number(donors, 2, 2, 8003015000082.0, nullptr);
    // These blank cells carry a format only and must yield no rows.
    worksheet_write_blank(donors, 3, 0, bold);
    worksheet_write_blank(donors, 4, 1, bold);
    worksheet_write_string(other, 0, 0, "Receipt No.", nullptr);
    worksheet_write_number(other, 1, 0, 42, nullptr);
    // workbook_close writes the file to disk.
    workbook_close(book);
    QFile f(QString::fromUtf8(path));
    // Empty bytes here make workbooks fail its non-empty check.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

void TestImportReaders::workbooks_data()
{
    QTest::addColumn<int>("strings");
    QTest::newRow("shared strings") << int(Strings::shared);
    QTest::newRow("inline strings") << int(Strings::inlined);
}

void TestImportReaders::workbooks()
{
    QFETCH(int, strings);
    const QByteArray bytes = writeWorkbook(Strings(strings));
    QVERIFY(!bytes.isEmpty());
    QCOMPARE(XlsxReader::sheetNames(bytes), (QStringList{"Donors", "Other"}));
    // Without a sheet index the first sheet, "Donors", is read.
    const ImportTable table = XlsxReader::read(bytes);
    QCOMPARE(table.sheet, QStringLiteral("Donors"));
    QCOMPARE(table.headings, (QStringList{"Surname", "Amount", "Birth Date"}));
    // 1 March 1980 is serial 29281; an ID number written as a number keeps its digits; the
    // rows of formatting only are no rows.
    QCOMPARE(table.rows, (Rows{{QString::fromUtf8("René"), "1500.5", "29281"}, {"TRUE", "", "8003015000082"}}));
}

void TestImportReaders::workbookSheetIsChosen()
{
    const QByteArray bytes = writeWorkbook(Strings::shared);
    // Sheet indexes start at 0, but the error message numbers sheets from 1, so index 2 is "sheet
    // number 3".
    const ImportTable table = XlsxReader::read(bytes, 1);
    QCOMPARE(table.sheet, QStringLiteral("Other"));
    QCOMPARE(table.headings, QStringList{"Receipt No."});
    QCOMPARE(table.rows, Rows{{"42"}});
    try {
        XlsxReader::read(bytes, 2);
        QFAIL("a third sheet was read");
    } catch (const ImportFileError& e) {
        QCOMPARE(e.text, QStringLiteral("The workbook has no sheet number 3. Choose one of its sheets."));
    }
}

void TestImportReaders::brokenWorkbooksAreRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray good = writeWorkbook(Strings::shared);
    // The sheet's part renamed in the archive's directory: the workbook points at nothing.
    QByteArray missingSheet = good;
    missingSheet.replace("xl/worksheets/sheet1.xml", "xl/worksheets/sheetX.xml");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("a CSV file named .xlsx") << QByteArray("Name,Amount\nA,1\n");
    // Half of a zip archive lacks the central directory at its end.
    QTest::newRow("cut in half") << good.left(good.size() / 2);
    QTest::newRow("sheet missing") << missingSheet;
}

void TestImportReaders::brokenWorkbooksAreRefused()
{
    QFETCH(QByteArray, bytes);
    try {
        XlsxReader::read(bytes);
        QFAIL("a broken workbook was read");
    } catch (const ImportFileError& e) {
        // Any failure passes if its message mentions xlsx or a sheet, and the message is shown
        // when the check fails.
        QVERIFY2(e.text.contains(QStringLiteral("xlsx")) || e.text.contains(QStringLiteral("sheet")),
                 qPrintable(e.text));
    }
}

QTEST_GUILESS_MAIN(TestImportReaders)
#include "test_import_readers.moc"
