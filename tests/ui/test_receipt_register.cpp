// The receipt register in the receipts table against the real dms-server: a document made
// twice is a "COPY" with the first issue's date (read back with pdftotext), an issued receipt is
// cancelled with a reason (none given: the dialog stays and says so) and struck through, a
// replacement opens the form prefilled and is linked to the cancelled receipt, "Show cancelled"
// hides cancelled rows, and "History" lists a receipt's log newest first.
#include "classes/display_formats.h"
#include "classes/providers/provider_client.h"
#include "classes/providers/provider_donor.h"
#include "classes/providers/provider_receipt.h"
#include "classes/receipt_numbers.h"
#include "dms_server_fixture.h"
#include "donor_seed.h"
#include "kv_pleo_donor.h"
#include "main_providers.h"
#include "navigator.h"
#include "nv_helper.h"
#include "pdf/helper/pdf_helper.h"
#include "screens/donors/donor_detail_screen.h"
#include "screens/donors/widgets/receipts_table.h"
#include "screens/main/widgets/receipt_numbers_panel.h"
#include "screens/receipts/receipt_edit_screen.h"
#include "task_wait.h"
#include "ui_test_helpers.h"
#include "widgets/dialogs.h"
#include "widgets/file_opener.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using donor_seed::Seed;

namespace {

// Returns the signed-in client's id hash, which every provider call here passes as the client's
// key. It dereferences the optional, so a login must already have succeeded, as it does in
// initTestCase.
QString hash()
{
    return *Providers::client().client()->clientIdHash;
}

// Runs pdftotext with -layout and "-" as the output, so the page text arrives on standard output.
// The exit code is not checked: if the tool fails, the text is empty or partial, and the caller's
// contains() check fails with that text printed.
QString pdfText(const QString& file)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The action `name` in the row that shows receipt `number`.
template <typename T> T* action(ReceiptsTable* table, qint64 number, const char* name)
{
    // Rows are matched by the text of their first cell, not by their index, because the tests do
    // not assume an order. The result is null when no row shows the number, or when that row's
    // actions hold no child of type T with that name; the tests rely on null to show that an
    // action is gone.
    for (int i = 0; i < table->rowCount(); ++i) {
        auto* cell = table->findChild<QLabel*>(QStringLiteral("receipt_cell_%1_0").arg(i));
        if (cell && cell->text() == QString::number(number))
            return table->findChild<QWidget*>(QStringLiteral("receipt_actions_%1").arg(i))->findChild<T*>(name);
    }
    return nullptr;
}

// Uses the same lookup by the text of the first cell but returns the label itself, so its font
// (struck through or not) can be read. It is null once a row is hidden.
QLabel* numberCell(ReceiptsTable* table, qint64 number)
{
    for (int i = 0; i < table->rowCount(); ++i) {
        auto* cell = table->findChild<QLabel*>(QStringLiteral("receipt_cell_%1_0").arg(i));
        if (cell && cell->text() == QString::number(number))
            return cell;
    }
    return nullptr;
}

// Returns the first visible QDialog anywhere below the window. Dialogs that stay children of the
// window after being hidden are skipped, so a closed dialog does not count.
QDialog* shownDialog(QWidget* window)
{
    for (QDialog* d : window->findChildren<QDialog*>()) {
        if (d->isVisible())
            return d;
    }
    return nullptr;
}

// Searches donorReceipts(), the list loaded for the donor on screen, and searches again on each
// call, so the result follows the latest load. It gives nullopt if the number is not in that list.
std::optional<KVReceipt> stored(qint64 number)
{
    for (const KVReceipt& r : Providers::receipt().donorReceipts()) {
        if (r.receiptNumber == number)
            return r;
    }
    return std::nullopt;
}

} // namespace

// QtTest runs the slots in the order they are declared, and each test builds on the server state
// the earlier ones leave. Receipt 1 is issued in the first test, cancelled in the second and
// listed in the history; receipt 2 is replaced by receipt 3 in the third.
class TestReceiptRegister : public QObject {
    Q_OBJECT

    DmsServerFixture _server;
    // The temporary folder set as the documents folder in initTestCase; the expected PDF paths are
    // built from it.
    QTemporaryDir _docs;
    // The donor as the server stored it, so its donorId is set.
    KVDonor _giver;
    // Each openTable() replaces it, which destroys the previous window and its screens.
    std::unique_ptr<KVPLEODonor> _window;

    // Builds a fresh main window, starts at the login screen and pushes the donor detail screen
    // for _giver. It returns null if the top page is not a DonorDetailScreen, or if the table's
    // first load does not end within 10 s.
    ReceiptsTable* openTable()
    {
        _window = std::make_unique<KVPLEODonor>();
        _window->resize(1250, 700);
        _window->show();
        _window->startAt("/LoginScreen");
        _window->navigator()->push("/DonorDetailScreen", QVariant::fromValue(_giver));
        auto* detail = qobject_cast<DonorDetailScreen*>(_window->navigator()->currentPage());
        if (!detail)
            return nullptr;
        ReceiptsTable* table = detail->receiptsTable();
        // A table that is already loaded has emitted refreshed before the spy could see it, so
        // waiting is done only when it is not yet loaded.
        if (!table->isLoaded()) {
            QSignalSpy refreshed(table, &ReceiptsTable::refreshed);
            if (!refreshed.wait(10000))
                return nullptr;
        }
        return table;
    }

    // Clicks and waits until the action (and the refresh it causes) has ended.
    static bool clickAndSettle(ReceiptsTable* table, QAbstractButton* button)
    {
        // Both spies exist before the click because the action may finish inside click(). That is
        // why each count is checked before it is waited for.
        QSignalSpy finished(table, &ReceiptsTable::actionFinished);
        QSignalSpy refreshed(table, &ReceiptsTable::refreshed);
        button->click();
        // The action must end first (up to 30 s, since a document may be generated), then the
        // refresh must come (up to 10 s). A timeout on either returns false.
        return (finished.count() > 0 || finished.wait(30000)) && (refreshed.count() > 0 || refreshed.wait(10000));
    }

    // Answers the reason dialog that `button` opens: first without a reason, then with `reason`.
    bool cancelWithReason(ReceiptsTable* table, QAbstractButton* button, const QString& reason)
    {
        QSignalSpy finished(table, &ReceiptsTable::actionFinished);
        button->click();
        QDialog* dialog = nullptr;
        // Polls for up to 5 s until some dialog is visible, and keeps it in `dialog` through the
        // lambda's capture by reference.
        if (!QTest::qWaitFor([&] { return (dialog = shownDialog(_window.get())) != nullptr; }, 5000))
            return false;
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("cancel_reason_field"));
        auto* confirm = dialog->findChild<QPushButton*>(QStringLiteral("cancel_reason_confirm"));
        auto* fault = dialog->findChild<QLabel*>(QStringLiteral("cancel_reason_error"));
        // All three parts of the reason dialog must be found by their object names; otherwise
        // false is returned and the caller's QVERIFY fails.
        if (!field || !confirm || !fault)
            return false;
        // Confirming with the field still empty.
        confirm->click();
        // No reason: nothing is sent, the dialog stays and says what is missing.
        if (!dialog->isVisible() || !fault->isVisible() || fault->text().isEmpty())
            return false;
        // Typing the reason and pressing Return confirms it. The function does not wait for the
        // service, so callers wait for refreshed themselves.
        QTest::keyClicks(field, reason);
        QTest::keyClick(field, Qt::Key_Return);
        return true;
    }

private Q_SLOTS:
    // One server, one client and one donor for the whole class. The donor gets receipts 1 and 2,
    // which are still drafts at this point.
    void initTestCase()
    {
        const QString error = _server.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // addClient answers with an empty string when the client was added.
        QCOMPARE(_server.addClient("register@example.org", "secret1"), QString());
        _server.pointApplicationHere();
        QVERIFY(test_support::await(Providers::client().login("register@example.org", "secret1")));
        // The seed number 1 is this donor's number; the receipt numbers panel below names the
        // donor "Donor 1".
        KVDonor d = donor_seed::toDonor(Seed{1, DonorCategory::naturalPerson, "Ann", "Giver", ""});
        d.donorTitle = QStringLiteral("Ms");
        d.donorInitials = QStringLiteral("A.");
        d.donorIDNumber = QStringLiteral("8001015009087");
        // A trading name that is present but empty, as a natural person has.
        d.donorTradingName = QString();
        d.donorTelephoneNumber = QStringLiteral("021 555 0101");
        _giver = test_support::await(Providers::donor().addDonor(hash(), d));
        // 10000 cents is R 100.00 and 5000 cents is R 50.00; the replace test reads the latter
        // back as "50.00". Both dates fall in the 2025/2026 tax year, which appears in the
        // certificate's file name.
        for (const auto& [number, date, cents] :
             {std::tuple{1, "2025-05-01 00:00:00", 10000}, std::tuple{2, "2025-06-01 00:00:00", 5000}}) {
            KVReceipt r;
            r.donorId = *_giver.donorId;
            r.receiptNumber = number;
            r.receiptDate = NVHelper::dateTimeFromMySQLDateTime(QString::fromLatin1(date));
            r.receiptAmount = Money::fromCents(cents);
            QVERIFY(test_support::await(Providers::receipt().addReceipt(hash(), r)));
        }
        // Generated PDFs go to _docs rather than the user's folder.
        PDFHelper::setDocumentsFolderOverride(_docs.path());
        // With recording on, FileOpener keeps the paths it is asked to open (read back with
        // openedPaths()), so no viewer is launched.
        FileOpener::setRecording(true);
    }

    // Clears the queued answers and the list of dialogs shown, so answers left unused by one test
    // cannot answer another test's dialogs.
    void init() { Dialogs::Seam::clear(); }

    void secondCertificateIsACopy()
    {
        ReceiptsTable* table = openTable();
        QVERIFY(table);
        // The name is 18A, donor number 1, the donor's title, initials and surname, the tax year,
        // and receipt number 1. The second issue writes the same name, so pdfText reads whichever
        // was made last.
        const QString file = _docs.filePath("18A-1-Ms A. Giver-2025-2026-1.pdf");
        auto* certificate = action<QPushButton>(table, 1, "tax_certificate_button");
        // Before the first document the receipt is a draft, so it still has a delete button.
        QVERIFY(certificate && action<QToolButton>(table, 1, "receipt_delete_button"));
        Dialogs::Seam::answerNext(true); // "No logo found": the client has none
        QVERIFY(clickAndSettle(table, certificate));
        // On failure the folder's contents are printed, to show the name that was written instead.
        QVERIFY2(QFileInfo::exists(file), qPrintable(QDir(_docs.path()).entryList().join(", ")));
        const QString first = pdfText(file);
        // The first issue carries no copy marker.
        QVERIFY2(first.contains("TAX CERTIFICATE") && !first.contains("COPY"), qPrintable(first));
        // Issued now: replaced or cancelled, no longer edited or deleted.
        QVERIFY(!action<QToolButton>(table, 1, "receipt_delete_button"));
        QVERIFY(!action<QToolButton>(table, 1, "receipt_edit_button"));
        QVERIFY(action<QToolButton>(table, 1, "receipt_cancel_button"));
        QVERIFY(action<QToolButton>(table, 1, "receipt_replace_button"));
        // The issue reaches the service: the stored status is "issued".
        QVERIFY(stored(1) && stored(1)->receiptStatus == QStringLiteral("issued"));

        // The client still has no logo, so the notice comes again.
        Dialogs::Seam::answerNext(true);
        QVERIFY(clickAndSettle(table, action<QPushButton>(table, 1, "tax_certificate_button")));
        const QString copy = pdfText(file);
        // The first issue happened earlier in this run, so its date is today.
        QVERIFY2(copy.contains("COPY — first issued on " + DisplayFormats::dateLong(QDate::currentDate())),
                 qPrintable(copy));
    }

    void cancelAsksForAReasonAndStrikesTheRow()
    {
        // Receipt 1 was issued by the previous test, which is why it has a cancel button.
        ReceiptsTable* table = openTable();
        QVERIFY(table);
        // The spy exists before the click because cancelWithReason returns without waiting for the
        // refresh that follows the cancel.
        QSignalSpy refreshed(table, &ReceiptsTable::refreshed);
        QVERIFY(cancelWithReason(table, action<QToolButton>(table, 1, "receipt_cancel_button"),
                                 QStringLiteral("Wrong donor")));
        QVERIFY(refreshed.wait(10000));
        // stored(1) is dereferenced, so receipt 1 must be in the donor's reloaded list.
        QCOMPARE(stored(1)->receiptStatus, std::optional<QString>(QStringLiteral("cancelled")));
        QCOMPARE(stored(1)->cancelReason, std::optional<QString>(QStringLiteral("Wrong donor")));
        QLabel* number = numberCell(table, 1);
        QVERIFY(number && number->font().strikeOut());
        auto* reason = action<QLabel>(table, 1, "receipt_cancel_reason");
        QVERIFY(reason);
        QCOMPARE(reason->text(), QString("Cancelled: Wrong donor"));
        // A cancelled receipt offers no certificate.
        QVERIFY(!action<QPushButton>(table, 1, "tax_certificate_button"));
        // Receipt 2 is untouched and is not struck through.
        QVERIFY(!numberCell(table, 2)->font().strikeOut());

        // Hidden and shown again; the number stays taken in the service.
        auto* show = findIn<QCheckBox>(table, "show_cancelled_checkbox");
        // The box starts ticked with both rows shown. The first click hides cancelled receipt 1,
        // leaving 1 row, and the second click shows it again.
        QCOMPARE(table->rowCount(), 2);
        show->click();
        QCOMPARE(table->rowCount(), 1);
        QVERIFY(!numberCell(table, 1));
        show->click();
        QCOMPARE(table->rowCount(), 2);
    }

    void replaceOpensTheFormForALinkedReceipt()
    {
        // Receipt 2 is still a draft; making its English receipt issues it, so the replace action
        // appears.
        ReceiptsTable* table = openTable();
        QVERIFY(table);
        Dialogs::Seam::answerNext(true); // "No logo found"
        QVERIFY(clickAndSettle(table, action<QPushButton>(table, 2, "receipt_english_button")));
        auto* replace = action<QToolButton>(table, 2, "receipt_replace_button");
        QVERIFY(replace);
        // Replacing asks for a reason in the same way, and receipt 2 is cancelled with it.
        QVERIFY(cancelWithReason(table, replace, QStringLiteral("Amount was R 55")));
        // The form opens only after the service has answered, so the current page is polled for up
        // to 10 s.
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<ReceiptEditScreen*>(_window->navigator()->currentPage()), 10000);
        auto* form = qobject_cast<ReceiptEditScreen*>(_window->navigator()->currentPage());
        // A replacement is a new receipt, so the form is in add mode.
        QVERIFY(form->isAddMode());
        QCOMPARE(findIn<QLabel>(form, "title_bar_text")->text(), QString("Replace receipt 2"));
        // A new number (above every number, the cancelled ones too), the old values to correct.
        QTRY_COMPARE(findIn<QLineEdit>(form, "receipt_number_text_form_field")->text(), QString("3"));
        auto* amount = findIn<QLineEdit>(form, "receipt_amount_text_form_field");
        // The old amount of 5000 cents is prefilled as "50.00".
        QCOMPARE(amount->text(), QString("50.00"));
        // Cleared first so that "55" replaces the amount instead of being appended to it; it is
        // stored as 5500 cents.
        amount->clear();
        QTest::keyClicks(amount, "55");
        QSignalSpy refreshed(table, &ReceiptsTable::refreshed);
        // Answers the dialog that saving shows.
        Dialogs::Seam::answerNext(true);
        findIn<QPushButton>(form, "save_elevated_button")->click();
        // Leaving the form reloads the table.
        QVERIFY(refreshed.wait(10000));
        // Polled, because the donor's list may reach the store after the table's refresh.
        QTRY_VERIFY(stored(3).has_value());
        // The link is by receiptId, not by receipt number.
        QCOMPARE(stored(3)->replacesReceiptId, stored(2)->receiptId);
        QCOMPARE(stored(3)->receiptAmount, Money::fromCents(5500));
        QCOMPARE(stored(2)->receiptStatus, std::optional<QString>(QStringLiteral("cancelled")));
        QCOMPARE(stored(2)->cancelReason, std::optional<QString>(QStringLiteral("Amount was R 55")));
    }

    void historyListsTheReceiptsLogNewestFirst()
    {
        // The entries come from this run: added in initTestCase, issued and then issued again as a
        // copy in the first test, and cancelled in the second.
        ReceiptsTable* table = openTable();
        QVERIFY(table);
        // The history action is still offered on a cancelled row.
        action<QToolButton>(table, 1, "receipt_history_button")->click();
        QDialog* dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = shownDialog(_window.get())) != nullptr, 10000);
        auto* list = dialog->findChild<QListWidget*>(QStringLiteral("record_history_list"));
        QVERIFY(list);
        QStringList lines;
        for (int i = 0; i < list->count(); ++i)
            lines << list->item(i)->text();
        // Four entries, newest first: cancel, issue copy, issue and add. Fields are separated by "
        // · ".
        QCOMPARE(lines.size(), 4);
        QVERIFY2(lines[0].contains(" · cancel: ") && lines[0].contains("cancelReason Wrong donor"),
                 qPrintable(lines[0]));
        QVERIFY2(lines[1].contains(" · issue copy: document certificate"), qPrintable(lines[1]));
        // The issue entry records the status change from draft to issued.
        QVERIFY2(lines[2].contains(" · issue: ") && lines[2].contains("receiptStatus draft → issued"),
                 qPrintable(lines[2]));
        QVERIFY2(lines[3].contains(" · add: "), qPrintable(lines[3]));
        // The log names the signed-in person who made the change.
        const std::optional<QString> person = Providers::client().client()->userName;
        QVERIFY(person && !person->isEmpty());
        QVERIFY2(lines[3].contains(" · " + *person + " · "), qPrintable(lines[3]));
        QVERIFY(!lines.join(QString()).contains(hash()));
        // Closing must hide the dialog, so afterwards shownDialog finds none.
        dialog->findChild<QPushButton*>(QStringLiteral("record_history_close"))->click();
        QTRY_VERIFY(!shownDialog(_window.get()));
    }

    // Two cancelled numbers with their reasons, drafts, and a gap left by a number never used.
    void receiptNumbersListIssuedCancelledAndMissing()
    {
        // Receipt 5 is added straight to the service. Number 4 is never used, which leaves a gap
        // after 1, 2, 3 (the replacement) and 5.
        KVReceipt later;
        later.donorId = *_giver.donorId;
        later.receiptNumber = 5;
        later.receiptDate = NVHelper::dateTimeFromMySQLDateTime(QStringLiteral("2025-07-01 00:00:00"));
        later.receiptAmount = Money::fromCents(700);
        QVERIFY(test_support::await(Providers::receipt().addReceipt(hash(), later)));
        // The panel is built from the lists the store holds when it is constructed, so the
        // client's receipts and the donors are reloaded first.
        QVERIFY(test_support::await(Providers::receipt().getAllReceiptsForClient(hash())));
        QVERIFY(test_support::await(Providers::donor().refreshDonors(hash())));
        ReceiptNumbersPanel panel(Providers::receipt().clientReceipts(), Providers::donor().donors());
        // 1 March 2025 to 28 February 2026 is one tax year, and it covers every receipt here (May
        // to July 2025).
        findIn<QDateEdit>(&panel, "receipt_numbers_from")->setDate(QDate(2025, 3, 1));
        findIn<QDateEdit>(&panel, "receipt_numbers_to")->setDate(QDate(2026, 2, 28));
        findIn<QPushButton>(&panel, "receipt_numbers_check")->click();
        auto* list = findIn<QListWidget>(&panel, "receipt_numbers_list");
        QCOMPARE(list->count(), 2);
        // Counted over all donors as one sequence: 1, 2, 3 and 5 are used, so only 4 is missing.
        QCOMPARE(list->item(0)->text(), QString("All donors (one sequence): missing 4"));
        // Receipts 1 and 2 were cancelled with the reasons given in the earlier tests; 3 (the
        // replacement) and 5 have had no document yet.
        QCOMPARE(list->item(1)->text(),
                 QString("Donor 1: cancelled 1 (Wrong donor), 2 (Amount was R 55); not yet issued 3, 5"));
        // A range without receipts, and one the wrong way round, say so.
        findIn<QDateEdit>(&panel, "receipt_numbers_to")->setDate(QDate(2025, 4, 1));
        findIn<QPushButton>(&panel, "receipt_numbers_check")->click();
        QCOMPARE(list->item(0)->text(), QString("No receipts are dated in this range."));
        // From 1 May to 1 April: the dates are reversed.
        findIn<QDateEdit>(&panel, "receipt_numbers_from")->setDate(QDate(2025, 5, 1));
        findIn<QPushButton>(&panel, "receipt_numbers_check")->click();
        QVERIFY(list->item(0)->text().startsWith("The first date is after the last"));
    }

    // Numbered in one sequence, a number that went to another donor is no gap; numbered per
    // donor (the same number under two donors), each donor's gaps are told.
    void receiptNumbersFollowHowTheOrganisationNumbers_data()
    {
        // Each receipt is written as one string of three fields separated by spaces, and the test
        // function splits it.
        QTest::addColumn<QStringList>("receipts"); // "donor number date" each
        QTest::addColumn<QStringList>("lines");
        // 1001 to 1005 are spread over two donors, and none uses 1004. A number held by another
        // donor is no gap, so each donor line lists only what was issued.
        QTest::newRow("one sequence across donors")
            << QStringList{"1 1001 2025-04-01", "2 1002 2025-04-02", "1 1003 2025-04-03", "2 1005 2025-04-04"}
            << QStringList{"All donors (one sequence): missing 1004", "Donor 1: issued 1001, 1003",
                           "Donor 2: issued 1002, 1005"};
        // Receipt 11 is dated 2024, outside the range, yet it still fills the place between 10 and
        // 12. Donor 2 has no receipt in the range and gets no line.
        QTest::newRow("a number dated before the range fills its place")
            << QStringList{"1 10 2025-04-01", "2 11 2024-01-01", "1 12 2025-04-02"}
            << QStringList{"All donors (one sequence): none missing", "Donor 1: issued 10, 12"};
        // Numbers 1 and 2 appear under both donors, so each donor is checked on their own. Donor 1
        // has 1, 2 and 4, shown as "1-2, 4", with 3 missing.
        QTest::newRow("numbered per donor")
            << QStringList{"1 1 2025-04-01", "1 2 2025-04-02", "1 4 2025-04-03",
                           "2 1 2025-04-01", "2 2 2025-04-02", "2 3 2025-04-03"}
            << QStringList{"Donor 1: issued 1-2, 4; missing 3", "Donor 2: issued 1-3; none missing"};
        // The gap is reported as one range, "2-1000000000", not as a billion single numbers.
        QTest::newRow("a gap of a billion numbers")
            << QStringList{"1 1 2025-04-01", "1 1000000001 2025-04-02"}
            << QStringList{"All donors (one sequence): missing 2-1000000000", "Donor 1: issued 1, 1000000001"};
        // With no receipt in the range, lines() returns only the text it is given for that case.
        QTest::newRow("none in the range") << QStringList{"1 1 2024-04-01"} << QStringList{"None."};
    }
    void receiptNumbersFollowHowTheOrganisationNumbers()
    {
        QFETCH(QStringList, receipts);
        QFETCH(QStringList, lines);
        QList<KVReceipt> list;
        QHash<qint64, qint64> numberOf;
        for (const QString& line : receipts) {
            const QStringList parts = line.split(u' ');
            KVReceipt r;
            // Donor ids are the donor numbers plus 100, so the two never coincide: "2 1002 …"
            // becomes donorId 102, and numberOf maps 102 back to 2 for the "Donor 2" line.
            r.donorId = 100 + parts[0].toLongLong();
            r.receiptNumber = parts[1].toLongLong();
            r.receiptDate = QDateTime(QDate::fromString(parts[2], Qt::ISODate), QTime(0, 0));
            list.append(r);
            // A donor seen again inserts the same number once more, which changes nothing.
            numberOf.insert(r.donorId, parts[0].toLongLong());
        }
        // The same tax-year range as the panel test, checked without any widget.
        const auto result = ReceiptNumbers::check(list, numberOf, QDate(2025, 3, 1), QDate(2026, 2, 28));
        QCOMPARE(ReceiptNumbers::lines(result, QStringLiteral("None.")), lines);
    }

    // Destroys the last window here, while the server fixture is still up; the fixture is
    // destroyed with the test object afterwards.
    void cleanupTestCase() { _window.reset(); }
};

QTEST_MAIN(TestReceiptRegister)
#include "test_receipt_register.moc"
