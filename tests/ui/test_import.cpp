// The Import screen with real widgets against the real dms-server: a donors CSV and a receipts
// workbook read, mapped, checked and previewed (faulty cells marked with their messages, the
// counts, the mapping changed by the user), the faulty rows saved and read back, the good rows
// imported, a second import adding nothing, and a batch the service refuses leaving nothing
// written.
#include "classes/providers/provider_client.h"
#include "classes/providers/provider_donor.h"
#include "classes/providers/provider_receipt.h"
#include "csv_reader.h"
#include "dms_server_fixture.h"
#include "main_providers.h"
#include "screens/import/import_screen.h"
#include "task_wait.h"
#include "ui_test_helpers.h"
#include "widgets/dialogs.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTableView>
#include <QTemporaryDir>

#include <xlsxwriter.h>

namespace {

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        return {};
    }
    return path;
}

// Receipts for donors 1 and 2 in a workbook, dates stored as Excel stores them; the headings in
// another order than the export's and a sheet before the data that holds notes.
QString writeReceiptsWorkbook(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("receipts.xlsx"));
    lxw_workbook* book = workbook_new(path.toUtf8().constData());
    lxw_worksheet* notes = workbook_add_worksheet(book, "Notes");
    worksheet_write_string(notes, 0, 0, "Exported from the old system", nullptr);
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Receipts");
    lxw_format* dateFormat = workbook_add_format(book);
    format_set_num_format(dateFormat, "dd/mm/yyyy");
    const char* headings[] = {"Amount", "Date", "Receipt No.", "Donor Number", "Description"};
    for (int c = 0; c < 5; ++c) {
        worksheet_write_string(sheet, 0, c, headings[c], nullptr);
    }
    for (int r = 1; r <= 4; ++r) {
        worksheet_write_string(sheet, r, 0, r == 4 ? "R 0,00" : "R 1 000,50", nullptr);
        lxw_datetime when{2024, 3, r, 0, 0, 0};
        worksheet_write_datetime(sheet, r, 1, &when, dateFormat);
        worksheet_write_number(sheet, r, 2, 100 + r, nullptr);
        worksheet_write_number(sheet, r, 3, r % 2 + 1, nullptr);
        worksheet_write_string(sheet, r, 4, "Collection", nullptr);
    }
    workbook_close(book);
    return path;
}

QString valueOf(QWidget* root, const char* name)
{
    auto* label = root->findChild<QLabel*>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
}

} // namespace

class TestImport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void donorsFromCsv();
    void receiptsFromWorkbook();
    void refusedBatchWritesNothing();

private:
    DmsServerFixture _server;
    QTemporaryDir _dir;
    QString _hash;
};

void TestImport::initTestCase()
{
    const QString error = _server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(_server.addClient("import@example.org", "secret1"), QString());
    _server.pointApplicationHere();
    QVERIFY(test_support::await(Providers::client().login("import@example.org", "secret1")));
    _hash = *Providers::client().client()->clientIdHash;
}

void TestImport::donorsFromCsv()
{
    // Semicolons, a byte order mark, headings in another order and by other names, a row of a
    // person without a surname, a company, and an empty trailing row.
    const QString path = writeFile(_dir, "donors.csv",
                                   "\xEF\xBB\xBF"
                                   "Surname;Name;Donor Nr;Category;Trading Name;Language;E-mail;Shoe size\r\n"
                                   "Botha;Anna;1;Natural Person;;English;anna@example.org;5\r\n"
                                   "Ren\xC3\xA9;Jean;2;individual;;afrikaans;;6\r\n"
                                   ";Piet;3;Natural Person;;English;;7\r\n"
                                   ";;4;Company;Karoo Farms;English;;\r\n"
                                   ";;;;;;;\r\n");
    QVERIFY(!path.isEmpty());
    auto window = openWindowAt("/ImportScreen");
    auto* screen = window->findChild<ImportScreen*>();
    QVERIFY(screen);
    test_support::await(screen->openFile(path));
    QCOMPARE(valueOf(screen, "import_detected_label"), QStringLiteral("CSV, UTF-8, separated by semicolons"));
    QCOMPARE(valueOf(screen, "import_counts_label"),
             QStringLiteral("3 good, 1 faulty, 0 already in the register (skipped)"));
    auto* importButton = screen->findChild<QPushButton*>("import_button");
    QCOMPARE(importButton->text(), QStringLiteral("Import the 3 good rows"));
    QVERIFY(importButton->isEnabled());

    // The preview marks the faulty cell with its message and names it in the last column.
    auto* table = screen->findChild<QTableView*>("import_preview_table");
    QAbstractItemModel* model = table->model();
    QCOMPARE(model->rowCount(), 4);
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Surname"));
    QCOMPARE(model->index(2, 0).data().toInt(), 4); // the file's row 4
    QCOMPARE(model->index(2, 1).data(Qt::ToolTipRole).toString(), QStringLiteral("Required"));
    QVERIFY(model->index(2, 1).data(Qt::BackgroundRole).isValid());
    QVERIFY(!model->index(2, 2).data(Qt::BackgroundRole).isValid());
    QCOMPARE(model->index(2, model->columnCount() - 1).data().toString(), QStringLiteral("Last Name: Required"));
    QCOMPARE(model->index(1, 1).data().toString(), QString::fromUtf8("René"));

    // The mapping as matched, and changed: with no donor number column every row is faulty.
    auto* numberBox = screen->findChild<QComboBox*>("import_mapping_dropdown_2");
    QVERIFY(numberBox);
    QCOMPARE(numberBox->accessibleName(), QStringLiteral("Donor Nr"));
    QCOMPARE(numberBox->currentData().toString(), QStringLiteral("donorNumber"));
    QCOMPARE(screen->findChild<QComboBox*>("import_mapping_dropdown_7")->currentText(), QStringLiteral("(ignored)"));
    // The rows are checked again on a worker; the counts follow.
    numberBox->setCurrentIndex(0);
    QTRY_COMPARE(valueOf(screen, "import_counts_label"),
                 QStringLiteral("0 good, 4 faulty, 0 already in the register (skipped). No column is mapped to Donor "
                                "Number: choose one above."));
    QVERIFY(!importButton->isEnabled());
    numberBox->setCurrentIndex(numberBox->findData(QStringLiteral("donorNumber")));
    QTRY_COMPARE(valueOf(screen, "import_counts_label"),
                 QStringLiteral("3 good, 1 faulty, 0 already in the register (skipped)"));
    QCOMPARE(screen->preview()->good, 3);

    // The faulty rows saved as CSV read back with their message.
    const QString faultyPath = _dir.filePath("faulty.csv");
    QVERIFY(screen->saveFaultyRows(faultyPath));
    QFile faulty(faultyPath);
    QVERIFY(faulty.open(QIODevice::ReadOnly));
    const ImportTable back = CsvReader::read(faulty.readAll());
    QCOMPARE(back.headings.last(), QStringLiteral("Message"));
    QCOMPARE(back.rows,
             (QList<QStringList>{{"", "Piet", "3", "Natural Person", "", "English", "", "7", "Last Name: Required"}}));

    // Imported: three added, and the preview now finds them in the register.
    Dialogs::Seam::clear();
    Dialogs::Seam::answerNext(true);
    test_support::await(screen->importGoodRows(), 30000);
    QCOMPARE(Dialogs::Seam::shown().last().title, QStringLiteral("Success"));
    QCOMPARE(Dialogs::Seam::shown().last().text,
             QStringLiteral("3 rows added, 0 skipped because they were in the register already."));
    QCOMPARE(valueOf(screen, "import_counts_label"),
             QStringLiteral("0 good, 1 faulty, 3 already in the register (skipped)"));
    QVERIFY(!importButton->isEnabled());
    QCOMPARE(Providers::donor().donors().size(), 3);

    // The same file again adds nothing.
    test_support::await(screen->openFile(path));
    QCOMPARE(screen->preview()->good, 0);
    QCOMPARE(screen->preview()->existing, 3);
    test_support::await(Providers::donor().refreshDonors(_hash));
    QCOMPARE(Providers::donor().donors().size(), 3);
}

void TestImport::receiptsFromWorkbook()
{
    const QString path = writeReceiptsWorkbook(_dir);
    auto window = openWindowAt("/ImportScreen");
    auto* screen = window->findChild<ImportScreen*>();
    screen->findChild<QComboBox*>("import_kind_dropdown")->setCurrentIndex(1);
    test_support::await(screen->openFile(path));
    // The first sheet holds notes only: no receipt columns.
    QCOMPARE(valueOf(screen, "import_detected_label"), QStringLiteral("Excel workbook, sheet \"Notes\""));
    QCOMPARE(screen->preview()->missingColumns, (QStringList{"Donor Number", "Receipt Number", "Date", "Amount"}));
    auto* sheets = screen->findChild<QComboBox*>("import_sheet_dropdown");
    QVERIFY(sheets->isVisible());
    sheets->setCurrentIndex(1);
    QCOMPARE(valueOf(screen, "import_detected_label"), QStringLiteral("Excel workbook, sheet \"Receipts\""));
    QTRY_COMPARE(valueOf(screen, "import_counts_label"),
                 QStringLiteral("3 good, 1 faulty, 0 already in the register (skipped)"));
    QVERIFY(screen->preview()->rows[3].problems.first().startsWith(QStringLiteral("Amount: \"R 0,00\" is no amount")));
    QCOMPARE(screen->preview()->rows[0].receipt.receiptDate.date(), QDate(2024, 3, 1));

    screen->findChild<QCheckBox*>("import_mark_issued_check_box")->setChecked(true);
    Dialogs::Seam::clear();
    Dialogs::Seam::answerNext(true);
    test_support::await(screen->importGoodRows(), 30000);
    QCOMPARE(Dialogs::Seam::shown().last().text,
             QStringLiteral("3 rows added, 0 skipped because they were in the register already."));
    QVERIFY(test_support::await(Providers::receipt().getAllReceiptsForClient(_hash)));
    const QList<KVReceipt> stored = Providers::receipt().clientReceipts();
    QCOMPARE(stored.size(), 3);
    QCOMPARE(stored.first().receiptAmount.cents(), 100050);
    QCOMPARE(screen->preview()->existing, 3);
}

void TestImport::refusedBatchWritesNothing()
{
    // Between the preview and the import donor 1 gets another number: the service refuses the
    // batch whose first row names donor 1, and writes none of it.
    const QString path = writeFile(_dir, "more.csv",
                                   "Donor Number,Receipt Number,Date,Amount\n"
                                   "2,201,2024-04-01,50\n"
                                   "1,202,2024-04-01,60\n");
    auto window = openWindowAt("/ImportScreen");
    auto* screen = window->findChild<ImportScreen*>();
    screen->findChild<QComboBox*>("import_kind_dropdown")->setCurrentIndex(1);
    test_support::await(screen->openFile(path));
    QCOMPARE(screen->preview()->good, 2);
    const KVDonorRedacted one = *Providers::donor().donorWithNumber(1, std::nullopt);
    KVDonor changed = test_support::await(Providers::donor().getSpecificDonor(_hash, one.donorId));
    changed.donorNumber = 99;
    QVERIFY(test_support::await(Providers::donor().updateDonor(_hash, changed)));

    Dialogs::Seam::clear();
    Dialogs::Seam::answerNext(true);
    test_support::await(screen->importGoodRows(), 30000);
    const Dialogs::ShownDialog shown = Dialogs::Seam::shown().last();
    QCOMPARE(shown.title, QStringLiteral("Error"));
    QVERIFY2(shown.text.startsWith(QStringLiteral("The service refused row 3: No donor has the number 1. Nothing of "
                                                  "its batch was written; 0 rows added")),
             qPrintable(shown.text));
    QVERIFY(test_support::await(Providers::receipt().getAllReceiptsForClient(_hash)));
    QCOMPARE(Providers::receipt().clientReceipts().size(), 3);
    // Checked again against the register, the row is faulty now.
    QCOMPARE(screen->preview()->faulty, 1);
}

QTEST_MAIN(TestImport)
#include "test_import.moc"
