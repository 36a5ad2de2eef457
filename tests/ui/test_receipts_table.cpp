// The donor's receipts table on the detail screen against the real dms-server: the rows and
// the tax years of the annual certificate drop-down, the four documents behind the modal
// spinner (read back with pdftotext), their failures, a client without a logo, a desktop
// without a PDF viewer, delete with its dialogs, add and edit through the receipt form, the
// workbook (read back with openpyxl), the accessibility of the row actions, and failed
// requests keeping the rows.
#include "classes/display_formats.h"
#include "classes/providers/provider_client.h"
#include "classes/providers/provider_donor.h"
#include "classes/providers/provider_receipt.h"
#include "client_fixture.h"
#include "constants_network.h"
#include "core/nv_network.h"
#include "dms_server_fixture.h"
#include "donor_seed.h"
#include "main_providers.h"
#include "nv_helper.h"
#include "pdf/helper/pdf_helper.h"
#include "screens/donors/donor_detail_screen.h"
#include "screens/donors/widgets/receipts_table.h"
#include "screens/receipts/receipt_edit_screen.h"
#include "scripted_http_server.h"
#include "task_wait.h"
#include "theme/theme.h"
#include "ui_test_helpers.h"
#include "widgets/dialogs.h"
#include "widgets/file_opener.h"
#include "widgets/floating_message.h"
#include "widgets/loading_spinner.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

using donor_seed::Seed;

namespace {

// The signed-in client's id hash. The optional is dereferenced, so it is only valid after a
// successful login.
QString hash()
{
    return *Providers::client().client()->clientIdHash;
}

// If the program has not finished within 60 s, or exits with a code other than 0, the result is
// "failed: " followed by its error output. Callers' contains() checks then fail and print that
// text.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("failed: ") + QString::fromUtf8(process.readAllStandardError());
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A natural person with a name (what a certificate needs), with or without a telephone.
KVDonor addDonor(qint64 number, const QString& last, bool withTelephone = true)
{
    // The number is the donor's number, which appears in certificate file names, e.g. donor 2
    // gives "18A-2-…".
    KVDonor d = donor_seed::toDonor(Seed{number, DonorCategory::naturalPerson, "Ann", last, ""});
    d.donorTitle = QStringLiteral("Ms");
    d.donorInitials = QStringLiteral("A.");
    d.donorIDNumber = QStringLiteral("8001015009087");
    d.donorTradingName = QString(); // present and empty: a natural person
    // Without the flag the telephone field stays absent rather than empty.
    if (withTelephone)
        d.donorTelephoneNumber = QStringLiteral("021 555 0101");
    // Returns the donor as the service stored it, with its donorId.
    return test_support::await(Providers::donor().addDonor(hash(), d));
}

// Builds a receipt from a MySQL-style date and an amount in cents, and returns the stored copy.
// The result is dereferenced, so a failed add is not caught here.
KVReceipt addReceipt(qint64 donorId, qint64 number, const QString& date, qint64 cents, const QString& description = {})
{
    KVReceipt r;
    r.donorId = donorId;
    r.receiptNumber = number;
    r.receiptDate = NVHelper::dateTimeFromMySQLDateTime(date);
    r.receiptAmount = Money::fromCents(cents);
    // An empty description leaves the field absent instead of storing an empty string.
    if (!description.isEmpty())
        r.receiptDescription = description;
    return *test_support::await(Providers::receipt().addReceipt(hash(), r));
}

// The table's cells as shown, row by row.
QList<QStringList> shownRows(ReceiptsTable* table)
{
    // Reads the four label columns 0 to 3 (number, date, description, amount) of each row; the
    // fifth header column, over the actions, has no cell label. Rows come in the order shown, so
    // tests sort them before comparing.
    QList<QStringList> rows;
    for (int i = 0; i < table->rowCount(); ++i) {
        QStringList row;
        for (int c = 0; c < 4; ++c)
            row << table->findChild<QLabel*>(QStringLiteral("receipt_cell_%1_%2").arg(i).arg(c))->text();
        rows << row;
    }
    return rows;
}

// The action button `name` of the row that shows receipt `number`.
template <typename T> T* action(ReceiptsTable* table, qint64 number, const char* name)
{
    // Matched by the text of the number cell, not by row index. The result is null when no row
    // shows the number or the row lacks a child of type T with that name.
    for (int i = 0; i < table->rowCount(); ++i) {
        auto* cell = table->findChild<QLabel*>(QStringLiteral("receipt_cell_%1_0").arg(i));
        if (cell && cell->text() == QString::number(number))
            return table->findChild<QWidget*>(QStringLiteral("receipt_actions_%1").arg(i))->findChild<T*>(name);
    }
    return nullptr;
}

QStringList comboItems(QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// Every accessible object below `face`, by name and role.
void collectAccessible(QAccessibleInterface* face, QList<QPair<QString, QAccessible::Role>>& found, int depth = 0)
{
    if (!face || depth > 40)
        return;
    found.append({face->text(QAccessible::Name), face->role()});
    for (int i = 0; i < face->childCount(); ++i)
        collectAccessible(face->child(i), found, depth + 1);
}

} // namespace

// The slots run in their declared order, not the order of the definitions below. Later tests rely
// on earlier ones: the form's suggested number 4 holds because receipt 50 is deleted before it,
// and the check of 3 client receipts runs before the other tests add more.
class TestReceiptsTable : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void donorWithoutReceipts();
    void rowsAndTaxYears();
    void annualCertificateWithoutLogo();
    void documentsOpenWithLogoAndTheSpinnerLeavesTheScreen();
    void documentFailures();
    void deleteAsksAndReports();
    void deleteRefusedByTheService();
    void addAndEditThroughTheForm();
    void exportsTheDonorsReceipts();
    void rowActionsAreNamedAndReachable();
    void longListsMakeOnlyTheRowsInView();
    void closingWhileTheReceiptsLoad();
    void oddAmountsAreShownAndMarked();
    void giftsInKindSaySo();
    void failedRequestsKeepTheRows(); // stops the service: last

private:
    ReceiptsTable* openTable(std::unique_ptr<KVPLEODonor>& window, const KVDonor& donor);
    // Each DonorDetailScreen the tests open loads the receipts from this server, until
    // failedRequestsKeepTheRows stops it.
    DmsServerFixture _server;
    QTemporaryDir _docs;
    // Donor 1, with no receipts at first.
    KVDonor _empty;
    // Donor 2, with receipts 1 and 2 either side of the tax-year boundary.
    KVDonor _giver;
    // Donor 3, without a telephone number, with receipt 3.
    KVDonor _noPhone;
};

void TestReceiptsTable::initTestCase()
{
    const QString error = _server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(_server.addClient("table@example.org", "secret1"), QString());
    _server.pointApplicationHere();
    QVERIFY(test_support::await(Providers::client().login("table@example.org", "secret1")));
    _empty = addDonor(1, "Empty");
    _giver = addDonor(2, "Giver");
    _noPhone = addDonor(3, "Nophone", false);
    // 28 February and 1 March 2025 fall into different tax years. 25050 cents shows as "R 250.50".
    addReceipt(*_giver.donorId, 1, "2025-02-28 00:00:00", 10000, "February gift");
    addReceipt(*_giver.donorId, 2, "2025-03-01 00:00:00", 25050);
    // 700 cents, dated in the 2024/2025 tax year.
    addReceipt(*_noPhone.donorId, 3, "2024-05-05 00:00:00", 700);
    PDFHelper::setDocumentsFolderOverride(_docs.path());
    FileOpener::setRecording(true);
}

// Before each test the queued dialog answers, the recorded opened paths and the floating messages
// are cleared, so counts start at zero.
void TestReceiptsTable::init()
{
    Dialogs::Seam::clear();
    FileOpener::clearOpenedPaths();
    FloatingMessage::clearMessages();
}

ReceiptsTable* TestReceiptsTable::openTable(std::unique_ptr<KVPLEODonor>& window, const KVDonor& donor)
{
    // Replacing the unique_ptr destroys the window left in it by an earlier call.
    window = std::make_unique<KVPLEODonor>();
    window->resize(1250, 700);
    window->show();
    // Makes this the active window, as the keyboard focus checks (Tab order) need.
    window->activateWindow();
    // A screen below that asks nothing of the service.
    window->startAt("/LoginScreen");
    auto pushed = window->navigator()->push("/DonorDetailScreen", QVariant::fromValue(donor));
    auto* detail = qobject_cast<DonorDetailScreen*>(window->navigator()->currentPage());
    if (!detail)
        return nullptr;
    ReceiptsTable* table = detail->receiptsTable();
    // A table that has already loaded has emitted refreshed before the spy existed, so waiting
    // happens only when it has not.
    if (!table->isLoaded()) {
        QSignalSpy refreshed(table, &ReceiptsTable::refreshed);
        if (!refreshed.wait(10000))
            return nullptr;
    }
    return table;
}

// An older database may hold amounts of 0 and below: the list still shows every receipt, and
// marks those for repair (in the text a screen reader reads too).
void TestReceiptsTable::oddAmountsAreShownAndMarked()
{
    const KVDonor old = addDonor(41, "Oldbooks");
    // Both receipts are added with 100 cents and then rewritten directly in the database, without
    // going through the service.
    const KVReceipt zero = addReceipt(*old.donorId, 401, "2024-06-01 00:00:00", 100);
    const KVReceipt negative = addReceipt(*old.donorId, 402, "2024-06-02 00:00:00", 100);
    addReceipt(*old.donorId, 403, "2024-06-03 00:00:00", 12345);
    {
        // The direct connection is named "odd" and closed inside the block. removeDatabase is
        // called after the QSqlDatabase copy has gone out of scope, because Qt warns when a
        // connection still in use is removed.
        QSqlDatabase db = servertest::openDirect(_server.databaseUrl(), QStringLiteral("odd"));
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("UPDATE receipts SET amount_cents = 0 WHERE id = %1").arg(*zero.receiptId)));
        QVERIFY(
            q.exec(QStringLiteral("UPDATE receipts SET amount_cents = -550 WHERE id = %1").arg(*negative.receiptId)));
        QVERIFY(q.exec(QStringLiteral("UPDATE clients SET data_version = data_version + 1")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("odd"));

    std::unique_ptr<KVPLEODonor> window;
    ReceiptsTable* table = openTable(window, old);
    QVERIFY(table);
    QList<QStringList> rows = shownRows(table);
    // Sorting by string puts "401", "402" and "403" in order.
    std::sort(rows.begin(), rows.end());
    const QString mark = QStringLiteral(" (check amount)");
    QCOMPARE(rows,
             (QList<QStringList>{{"401", "2024/06/01", "", DisplayFormats::amountTable(Money()) + mark},
                                 {"402", "2024/06/02", "", DisplayFormats::amountTable(Money::fromCents(-550)) + mark},
                                 {"403", "2024/06/03", "", "R 123.45"}}));
    // For every row the accessible name equals the text shown, mark included, and a tooltip is
    // present exactly on the cells that carry the mark.
    for (int i = 0; i < table->rowCount(); ++i) {
        auto* amount = table->findChild<QLabel*>(QStringLiteral("receipt_cell_%1_3").arg(i));
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(amount);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), amount->text());
        QCOMPARE(amount->toolTip().isEmpty(), !amount->text().endsWith(mark));
    }
}

void TestReceiptsTable::donorWithoutReceipts()
{
    std::unique_ptr<KVPLEODonor> window;
    // _empty has no receipts yet; deleteAsksAndReports adds one to it later.
    ReceiptsTable* table = openTable(window, _empty);
    QVERIFY(table && table->isLoaded());
    QCOMPARE(table->rowCount(), 0);
    QStringList headers;
    // Five headers, all visible even with no rows; the last one, over the actions column, is
    // blank.
    for (int c = 0; c < 5; ++c) {
        auto* header = table->findChild<QLabel*>(QStringLiteral("receipt_header_%1").arg(c));
        QVERIFY(header->isVisible());
        headers << header->text();
    }
    QCOMPARE(headers, (QStringList{"Receipt No.", "Date", "Description", "Amount", ""}));
    // With no receipts there are no tax years, so only the placeholder item is left.
    QCOMPARE(comboItems(table->annualCertificates()), QStringList{"Annual Tax Certificates"});
    QCOMPARE(findIn<QPushButton>(table, "add_new_receipt_button")->text(), QString("Add new receipt"));
    QCOMPARE(findIn<QPushButton>(table, "export_receipts_button")->text(), QString("Export to Excel"));
    // The store's client list was loaded too: the form's suggestion comes from it.
    QCOMPARE(Providers::receipt().clientReceipts().size(), 3);
}

void TestReceiptsTable::rowsAndTaxYears()
{
    std::unique_ptr<KVPLEODonor> window;
    // _giver holds receipts 1 and 2 from initTestCase.
    ReceiptsTable* table = openTable(window, _giver);
    QVERIFY(table);
    QList<QStringList> rows = shownRows(table);
    std::sort(rows.begin(), rows.end());
    QCOMPARE(rows, (QList<QStringList>{{"1", "2025/02/28", "February gift", "R 100.00"},
                                       {"2", "2025/03/01", "", "R 250.50"}}));
    // The amount cell of the first row is right-aligned.
    QVERIFY(table->findChild<QLabel*>("receipt_cell_0_3")->alignment() & Qt::AlignRight);
    // 28 February and 1 March fall into two tax years, newest first.
    QCOMPARE(comboItems(table->annualCertificates()),
             (QStringList{"Annual Tax Certificates", "2025 / 2026", "2024 / 2025"}));
    // An item's data is the year its tax year begins: 2024 for "2024 / 2025".
    QCOMPARE(table->annualCertificates()->itemData(2).toInt(), 2024);
    QCOMPARE(table->annualCertificates()->currentIndex(), 0);
    // Tax year 2024 runs up to the end of February 2025, so only receipt 1 (28 February) is in it.
    const QList<KVReceipt> of2024 = ReceiptsTable::receiptsOfTaxYear(Providers::receipt().donorReceipts(), 2024);
    QCOMPARE(of2024.size(), 1);
    QCOMPARE(of2024[0].receiptNumber, qint64(1));
}

void TestReceiptsTable::annualCertificateWithoutLogo()
{
    std::unique_ptr<KVPLEODonor> window;
    ReceiptsTable* table = openTable(window, _giver);
    QVERIFY(table);
    QComboBox* years = table->annualCertificates();
    QSignalSpy finished(table, &ReceiptsTable::actionFinished);
    // The first item does nothing.
    Q_EMIT years->activated(0);
    QVERIFY(!LoadingSpinner::isShownOver(table));
    // A short wait gives any queued work the chance to start before checking that nothing
    // happened.
    QTest::qWait(50);
    QCOMPARE(finished.count(), 0);
    // No document was written.
    QVERIFY(QDir(_docs.path()).entryList(QDir::Files).isEmpty());

    QList<QStringList> routes;
    // The table is the context object, so the lambda is disconnected when the table goes. Each
    // change appends the whole route stack.
    connect(window->navigator(), &Navigator::routesChanged, table,
            [&] { routes << window->navigator()->routeNames(); });
    Dialogs::Seam::answerNext(true); // "No logo found"
    // Item 2 is "2024 / 2025", which holds receipt 1 only.
    years->setCurrentIndex(2);
    Q_EMIT years->activated(2);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    // The spinner was a route over the screen, and its one pop left the screen.
    QCOMPARE(routes, (QList<QStringList>{{"/LoginScreen", "/DonorDetailScreen", "/LoadingSpinner"},
                                         {"/LoginScreen", "/DonorDetailScreen"}}));
    // The only dialog is the logo notice, with no success dialog after it.
    QCOMPARE(Dialogs::Seam::shown().size(), 1);
    QCOMPARE(Dialogs::Seam::shown()[0].title, QString("No logo found"));
    QCOMPARE(Dialogs::Seam::shown()[0].text,
             QString("No logo has been uploaded yet. Please ensure to upload your logo to view PDF's."));
    // Without a logo the file is written but not opened.
    QVERIFY(FileOpener::openedPaths().isEmpty());
    // Saved all the same, with the first receipt only.
    const QString file = _docs.filePath("18A-2-Ms A. Giver-2024-2025.pdf");
    QVERIFY2(QFileInfo::exists(file), qPrintable(QDir(_docs.path()).entryList().join(", ")));
    const QString text = run("pdftotext", {"-layout", file, "-"});
    // Receipt 1's R 100.00 is on it and receipt 2's R 250.50 is not.
    QVERIFY2(text.contains("100.00") && !text.contains("250.50"), qPrintable(text));
    QVERIFY2(text.contains("2024") && text.contains("2025"), qPrintable(text));

    // Choosing "Annual Tax Certificates" again after a year does nothing.
    years->setCurrentIndex(0);
    Q_EMIT years->activated(0);
    QTest::qWait(50);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(Dialogs::Seam::shown().size(), 1);
}

void TestReceiptsTable::documentsOpenWithLogoAndTheSpinnerLeavesTheScreen()
{
    QTemporaryDir images;
    // A small solid image is enough as a logo.
    QImage logo(40, 20, QImage::Format_RGB32);
    logo.fill(Qt::darkGreen);
    QVERIFY(logo.save(images.filePath("logo.png")));
    QVERIFY(test_support::await(Providers::client().uploadClientLogo(images.filePath("logo.png"))));
    // The local client record is reloaded so it knows the uploaded logo's file name, which the
    // next line checks.
    QVERIFY(
        test_support::await(Providers::client().refreshClientData(hash(), *Providers::client().client()->clientId)));
    QVERIFY(Providers::client().client()->logoFileName.value_or(QString()).size() > 0);

    std::unique_ptr<KVPLEODonor> window;
    ReceiptsTable* table = openTable(window, _giver);
    QVERIFY(table);
    QSignalSpy finished(table, &ReceiptsTable::actionFinished);
    // The English receipt's name is the receipt number, the donor's name and the receipt date as
    // yyyyMMdd. The same path is reused in the viewer check at the end.
    const QString receiptFile = _docs.filePath("1-Ms A. Giver-20250228.pdf");
    struct Case {
        const char* button;
        QString file;
        QString expectedText;
    };
    // Each document under a name of its own: none replaces another.
    const QList<Case> cases{{"receipt_english_button", receiptFile, "Receipt"},
                            {"receipt_afrikaans_button", _docs.filePath("1-Ms A. Giver-20250228-af.pdf"), "Kwitansie"},
                            {"tax_certificate_button", _docs.filePath("18A-2-Ms A. Giver-2024-2025-1.pdf"), "18A"}};
    QList<QStringList> routes;
    connect(window->navigator(), &Navigator::routesChanged, table,
            [&] { routes << window->navigator()->routeNames(); });
    for (const Case& c : cases) {
        // Reset for every case, so each one checks only its own opened file and route changes.
        FileOpener::clearOpenedPaths();
        routes.clear();
        auto* button = action<QPushButton>(table, 1, c.button);
        QVERIFY2(button, c.button);
        // The count is kept per case, because the spy accumulates across the loop.
        const int before = int(finished.count());
        button->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), before + 1, 30000);
        // Each document pushes the spinner over the screen and pops it once, leaving the detail
        // screen on top.
        QCOMPARE(routes, (QList<QStringList>{{"/LoginScreen", "/DonorDetailScreen", "/LoadingSpinner"},
                                             {"/LoginScreen", "/DonorDetailScreen"}}));
        QVERIFY(table->isVisible());
        QCOMPARE(FileOpener::openedPaths(), QStringList{c.file});
        const QString text = run("pdftotext", {"-layout", c.file, "-"});
        QVERIFY2(text.contains(c.expectedText), qPrintable(text));
        // Every document is for receipt 1, so each shows its R 100.00.
        QVERIFY2(text.contains("100.00"), qPrintable(text));
    }
    // With a logo there is no notice and no other dialog.
    QVERIFY(Dialogs::Seam::shown().isEmpty());

    // The offscreen desktop has no application for PDF files: the user is told where the file is.
    FileOpener::setRecording(false);
    // Answers the dialog saying the file could not be opened.
    Dialogs::Seam::answerNext(true);
    const int before = int(finished.count());
    action<QPushButton>(table, 1, "receipt_english_button")->click();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), before + 1, 30000);
    // Recording is turned back on before the checks, so a failing QCOMPARE cannot leave it off for
    // the tests that follow.
    FileOpener::setRecording(true);
    QCOMPARE(Dialogs::Seam::shown().size(), 1);
    QCOMPARE(Dialogs::Seam::shown()[0].title, QString("Could not open the file"));
    QCOMPARE(Dialogs::Seam::shown()[0].text,
             "No application on this computer could open the file. It was saved as:\n" + receiptFile);
    // The file was saved even though no application opened it.
    QVERIFY(QFileInfo::exists(receiptFile));
}

void TestReceiptsTable::documentFailures()
{
    {
        // No telephone and no mobile number: absent counts as empty, the certificate is made.
        std::unique_ptr<KVPLEODonor> window;
        ReceiptsTable* table = openTable(window, _noPhone);
        QVERIFY(table);
        QSignalSpy finished(table, &ReceiptsTable::actionFinished);
        Dialogs::Seam::answerNext(true); // "No logo found", when the client has none yet
        // Receipt 3 belongs to donor 3, which has no telephone.
        action<QPushButton>(table, 3, "tax_certificate_button")->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        // Donor 3, the 2024/2025 tax year (the receipt is dated 5 May 2024) and receipt 3.
        const QString file = _docs.filePath("18A-3-Ms A. Nophone-2024-2025-3.pdf");
        QVERIFY2(QFileInfo::exists(file), qPrintable(QDir(_docs.path()).entryList().join(", ")));
        // The label is printed even though no number follows it.
        QVERIFY(run("pdftotext", {"-layout", file, "-"}).contains("CONTACT NUMBER:"));
        // Another dialog may appear (the logo notice), but none titled "Error".
        for (const auto& shown : Dialogs::Seam::shown())
            QVERIFY2(shown.title != QString("Error"), qPrintable(shown.text));
    }
    Dialogs::Seam::clear();
    {
        // A company without a trading name: the dialog says which donor and what to fill in.
        KVDonor company = _noPhone;
        // The change is saved on the server and the table is opened with this copy, so the
        // certificate is built for a company that has no trading name.
        company.donorCategory = DonorCategory::company;
        company.donorTradingName = std::nullopt;
        QVERIFY(test_support::await(Providers::donor().updateDonor(hash(), company)));
        std::unique_ptr<KVPLEODonor> window;
        ReceiptsTable* table = openTable(window, company);
        QVERIFY(table);
        QSignalSpy finished(table, &ReceiptsTable::actionFinished);
        Dialogs::Seam::answerNext(true);
        action<QPushButton>(table, 3, "tax_certificate_button")->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        // The spinner is gone again after the failure.
        QCOMPARE(window->navigator()->routeNames(), (QStringList{"/LoginScreen", "/DonorDetailScreen"}));
        QCOMPARE(Dialogs::Seam::shown().size(), 1);
        QCOMPARE(Dialogs::Seam::shown()[0].title, QString("Error"));
        QCOMPARE(
            Dialogs::Seam::shown()[0].text,
            QString::fromUtf8("Donor 3 (Company): the trading name is empty \u2014 add it in the donor's details"));
        QCOMPARE(Dialogs::Seam::shown()[0].buttons, QStringList{"Ok"});
        // The row stays after the failed certificate.
        QCOMPARE(table->rowCount(), 1);
        // Donor 3 is restored on the server, so later tests see a natural person again.
        QVERIFY(test_support::await(Providers::donor().updateDonor(hash(), _noPhone)));
    }
    FileOpener::clearOpenedPaths();
    Dialogs::Seam::clear();
    {
        // A documents folder that cannot be written.
        QTemporaryDir blocked;
        // A plain file is placed where the documents folder should be, so nothing can be written
        // under that path.
        QFile file(blocked.filePath("not-a-folder"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        PDFHelper::setDocumentsFolderOverride(blocked.filePath("not-a-folder"));
        std::unique_ptr<KVPLEODonor> window;
        ReceiptsTable* table = openTable(window, _giver);
        QVERIFY(table);
        QSignalSpy finished(table, &ReceiptsTable::actionFinished);
        // Both languages fail in the same way, with one dialog each.
        for (const char* button : {"receipt_english_button", "receipt_afrikaans_button"}) {
            Dialogs::Seam::clear();
            Dialogs::Seam::answerNext(true);
            const int before = int(finished.count());
            action<QPushButton>(table, 2, button)->click();
            QTRY_COMPARE_WITH_TIMEOUT(finished.count(), before + 1, 30000);
            QCOMPARE(window->navigator()->routeNames(), (QStringList{"/LoginScreen", "/DonorDetailScreen"}));
            QCOMPARE(Dialogs::Seam::shown().size(), 1);
            QCOMPARE(Dialogs::Seam::shown()[0].title, QString("Error"));
            QCOMPARE(Dialogs::Seam::shown()[0].text, QString("Failed to generate the receipt. Please try again."));
        }
        // The real documents folder is restored before the checks, so a failed check does not
        // leave the blocked path set for later tests.
        PDFHelper::setDocumentsFolderOverride(_docs.path());
        QVERIFY(FileOpener::openedPaths().isEmpty());
    }
}

void TestReceiptsTable::deleteAsksAndReports()
{
    // Receipt 50 goes to _empty, which has no other receipt, so the table has exactly one row.
    const KVReceipt doomed = addReceipt(*_empty.donorId, 50, "2024-09-09 00:00:00", 1234);
    std::unique_ptr<KVPLEODonor> window;
    ReceiptsTable* table = openTable(window, _empty);
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 1);
    QSignalSpy finished(table, &ReceiptsTable::actionFinished);

    // Answering No leaves the receipt, and no further dialog follows.
    Dialogs::Seam::answerNext(false);
    action<QToolButton>(table, 50, "receipt_delete_button")->click();
    QVERIFY(finished.wait(10000));
    QCOMPARE(Dialogs::Seam::shown().size(), 1);
    QCOMPARE(Dialogs::Seam::shown()[0].title, QString("Delete receipt?"));
    QCOMPARE(Dialogs::Seam::shown()[0].text,
             QString("Are you sure you want to delete this receipt?\n\nThis action cannot be undone."));
    QCOMPARE(Dialogs::Seam::shown()[0].buttons, (QStringList{"No", "Yes"}));
    QCOMPARE(table->rowCount(), 1);

    Dialogs::Seam::clear();
    // Two answers: Yes to the question, then the success dialog.
    Dialogs::Seam::answerNext(true);
    Dialogs::Seam::answerNext(true);
    QSignalSpy refreshed(table, &ReceiptsTable::refreshed);
    action<QToolButton>(table, 50, "receipt_delete_button")->click();
    QVERIFY(finished.wait(10000));
    QCOMPARE(Dialogs::Seam::shown().size(), 2);
    QCOMPARE(Dialogs::Seam::shown()[1].title, QString("Success"));
    QCOMPARE(Dialogs::Seam::shown()[1].text, QString("Successfully deleted the receipt."));
    // Exactly one reload after the delete, and the row is gone.
    QCOMPARE(refreshed.count(), 1);
    QCOMPARE(table->rowCount(), 0);
    // The receipt is gone from the store's list for the whole client too.
    for (const KVReceipt& r : Providers::receipt().clientReceipts())
        QVERIFY(r.receiptId != doomed.receiptId);
}

void TestReceiptsTable::deleteRefusedByTheService()
{
    // The real service answers "SUCCESS" or an error status; a refusal in between comes from
    // the scripted server, which also serves the refresh that follows it.
    const KVClient client = *Providers::client().client();
    // One receipt, number 9, for _giver, with an amount of 5.5 in rands.
    const QByteArray list = R"([{"receiptId":9,"receiptIdHash":"h9","donorId":)" + QByteArray::number(*_giver.donorId) +
                            R"(,"receiptNumber":9,"receiptDate":"2024-01-02 00:00:00","receiptAmount":5.5,)"
                            R"("receiptDescription":null}])";
    {
        // The real service's settings and client come back at the end of this block.
        test_support::ScopedScriptedBackend scripted;
        // Signs in as a client record that the scripted server answers for.
        QVERIFY(test_support::signInAs(test_support::clientRecord()));
        std::unique_ptr<KVPLEODonor> window = std::make_unique<KVPLEODonor>();
        window->show();
        // One answer for each of the table's two loading requests.
        scripted.enqueueJson(list);
        scripted.enqueueJson(list);
        window->startAt("/LoginScreen");
        // The table is created directly as a child of the current page, without the detail screen.
        auto* table = new ReceiptsTable(_giver, window->navigator()->currentPage());
        table->show();
        QSignalSpy refreshed(table, &ReceiptsTable::refreshed);
        QVERIFY(refreshed.wait(10000));
        QCOMPARE(table->rowCount(), 1);
        // The delete is answered with "FAILED", then two lists are queued for the refresh that
        // follows.
        scripted.enqueueText("FAILED");
        scripted.enqueueJson(list);
        scripted.enqueueJson(list);
        // Yes to the question, then the error dialog.
        Dialogs::Seam::answerNext(true);
        Dialogs::Seam::answerNext(true);
        QSignalSpy finished(table, &ReceiptsTable::actionFinished);
        action<QToolButton>(table, 9, "receipt_delete_button")->click();
        QVERIFY(finished.wait(10000));
        QCOMPARE(Dialogs::Seam::shown().size(), 2);
        QCOMPARE(Dialogs::Seam::shown()[1].title, QString("Error"));
        QCOMPARE(Dialogs::Seam::shown()[1].text, QString("Failed to deleted the receipt. Please try again."));
        QCOMPARE(Dialogs::Seam::shown()[1].buttons, QStringList{"Ok"});
        // Refreshed after the dialog.
        QCOMPARE(refreshed.count(), 2);
        QCOMPARE(table->rowCount(), 1);
        // After the two loading requests, the third request (index 2) is the delete.
        QVERIFY(scripted.requests()[2].target.endsWith("receipts/delete_receipt.php"));
    }
    // After the scripted block, signing in again to the real service brings back the same client.
    QVERIFY(test_support::await(Providers::client().login("table@example.org", "secret1")));
    QCOMPARE(Providers::client().client()->clientId, client.clientId);
}

void TestReceiptsTable::addAndEditThroughTheForm()
{
    std::unique_ptr<KVPLEODonor> window;
    ReceiptsTable* table = openTable(window, _empty);
    QVERIFY(table);
    // _empty's only receipt, 50, was deleted in deleteAsksAndReports, so this is 0.
    const int before = table->rowCount();
    findIn<QPushButton>(table, "add_new_receipt_button")->click();
    QCOMPARE(window->navigator()->routeNames(),
             (QStringList{"/LoginScreen", "/DonorDetailScreen", "/ReceiptEditScreen"}));
    auto* form = qobject_cast<ReceiptEditScreen*>(window->navigator()->currentPage());
    QVERIFY(form && form->isAddMode());
    // Above every receipt of the client (3 so far).
    QTRY_COMPARE(findIn<QLineEdit>(form, "receipt_number_text_form_field")->text(), QString("4"));
    // Clicking the date field opens the picker dialog.
    QTest::mouseClick(findIn<QLineEdit>(form, "receipt_date_text_form_field"), Qt::LeftButton);
    QDialog* picker = nullptr;
    // The last visible picker is taken; hidden ones left over from earlier clicks are ignored.
    for (QDialog* d : window->findChildren<QDialog*>("date_picker_dialog"))
        if (d->isVisible())
            picker = d;
    QVERIFY(picker);
    picker->findChild<QPushButton*>("date_picker_ok")->click(); // today
    QTRY_COMPARE(findIn<QLineEdit>(form, "receipt_date_text_form_field")->text(),
                 DisplayFormats::dateTable(QDate::currentDate()));
    // Typed with the currency prefix and a decimal comma, it is shown afterwards as "R 75.25".
    QTest::keyClicks(findIn<QLineEdit>(form, "receipt_amount_text_form_field"), "R 75,25");
    QSignalSpy refreshed(table, &ReceiptsTable::refreshed);
    // Answers the success dialog that saving shows.
    Dialogs::Seam::answerNext(true);
    findIn<QPushButton>(form, "save_elevated_button")->click();
    QVERIFY(refreshed.wait(10000));
    QCOMPARE(window->navigator()->routeNames(), (QStringList{"/LoginScreen", "/DonorDetailScreen"}));
    QCOMPARE(table->rowCount(), before + 1);
    // value(0) gives an empty entry if no dialog was shown, so the comparison fails instead of
    // crashing.
    QCOMPARE(Dialogs::Seam::shown().value(0).text, QString("Successfully added a new donor receipt."));
    QVERIFY(
        shownRows(table).contains(QStringList{"4", DisplayFormats::dateTable(QDate::currentDate()), "", "R 75.25"}));

    // The edit button opens the form on that receipt; leaving it refreshes the table.
    action<QToolButton>(table, 4, "receipt_edit_button")->click();
    form = qobject_cast<ReceiptEditScreen*>(window->navigator()->currentPage());
    QVERIFY(form && !form->isAddMode());
    QCOMPARE(findIn<QLineEdit>(form, "receipt_amount_text_form_field")->text(), QString("75.25"));
    // Leaving the form with Cancel saves nothing, yet the table is still reloaded.
    findIn<QPushButton>(form, "cancel_elevated_button")->click();
    QVERIFY(refreshed.wait(10000));
    QCOMPARE(window->navigator()->routeNames(), (QStringList{"/LoginScreen", "/DonorDetailScreen"}));
}

void TestReceiptsTable::exportsTheDonorsReceipts()
{
    std::unique_ptr<KVPLEODonor> window;
    ReceiptsTable* table = openTable(window, _giver);
    QVERIFY(table);
    QSignalSpy finished(table, &ReceiptsTable::actionFinished);
    findIn<QPushButton>(table, "export_receipts_button")->click();
    // The export may finish inside click(), so the count is checked before waiting for up to 30 s.
    QVERIFY(finished.count() > 0 || finished.wait(30000));
    QCOMPARE(window->navigator()->routeNames(), (QStringList{"/LoginScreen", "/DonorDetailScreen"}));
    // The workbook is written to the documents folder as Receipts.xlsx and opened from there.
    const QString workbook = _docs.filePath("Receipts.xlsx");
    QCOMPARE(FileOpener::openedPaths(), QStringList{workbook});
    // From row 2 on (row 1 holds the headings), the script prints the number, the date, the repr
    // of the amount, the amount cell's data type and its number format, one line per row.
    QStringList rows = run("/usr/bin/python3", {"-c",
                                                "import sys, openpyxl\n"
                                                "for r in openpyxl.load_workbook(sys.argv[1]).active.iter_rows("
                                                "min_row=2): print(r[0].value, r[1].value, repr(r[3].value), "
                                                "r[3].data_type, r[3].number_format)\n",
                                                workbook})
                           .split('\n', Qt::SkipEmptyParts);
    // Sorting puts receipt 1's line before receipt 2's.
    rows.sort();
    // The amounts are numbers (they can be summed), shown in Rand.
    QCOMPARE(rows, (QStringList{"1 2025/02/28 100 n \"R \"#,##0.00;\"R -\"#,##0.00",
                                "2 2025/03/01 250.5 n \"R \"#,##0.00;\"R -\"#,##0.00"}));
    QVERIFY(Dialogs::Seam::shown().isEmpty());
}

// A gift in kind says so and what was given, before the receipt's own description.
void TestReceiptsTable::giftsInKindSaySo()
{
    const KVDonor giver = addDonor(43, "Kind");
    // Two in-kind receipts, one with a description and one without.
    for (const auto& [number, description] : QList<QPair<qint64, QString>>{{1, "Winter drive"}, {2, ""}}) {
        KVReceipt r;
        r.donorId = *giver.donorId;
        r.receiptNumber = number;
        // The receipt number doubles as the day: 1 and 2 June 2025.
        r.receiptDate = NVHelper::dateTimeFromMySQLDateTime(QStringLiteral("2025-06-0%1 00:00:00").arg(number));
        // 250000 cents is R 2,500.00.
        r.receiptAmount = Money::fromCents(250000);
        if (!description.isEmpty())
            r.receiptDescription = description;
        r.donationKind = QStringLiteral("inKind");
        r.inKindDescription = QStringLiteral("40 blankets");
        r.valuationBasis = QStringLiteral("Invoice");
        QVERIFY(test_support::await(Providers::receipt().addReceipt(hash(), r)));
    }
    // A cash receipt with a description, for comparison.
    addReceipt(*giver.donorId, 3, "2025-06-03 00:00:00", 100, "Cash gift");
    std::unique_ptr<KVPLEODonor> window;
    ReceiptsTable* table = openTable(window, giver);
    QVERIFY(table);
    QList<QStringList> rows = shownRows(table);
    std::sort(rows.begin(), rows.end());
    // The in-kind text and the description are joined with " · "; without a description only the
    // in-kind text is shown, and a cash receipt shows its description alone.
    QCOMPARE(rows, (QList<QStringList>{{"1", "2025/06/01", "In kind: 40 blankets · Winter drive", "R 2,500.00"},
                                       {"2", "2025/06/02", "In kind: 40 blankets", "R 2,500.00"},
                                       {"3", "2025/06/03", "Cash gift", "R 1.00"}}));
}

void TestReceiptsTable::rowActionsAreNamedAndReachable()
{
    // Two receipts no document was made for yet (drafts: edited and deleted, not cancelled).
    const KVDonor drafts = addDonor(42, "Drafts");
    addReceipt(*drafts.donorId, 1, "2025-02-28 00:00:00", 10000);
    addReceipt(*drafts.donorId, 2, "2025-03-01 00:00:00", 25050);
    std::unique_ptr<KVPLEODonor> window;
    ReceiptsTable* table = openTable(window, drafts);
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 2);
    // Each action's object name, mapped to the accessible name a screen reader announces.
    const QMap<QString, QString> names{{"receipt_english_button", "Receipt (Eng)"},
                                       {"receipt_afrikaans_button", "Receipt (Afr)"},
                                       {"receipt_edit_button", "Edit receipt"},
                                       {"tax_certificate_button", "Generate Tax Certificate"},
                                       {"receipt_delete_button", "Delete receipt"},
                                       // The donor has an e-mail address.
                                       {"email_receipt_button", "E-mail receipt"},
                                       {"email_certificate_button", "E-mail certificate"}};
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        // The row of receipt 1; every listed action must be present and visible there.
        QWidget* button = action<QWidget>(table, 1, qPrintable(it.key()));
        QVERIFY2(button && button->isVisible(), qPrintable(it.key()));
        QCOMPARE(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name), it.value());
    }
    QCOMPARE(QAccessible::queryAccessibleInterface(table->annualCertificates())->text(QAccessible::Name),
             QString("Annual Tax Certificates"));
    // Every action of every row is on the accessibility tree of the window.
    QList<QPair<QString, QAccessible::Role>> found;
    collectAccessible(QAccessible::queryAccessibleInterface(window.get()), found);
    for (const QString& name : names)
        QCOMPARE(found.count({name, QAccessible::Button}), 2);
    // The keyboard reaches them in visual order: the top line, then each row's actions.
    findIn<QPushButton>(table, "add_new_receipt_button")->setFocus();
    QStringList order;
    // Eight Tab stops: the focused widget's name is recorded before each Tab.
    for (int i = 0; i < 8; ++i) {
        order << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // After the three controls of the top line, focus moves into the first row's actions.
    QCOMPARE(order, (QStringList{"add_new_receipt_button", "export_receipts_button", "annual_tax_certificates_dropdown",
                                 "receipt_english_button", "receipt_afrikaans_button", "receipt_edit_button",
                                 "tax_certificate_button", "receipt_delete_button"}));
}

void TestReceiptsTable::longListsMakeOnlyTheRowsInView()
{
    const KVDonor many = addDonor(40, "Many");
    // 80 receipts numbered 1000 to 1079, at 100 × (i + 1) cents each.
    for (int i = 0; i < 80; ++i)
        addReceipt(*many.donorId, 1000 + i, QStringLiteral("2023-%1-01 00:00:00").arg(i % 12 + 1, 2, 10, QChar('0')),
                   100 * (i + 1));
    std::unique_ptr<KVPLEODonor> window;
    ReceiptsTable* table = openTable(window, many);
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 80);
    // Only rows that have been made exist as receipt_row_i widgets, so this lists the rows
    // currently made.
    const auto madeRows = [&] {
        QList<int> made;
        for (int i = 0; i < table->rowCount(); ++i)
            if (table->findChild<QWidget*>(QStringLiteral("receipt_row_%1").arg(i)))
                made << i;
        return made;
    };
    QList<int> made = madeRows();
    // A window 700 px high makes more than 5 and fewer than 40 of the 80 rows.
    QVERIFY2(made.size() > 5 && made.size() < 40, qPrintable(QString::number(made.size())));
    // At the top, the first row made is row 0.
    QCOMPARE(made.first(), 0);

    // Tab from the last made row's last button reaches the next row, which comes into view.
    const int edge = made.last();
    QWidget* edgeActions = table->findChild<QWidget*>(QStringLiteral("receipt_actions_%1").arg(edge));
    auto* remove = edgeActions->findChild<QToolButton*>("receipt_delete_button");
    remove->setFocus();
    QTest::keyClick(remove, Qt::Key_Tab);
    // "History" follows "Delete receipt"; the donor has an e-mail address, so the row's e-mail
    // actions, below, come last.
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("receipt_history_button"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("email_receipt_button"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("email_certificate_button"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* focused = QApplication::focusWidget();
    QVERIFY(focused);
    QCOMPARE(focused->objectName(), QString("receipt_english_button"));
    // The button sits in the next row's actions, which were not there before the Tab.
    QCOMPARE(focused->parentWidget()->objectName(), QString("receipt_actions_%1").arg(edge + 1));
    // Rows are made ahead of focus, so the row after that one appears as well.
    QTRY_VERIFY(madeRows().contains(edge + 2));
    // A non-empty visible region means the focused button was scrolled into view.
    QVERIFY(focused->visibleRegion().isEmpty() == false);

    // Scrolled to the end, the last row is made with its values; the first ones are gone.
    auto* scroll = findIn<QScrollArea>(table, "receipts_scroll_area");
    // Scrolling to the maximum makes the last rows and drops the first ones.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    made = madeRows();
    QVERIFY(made.contains(79));
    QVERIFY(!made.contains(0));
    const QString lastNumber = table->findChild<QLabel*>("receipt_cell_79_0")->text();
    // Row 79 shows the last receipt of the store's donor list, so the rows follow that list's
    // order.
    QCOMPARE(lastNumber, QString::number(Providers::receipt().donorReceipts().last().receiptNumber));
}

// The window closes while the table waits between its two requests; the reply that still
// arrives must not touch the table. Freed memory is scribbled over in these tests
// (MALLOC_PERTURB_), so a table read after its deletion crashes here.
void TestReceiptsTable::closingWhileTheReceiptsLoad()
{
    auto window = std::make_unique<KVPLEODonor>();
    window->show();
    window->startAt("/LoginScreen");
    // This spy is connected before the lambda below, so by the time the lambda runs, the spy has
    // already counted the same emission.
    QSignalSpy storeChanged(&Providers::receipt(), &ReceiptProvider::changed);
    // Pushing the detail screen starts the table's loading.
    auto pushed = window->navigator()->push("/DonorDetailScreen", QVariant::fromValue(_giver));
    QVERIFY(qobject_cast<DonorDetailScreen*>(window->navigator()->currentPage()));
    // The client's list has just arrived; the table is about to ask for the donor's.
    int changesAtClose = -1;
    QObject listening; // ends the connection with this test
    connect(&Providers::receipt(), &ReceiptProvider::changed, &listening, [&] {
        // At the first change in which the client's list is present, the count is recorded and the
        // window destroyed. The null check on window makes this happen only once.
        if (window && !Providers::receipt().clientReceipts().isEmpty()) {
            changesAtClose = int(storeChanged.count());
            window.reset();
        }
    });
    QTRY_VERIFY_WITH_TIMEOUT(!window, 10000);
    // The donor's list still arrives and is taken by the store.
    QTRY_COMPARE_WITH_TIMEOUT(int(storeChanged.count()), changesAtClose + 1, 10000);
    // After a short wait no further change has come.
    QTest::qWait(50);
    QCOMPARE(int(storeChanged.count()), changesAtClose + 1);
    QVERIFY(!Providers::receipt().donorReceipts().isEmpty());
    // Every receipt in the store's donor list belongs to _giver.
    for (const KVReceipt& receipt : Providers::receipt().donorReceipts())
        QCOMPARE(receipt.donorId, _giver.donorId);
}

void TestReceiptsTable::failedRequestsKeepTheRows()
{
    std::unique_ptr<KVPLEODonor> window;
    ReceiptsTable* table = openTable(window, _giver);
    QVERIFY(table);
    const QList<QStringList> rows = shownRows(table);
    QCOMPARE(rows.size(), 2);
    // The service stays down until the test program ends, which is why this test is declared last.
    _server.stop();
    QSignalSpy refreshed(table, &ReceiptsTable::refreshed);
    // The detail screen's "Refresh" reloads the table as well as the donor.
    findIn<QToolButton>(window->navigator()->currentPage(), "refresh_icon_button")->click();
    QVERIFY(refreshed.wait(10000));
    // The refreshed signal carries false when the load failed.
    QCOMPARE(refreshed.first().at(0).toBool(), false);
    // The failure is reported as a floating message, and the rows from before stay on screen.
    QCOMPARE(FloatingMessage::lastMessage(), RequestFailure::transportText);
    QCOMPARE(shownRows(table), rows);

    FloatingMessage::clearMessages();
    QSignalSpy finished(table, &ReceiptsTable::actionFinished);
    // Yes to the question; the delete request then fails for lack of a service.
    Dialogs::Seam::answerNext(true);
    action<QToolButton>(table, 2, "receipt_delete_button")->click();
    QVERIFY(finished.wait(10000));
    QCOMPARE(Dialogs::Seam::shown().size(), 1); // the question only
    QCOMPARE(FloatingMessage::lastMessage(), RequestFailure::transportText);
    // The failed delete leaves every row in place.
    QCOMPARE(shownRows(table), rows);
}

// A main function of its own, instead of QTEST_MAIN, so the theme is applied to the application
// before any window is built.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Theme::apply(app);
    TestReceiptsTable test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_receipts_table.moc"
