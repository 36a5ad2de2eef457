// The drawer's receipts report panel and its two export entries, with real widgets (offscreen),
// the real stores filled over HTTP from a loopback server, the real PDF and xlsx writers.

#include "classes/providers/provider_client.h"
#include "classes/providers/provider_donor.h"
#include "classes/providers/provider_receipt.h"
#include "constants_network.h"
#include "main_providers.h"
#include "pdf/helper/pdf_helper.h"
#include "screens/main/widgets/drawer_export_actions.h"
#include "screens/main/widgets/receipts_report_panel.h"
#include "widgets/dialogs.h"
#include "widgets/file_opener.h"
#include "widgets/floating_message.h"

#include "client_fixture.h"
#include "scripted_http_server.h"
#include "task_wait.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The client record that signInAs receives. Only logoFileName varies: a quoted file name when
// withLogo is true and JSON null otherwise, and the null is what sends a saved report to the
// no-logo dialog.
QByteArray clientJson(bool withLogo)
{
    // The adjacent raw literals join into one before QByteArray is built, and the last one stops
    // just after the logoFileName key so the chosen value and the closing fields can be appended.
    return QByteArray(R"({"clientId":17,"clientIdHash":"h17","clientName":"Hope Trust","clientName_af":"Hoop",)"
                      R"("emailAddress":"a@b.org","password":"","telephone":"1","postalAddress":"PO Box 1",)"
                      R"("physicalAddress":"1 Road","fundNumber":null,"npoNumber":null,"ngoNumber":null,)"
                      R"("pboNumber":null,"incomeTaxNumber":null,"logoFileName":)") +
           (withLogo ? QByteArray(R"("logo.png")") : QByteArray("null")) + R"(,"enabled":true})";
}

// One donor object. %1 fills both donorId and the donorIdHash suffix, and %2 fills both
// donorNumber and the number in the email, so donorJson(1, 5, "Smith") is donor 5 whose workbook
// row shows that numbered email.
QByteArray donorJson(int id, int number, const char* last)
{
    // Each .arg call fills every occurrence of the lowest-numbered placeholder still left, so the
    // repeated %1 and %2 are filled together.
    return QStringLiteral(R"({"donorId":%1,"donorIdHash":"d%1","clientId":17,"donorNumber":%2,)"
                          R"("donorCategory":"naturalPerson","donorStatus":"active","donorTitle":"Ms",)"
                          R"("donorInitials":"A.","donorFirstName":"Ann","donorLastName":"%3",)"
                          R"("donorTradingName":null,"donorLanguage":"english","donorGender":"female",)"
                          R"("donorEmailAddress":"ann%2@example.org","donorBirthDate":null})")
        .arg(id)
        .arg(number)
        .arg(QString::fromLatin1(last))
        .toUtf8();
}

// One receipt object. Dates carry a time part, which the day-selection case uses. The amount goes
// through QString::arg(double), so 12.5 is written as 12.5 and 100 as 100, both plain JSON
// numbers. The null description becomes None in the workbook.
QByteArray receiptJson(int id, int donorId, int number, const char* date, double amount)
{
    return QStringLiteral(R"({"receiptId":%1,"receiptIdHash":"r%1","donorId":%2,"receiptNumber":%3,)"
                          R"("receiptDate":"%4","receiptAmount":%5,"receiptDescription":null})")
        .arg(id)
        .arg(donorId)
        .arg(number)
        .arg(QString::fromLatin1(date))
        .arg(amount)
        .toUtf8();
}

// Joins already-serialized objects into a JSON array. An empty list gives "[]", which the first
// case uses for a client with no receipts.
QByteArray array(const QList<QByteArray>& items)
{
    return "[" + items.join(",") + "]";
}

// openpyxl reads the workbook: sheet names, then the header and data rows.
QString readWorkbook(const QString& path)
{
    // Runs python3 with openpyxl on the workbook. It prints the sheet names and then each row of
    // the active sheet as a Python list, so the expected strings use Python repr: empty cells are
    // None and numbers are unquoted.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, openpyxl\n"
                                 "b = openpyxl.load_workbook(sys.argv[1])\n"
                                 "print(b.sheetnames)\n"
                                 "for r in b.active.iter_rows(values_only=True): print(list(r))\n"),
                  path});
    // On a timeout or a non-zero exit, returns the stderr text behind a fixed prefix, so a failing
    // QCOMPARE shows why instead of an empty string.
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        return QStringLiteral("python failed: ") + QString::fromUtf8(python.readAllStandardError());
    }
    // trimmed drops the final newline, so the expected strings end without one.
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
}

// The text of a saved PDF, read back with pdftotext.
QString pdfText(const QString& path)
{
    // -layout keeps each report row on one line, and "-" sends the text to stdout instead of a
    // file.
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    text.waitForFinished(30000);
    // simplified collapses runs of spaces and newlines into single spaces, so a row reads like
    // "2024/03/01 R 1.00" whatever the column widths are.
    return QString::fromUtf8(text.readAllStandardOutput()).simplified();
}

} // namespace

// The cases share one scripted server and one documents folder. initTestCase sets the overrides
// once, and init clears the per-case records, so each case counts dialogs, opened files and
// requests from zero.
class TestDrawerReports : public QObject {
    Q_OBJECT

private:
    // Created in initTestCase with this test object as its QObject parent. Each request takes the
    // next queued reply, so the order in which replies are enqueued matters.
    ScriptedHttpServer* _server = nullptr;
    // Handed to the PDF helper as the documents folder, so every report and workbook the cases
    // write lands here.
    QTemporaryDir _docs;

    // Fills the three stores as sign-in and the screens' refreshes would.
    void loadStores(bool withLogo, const QList<QByteArray>& donors, const QList<QByteArray>& receipts)
    {
        // Each reply is queued just before the request that should take it, so the donor list and
        // the receipt list cannot swap. The "h17" argument matches clientIdHash in clientJson.
        test_support::useBackend(_server->baseUrl());
        QVERIFY(test_support::signInAs(QString::fromUtf8(clientJson(withLogo))));
        _server->enqueueJson(array(donors));
        QVERIFY(test_support::await(Providers::donor().refreshDonors(QStringLiteral("h17"))));
        _server->enqueueJson(array(receipts));
        QVERIFY(test_support::await(Providers::receipt().getAllReceiptsForClient(QStringLiteral("h17"))));
    }

    // The requests that logged an export so far.
    qsizetype accessLogs() const
    {
        // Counts every request recorded since init cleared the server whose target ends with the
        // audit path.
        qsizetype n = 0;
        for (const ScriptedHttpServer::Request& r : _server->requests())
            n += r.target.endsWith("audit/record_access.php") ? 1 : 0;
        return n;
    }
    // Waits until `count` more exports are logged: a log request still on its way would take the
    // reply the next case queues.
    void settleAccessLog(qsizetype before, qsizetype count = 1)
    {
        // qWaitFor keeps the event loop running for up to 20 s. With before 3 and count 2, it
        // waits until 5 log requests have arrived.
        QVERIFY(QTest::qWaitFor([&] { return accessLogs() >= before + count; }, 20000));
    }

    // Finds a control by objectName anywhere under the panel. A missing name stops the whole run
    // with that name printed, rather than letting a null pointer crash a later line.
    template <typename T> static T* child(QWidget* panel, const char* name)
    {
        T* widget = panel->findChild<T*>(QString::fromLatin1(name));
        if (!widget) {
            qFatal("no control %s", name);
        }
        return widget;
    }

    // Opens the field's picker, picks `date` and presses OK (or Cancel when `date` is invalid).
    static void pick(QWidget* field, const QDate& date, QDate* shownLimitMin = nullptr, QDate* shownLimitMax = nullptr,
                     QDate* shownStart = nullptr)
    {
        // Clicking the read-only field opens the picker. QTRY_VERIFY polls because the dialog may
        // only appear after events are processed, and it is looked up under the field's window.
        QTest::mouseClick(field, Qt::LeftButton);
        QDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = field->window()->findChild<QDialog*>(QStringLiteral("date_picker_dialog"))) &&
                    dialog->isVisible());
        auto* calendar = dialog->findChild<QCalendarWidget*>(QStringLiteral("date_picker_calendar"));
        QVERIFY(calendar);
        // The three out-pointers are read only when the first one is given, so callers pass all
        // three or none.
        if (shownLimitMin) {
            *shownLimitMin = calendar->minimumDate();
            *shownLimitMax = calendar->maximumDate();
            *shownStart = calendar->selectedDate();
        }
        // A default-constructed QDate is invalid, and that is how callers ask for Cancel.
        if (date.isValid()) {
            calendar->setSelectedDate(date);
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("date_picker_ok")), Qt::LeftButton);
        } else {
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("date_picker_cancel")), Qt::LeftButton);
        }
        // Waits until no picker dialog remains under the window, so the next pick cannot find this
        // one.
        QTRY_VERIFY(!field->window()->findChild<QDialog*>(QStringLiteral("date_picker_dialog")));
    }

private Q_SLOTS:
    // Runs once for all cases. It fixes today at 2024-04-10, which the picker's maximum and the
    // expected results rely on, and a 40x20 image stands in as the logo. FileOpener records the
    // paths it is given, and the cases read them back through openedPaths.
    void initTestCase()
    {
        QVERIFY(_docs.isValid());
        _server = new ScriptedHttpServer(this);
        test_support::useBackend(_server->baseUrl());
        PDFHelper::setDocumentsFolderOverride(_docs.path());
        PDFHelper::setTodayOverride(QDate(2024, 4, 10));
        QImage logo(40, 20, QImage::Format_RGB32);
        logo.fill(Qt::darkBlue);
        PDFHelper::setLogoOverride(logo);
        FileOpener::setRecording(true);
    }

    // Clears the dialog seam, the opened paths, the floating messages and the server's record, so
    // counts such as accessLogs start at zero in each case.
    void init()
    {
        Dialogs::Seam::clear();
        FileOpener::clearOpenedPaths();
        FloatingMessage::clearMessages();
        _server->clear();
    }

    void cleanupTestCase() { test_support::useNoSettings(); }

    void panelFields_followTheRangeFlag()
    {
        loadStores(true, {donorJson(1, 1, "Smith")}, {});
        // The window owns the panel. It is shown because isVisible is false while any ancestor is
        // hidden, so the visibility checks depend on it.
        QWidget window;
        auto* panel = new ReceiptsReportPanel(&window);
        window.show();
        auto* range = child<QCheckBox>(panel, "receipts_report_range_check_box");
        auto* from = child<QLineEdit>(panel, "receipts_report_from_date_field");
        auto* to = child<QLineEdit>(panel, "receipts_report_to_date_field");
        QCOMPARE(range->text(), QStringLiteral("Select date range?"));
        QCOMPARE(child<QPushButton>(panel, "receipts_report_generate_button")->text(),
                 QStringLiteral("Generate report"));
        QVERIFY(from->isReadOnly());
        QVERIFY(!to->isVisible());
        QCOMPARE(child<QLabel>(panel, "receipts_report_from_date_label")->text(), QStringLiteral("Date"));

        // The picker runs from 1 January 1900 to today and starts on today when no date is set.
        QDate min, max, start;
        // The first pick also captures the calendar's limits and its starting date while no date
        // is set.
        pick(from, QDate(2024, 3, 1), &min, &max, &start);
        QCOMPARE(min, QDate(1900, 1, 1));
        QCOMPARE(max, QDate(2024, 4, 10));
        QCOMPARE(start, QDate(2024, 4, 10));
        // A picked date is shown in the field as yyyy/MM/dd.
        QCOMPARE(from->text(), QStringLiteral("2024/03/01"));
        // Closing without a pick changes nothing; the picker starts on the chosen date.
        pick(from, QDate(), &min, &max, &start);
        QCOMPARE(start, QDate(2024, 3, 1));
        QCOMPARE(from->text(), QStringLiteral("2024/03/01"));

        range->click();
        QVERIFY(to->isVisible());
        QCOMPARE(child<QLabel>(panel, "receipts_report_from_date_label")->text(), QStringLiteral("From Date"));
        QCOMPARE(child<QLabel>(panel, "receipts_report_to_date_label")->text(), QStringLiteral("To Date"));
        pick(to, QDate(2024, 3, 31));
        QCOMPARE(to->text(), QStringLiteral("2024/03/31"));
        // Turning the flag off clears the to date only.
        range->click();
        QVERIFY(!to->isVisible());
        QCOMPARE(panel->toDate(), std::nullopt);
        QCOMPARE(panel->fromDate(), std::optional<QDate>(QDate(2024, 3, 1)));
        // Turning the flag back on shows an empty to field, which proves the value was cleared and
        // not only hidden.
        range->click();
        QCOMPARE(to->text(), QString());
        // Collapsing the group resets everything.
        panel->reset();
        QVERIFY(!range->isChecked());
        QCOMPARE(from->text(), QString());
        QCOMPARE(panel->fromDate(), std::nullopt);
    }

    // The receipts sit at the edges of the dates asked for. The expectations show that a
    // single-day report takes both receipts of 31 March (11 and 12), while in range mode a receipt
    // on the to date counts only at 00:00:00 (11 but not 12), and 1 April is never taken.
    void processReceipts_selectsByDayOrRange()
    {
        loadStores(true, {donorJson(1, 1, "Smith")},
                   {receiptJson(1, 1, 10, "2024-03-01 10:00:00", 1), receiptJson(2, 1, 11, "2024-03-31 00:00:00", 2),
                    receiptJson(3, 1, 12, "2024-03-31 10:00:00", 3), receiptJson(4, 1, 13, "2024-04-01 00:00:00", 4)});
        // The receipt numbers a report lists, told apart in its rows by date and amount.
        const auto numbers = [this](const QDate& from, const std::optional<QDate>& to) {
            QWidget window;
            auto* panel = new ReceiptsReportPanel(&window);
            window.show();
            // The spy is attached before any click, so a save that happens during the click is
            // still caught.
            QSignalSpy saved(panel, &ReceiptsReportPanel::reportSaved);
            // In range mode the to date is picked first and the from date after it.
            if (to) {
                child<QCheckBox>(panel, "receipts_report_range_check_box")->click();
                pick(child<QLineEdit>(panel, "receipts_report_to_date_field"), *to);
            }
            pick(child<QLineEdit>(panel, "receipts_report_from_date_field"), from);
            // Taken just before the click, so settleAccessLog waits for this report's own log
            // request.
            const qsizetype logged = accessLogs();
            child<QPushButton>(panel, "receipts_report_generate_button")->click();
            QList<qint64> n;
            // The report may be saved before the click returns.
            if (saved.isEmpty() && !saved.wait(20000))
                return n;
            settleAccessLog(logged);
            // The first argument of reportSaved is the path of the saved PDF.
            const QString path = saved.first().at(0).toString();
            const QString content = pdfText(path);
            // The later cases expect an empty documents folder.
            QFile::remove(path);
            // Amounts 1 to 4 make each row string unique, even between the two receipts of 31
            // March.
            const QList<std::pair<qint64, QString>> rows{{10, "2024/03/01 R 1.00"},
                                                         {11, "2024/03/31 R 2.00"},
                                                         {12, "2024/03/31 R 3.00"},
                                                         {13, "2024/04/01 R 4.00"}};
            // The result follows the order of this list, not the order in the PDF, so the expected
            // lists are ascending.
            for (const auto& [number, row] : rows) {
                if (content.contains(row))
                    n << number;
            }
            return n;
        };
        QCOMPARE(numbers(QDate(2024, 3, 31), std::nullopt), (QList<qint64>{11, 12}));
        QCOMPARE(numbers(QDate(2024, 3, 1), QDate(2024, 3, 31)), (QList<qint64>{10, 11}));
        QCOMPARE(numbers(QDate(2024, 3, 31), QDate(2024, 3, 31)), (QList<qint64>{11}));
    }

    void generate_showsTheTwoDialogs()
    {
        loadStores(true, {donorJson(1, 1, "Smith")}, {receiptJson(1, 1, 10, "2024-03-05 00:00:00", 1)});
        QWidget window;
        auto* panel = new ReceiptsReportPanel(&window);
        window.show();
        auto* generate = child<QPushButton>(panel, "receipts_report_generate_button");

        // No date yet: nothing happens.
        generate->click();
        // Gives any queued dialog time to appear before the check that none was shown.
        QTest::qWait(50);
        QVERIFY(Dialogs::Seam::shown().isEmpty());

        child<QCheckBox>(panel, "receipts_report_range_check_box")->click();
        // A from date of 10 March and a to date of 9 March give the date-order error.
        pick(child<QLineEdit>(panel, "receipts_report_from_date_field"), QDate(2024, 3, 10));
        pick(child<QLineEdit>(panel, "receipts_report_to_date_field"), QDate(2024, 3, 9));
        // Queues the answer for the next dialog shown through the seam. The seam records each
        // dialog's title, text and buttons.
        Dialogs::Seam::answerNext(true);
        generate->click();
        QTRY_COMPARE(Dialogs::Seam::shown().size(), 1);
        QCOMPARE(Dialogs::Seam::shown().at(0).title, QStringLiteral("Error"));
        QCOMPARE(Dialogs::Seam::shown().at(0).text, QStringLiteral("The to date cannot be before the from date."));
        QCOMPARE(Dialogs::Seam::shown().at(0).buttons, QStringList{QStringLiteral("Ok")});

        // A range of 10 to 12 March is valid, but the only receipt is dated 5 March, so the "No
        // data" dialog follows.
        pick(child<QLineEdit>(panel, "receipts_report_to_date_field"), QDate(2024, 3, 12));
        Dialogs::Seam::answerNext(true);
        generate->click();
        QTRY_COMPARE(Dialogs::Seam::shown().size(), 2);
        QCOMPARE(Dialogs::Seam::shown().at(1).title, QStringLiteral("No data"));
        QCOMPARE(Dialogs::Seam::shown().at(1).text,
                 QStringLiteral("There are no receipts dated with the selected date(s)."));
        QTest::qWait(50);
        // Neither dialog path opens or writes a file.
        QVERIFY(FileOpener::openedPaths().isEmpty());
        QVERIFY(QDir(_docs.path()).entryList(QDir::Files).isEmpty());
    }

    void generate_savesAndOpensTheReport()
    {
        // Two receipts fall on 5 March, one at 15:30, and a third falls on 6 March. The single-day
        // report must take both 5 March receipts and drop the other.
        loadStores(true, {donorJson(1, 1, "Smith"), donorJson(2, 2, "Jones")},
                   {receiptJson(1, 1, 10, "2024-03-05 00:00:00", 100), receiptJson(2, 2, 11, "2024-03-05 15:30:00", 50),
                    receiptJson(3, 2, 12, "2024-03-06 00:00:00", 7)});
        QWidget window;
        auto* panel = new ReceiptsReportPanel(&window);
        window.show();
        QSignalSpy saved(panel, &ReceiptsReportPanel::reportSaved);
        // Range flag on with the to date left empty: a single-day report.
        child<QCheckBox>(panel, "receipts_report_range_check_box")->click();
        pick(child<QLineEdit>(panel, "receipts_report_from_date_field"), QDate(2024, 3, 5));
        const qsizetype logged = accessLogs();
        child<QPushButton>(panel, "receipts_report_generate_button")->click();
        // Opening the saved file is the last visible step, so the case waits on it with a 20 s
        // limit.
        QTRY_COMPARE_WITH_TIMEOUT(FileOpener::openedPaths().size(), 1, 20000);
        settleAccessLog(logged);
        // The file name is built from the client's name and the from date as yyyyMMdd, under the
        // documents folder.
        const QString expected = _docs.filePath(QStringLiteral("ReceiptsReport_Hope Trust-20240305.pdf"));
        QCOMPARE(FileOpener::openedPaths().first(), expected);
        QCOMPARE(saved.size(), 1);
        QVERIFY(Dialogs::Seam::shown().isEmpty());
        QVERIFY(FloatingMessage::messages().isEmpty());
        // The chosen dates stay for the next request.
        QCOMPARE(panel->fromDate(), std::optional<QDate>(QDate(2024, 3, 5)));

        QProcess text;
        text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), expected, QStringLiteral("-")});
        QVERIFY(text.waitForFinished(30000));
        const QString content = QString::fromUtf8(text.readAllStandardOutput()).simplified();
        // QVERIFY2 prints the whole extracted text when the first row is missing.
        QVERIFY2(content.contains(QStringLiteral("Ms A. Smith 2024/03/05 R 100.00")), qPrintable(content));
        QVERIFY(content.contains(QStringLiteral("Ms A. Jones 2024/03/05 R 50.00")));
        // The total is 100 + 50 from the two 5 March receipts.
        QVERIFY(content.contains(QStringLiteral("TOTAL R 150.00")));
        QVERIFY(!content.contains(QStringLiteral("2024/03/06")));
    }

    void generate_withoutLogo_tellsTheUserInsteadOfOpening()
    {
        // The client has a null logoFileName, and no range flag is set, so the report covers 5
        // March only.
        loadStores(false, {donorJson(1, 1, "Smith")}, {receiptJson(1, 1, 10, "2024-03-05 00:00:00", 100)});
        QWidget window;
        auto* panel = new ReceiptsReportPanel(&window);
        window.show();
        pick(child<QLineEdit>(panel, "receipts_report_from_date_field"), QDate(2024, 3, 5));
        // The queued answer is for the no-logo dialog that is shown instead of opening the file.
        Dialogs::Seam::answerNext(true);
        const qsizetype logged = accessLogs();
        child<QPushButton>(panel, "receipts_report_generate_button")->click();
        QTRY_COMPARE_WITH_TIMEOUT(Dialogs::Seam::shown().size(), 1, 20000);
        // The export is still logged when the logo is missing.
        settleAccessLog(logged);
        QCOMPARE(Dialogs::Seam::shown().first().title, QStringLiteral("No logo found"));
        QVERIFY(FileOpener::openedPaths().isEmpty());
        // The report is written even though it is not opened.
        QVERIFY(QFileInfo::exists(_docs.filePath(QStringLiteral("ReceiptsReport_Hope Trust-20240305.pdf"))));
    }

    void generate_failure_showsAFloatingMessage()
    {
        // Receipt 11 belongs to a donor the donor list does not hold.
        loadStores(true, {donorJson(1, 1, "Smith")},
                   {receiptJson(1, 1, 10, "2024-03-07 00:00:00", 1), receiptJson(2, 9, 11, "2024-03-07 00:00:00", 2)});
        QWidget window;
        auto* panel = new ReceiptsReportPanel(&window);
        window.show();
        QSignalSpy failed(panel, &ReceiptsReportPanel::reportFailed);
        pick(child<QLineEdit>(panel, "receipts_report_from_date_field"), QDate(2024, 3, 7));
        child<QPushButton>(panel, "receipts_report_generate_button")->click();
        // reportFailed, not reportSaved, marks this path. The panel keeps the chosen date so the
        // user can try again.
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 20000);
        QCOMPARE(FloatingMessage::lastMessage(), QStringLiteral("The report could not be created. Please try again."));
        QVERIFY(FileOpener::openedPaths().isEmpty());
        QVERIFY(!QFileInfo::exists(_docs.filePath(QStringLiteral("ReceiptsReport_Hope Trust-20240307.pdf"))));
        QCOMPARE(panel->fromDate(), std::optional<QDate>(QDate(2024, 3, 7)));
    }

    void exportActions_writeBothWorkbooksFromTheStores()
    {
        // Donor ids 1 and 2 carry donor numbers 5 and 6. Receipt 10 belongs to donor 2, so its row
        // shows donor number 6.
        loadStores(true, {donorJson(1, 5, "Smith"), donorJson(2, 6, "Jones")},
                   {receiptJson(1, 2, 10, "2024-03-05 00:00:00", 12.5),
                    receiptJson(2, 1, 11, "2024-03-06 00:00:00", 0.5),
                    // A cancelled receipt is left out of the workbook as out of every report.
                    receiptJson(3, 1, 12, "2024-03-07 00:00:00", 99).chopped(1) +
                        R"(,"receiptStatus":"cancelled","cancelReason":"Typed twice"})"});
        QWidget window;
        window.show();
        const qsizetype logged = accessLogs();
        // Awaiting each export in turn fixes the order of openedPaths: donors first, then
        // receipts.
        test_support::await(DrawerExportActions::exportDonors(&window));
        test_support::await(DrawerExportActions::exportReceipts(&window));
        // Each export sends one log request, so two are awaited.
        settleAccessLog(logged, 2);
        const QString donors = _docs.filePath(QStringLiteral("Donors.xlsx"));
        const QString receipts = _docs.filePath(QStringLiteral("Receipts.xlsx"));
        QCOMPARE(FileOpener::openedPaths(), (QStringList{donors, receipts}));
        // Stored values such as naturalPerson and english appear with capitals and spaces, and
        // null fields become empty cells that openpyxl reads as None.
        QCOMPARE(
            readWorkbook(donors),
            QStringLiteral("['Donors']\n"
                           "['Donor Number', 'Category', 'Status', 'Title', 'Initials', 'First Name', 'Last Name', "
                           "'Trading Name', 'Language', 'Gender', 'Email Address', 'Birth Date']\n"
                           "[5, 'Natural Person', 'Active', 'Ms', 'A.', 'Ann', 'Smith', None, 'English', 'Female', "
                           "'ann5@example.org', None]\n"
                           "[6, 'Natural Person', 'Active', 'Ms', 'A.', 'Ann', 'Jones', None, 'English', 'Female', "
                           "'ann6@example.org', None]"));
        // The donor name joins title, initials and last name. The receipt rows follow the store
        // order, and the cancelled receipt 12 is absent.
        QCOMPARE(readWorkbook(receipts),
                 QStringLiteral("['Receipts']\n"
                                "['Donor Number', 'Donor Name', 'Receipt No.', 'Date', 'Description', 'Amount']\n"
                                "[6, 'Ms A. Jones', 10, '2024/03/05', None, 12.5]\n"
                                "[5, 'Ms A. Smith', 11, '2024/03/06', None, 0.5]")); // amounts are numbers
    }

    void exportReceipts_failureShowsNothingAndWritesNothing()
    {
        // The only receipt names donor 9, which the donor list does not hold, so the export fails.
        loadStores(true, {donorJson(1, 5, "Smith")}, {receiptJson(1, 9, 10, "2024-03-05 00:00:00", 1)});
        QWidget window;
        window.show();
        // The previous case wrote this workbook into the shared folder. It is removed so the check
        // below shows that this export wrote nothing.
        QFile::remove(_docs.filePath(QStringLiteral("Receipts.xlsx")));
        test_support::await(DrawerExportActions::exportReceipts(&window));
        QVERIFY(!QFileInfo::exists(_docs.filePath(QStringLiteral("Receipts.xlsx"))));
        QVERIFY(FileOpener::openedPaths().isEmpty());
        QVERIFY(Dialogs::Seam::shown().isEmpty());
    }
};

// QTEST_MAIN creates the QApplication that the real widgets need and runs every private slot as a
// case, with init before each one.
QTEST_MAIN(TestDrawerReports)
#include "test_drawer_reports.moc"
