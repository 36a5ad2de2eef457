// The donor register against the real dms-server: the empty register, search per keystroke,
// filters and "Clear filters", sorting, exports equal to the rows shown, opening a donor by
// mouse and keyboard with the reload on return, the detail screen's title and lines, editing
// from the detail screen, accessibility and keyboard, and failed requests.
#include "classes/providers/provider_client.h"
#include "classes/providers/provider_donor.h"
#include "constants_network.h"
#include "core/nv_network.h"
#include "dms_server_fixture.h"
#include "donor_seed.h"
#include "main_providers.h"
#include "pdf/helper/pdf_helper.h"
#include "screens/donors/donor_detail_screen.h"
#include "screens/donors/donor_edit_screen.h"
#include "screens/donors/donors_screen.h"
#include "screens/donors/widgets/donor_details.h"
#include "screens/donors/widgets/donor_table_model.h"
#include "screens/donors/widgets/receipts_table.h"
#include "screens/donors/widgets/sort_by_segmented_button_widget.h"
#include "task_wait.h"
#include "theme/theme.h"
#include "ui_test_helpers.h"
#include "widgets/dialogs.h"
#include "widgets/file_opener.h"
#include "widgets/floating_message.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>

using donor_seed::Seed;

namespace {

// Returns the Name text that Qt's accessibility layer reports for the widget, which is what a
// screen reader speaks; with no accessible interface it returns an empty string, so the comparison
// fails instead of crashing.
QString accessibleName(QWidget* widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

// The label a screen reader reads for a control: its name, or on Linux for a combo box (whose
// name is its current text there) the label that names it.
QString labelledBy(QWidget* widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    // The loop returns on its first pass, so only the first Label relation counts; with no label
    // relation the empty string comes back and the caller's comparison fails.
    for (const auto& [label, relation] : face->relations(QAccessible::Label))
        return label->text(QAccessible::Name);
    return QString();
}

// Collects donor numbers in the model's current row order, which is the order after search,
// filters and sort, so tests can compare it with sequences such as {5, 3}.
QList<qint64> numbers(const DonorTableModel* model)
{
    QList<qint64> shown;
    for (int row = 0; row < model->rowCount(); ++row)
        shown << model->donorAt(row).donorNumber;
    return shown;
}

// Opens a donor as the user does: a click on its row.
void clickDonor(DonorsScreen* screen, qint64 donorId)
{
    // Rows are matched on donorId rather than on position, because the sort, the search and the
    // filters move donors between rows.
    for (int row = 0; row < screen->tableModel()->rowCount(); ++row) {
        if (screen->tableModel()->donorAt(row).donorId == donorId) {
            const QModelIndex index = screen->table()->model()->index(row, 0);
            // Scrolling first makes visualRect() return a rectangle inside the viewport; a row out
            // of view would give a point the click cannot reach.
            screen->table()->scrollTo(index);
            QTest::mouseClick(screen->table()->viewport(), Qt::LeftButton, {},
                              screen->table()->visualRect(index).center());
            return;
        }
    }
    // QFAIL marks the test failed and returns from this helper only, so the caller's following
    // lines still run.
    QFAIL("the donor has no row");
}

// Runs an external program for at most 30 s and returns its standard output; on a timeout or a
// non-zero exit it returns "failed: " plus standard error, so the caller's comparison fails and
// prints the reason.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QStringLiteral("failed: ") + QString::fromUtf8(process.readAllStandardError());
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

// Qt Test runs each private slot as a test in declaration order, with initTestCase() once before
// all and init() before each; a slot with a _data twin runs once per row added there.
class TestDonorsScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void emptyRegisterShowsHeaderAndZeroCount();
    void searchNarrowsEveryKeystrokeWithoutAFetch_data();
    void searchNarrowsEveryKeystrokeWithoutAFetch();
    void categoryFilterReloadsAndClearFiltersBringsEveryoneBack();
    void needsAttentionShowsDonorsWhoseSarsDataWouldFail();
    void sortSegmentsOrderTheRows();
    void exportsHoldExactlyTheRowsShown();
    void tapOrEnterOpensTheDonorAndComingBackReloads();
    void detailTitleAndLines_data();
    void detailTitleAndLines();
    void editFromDetailShowsTheSavedRecord();
    void accessibleNamesAndKeyboard();
    void sortFiltersAndFocusKeptOnReturn();
    void columnsFitTheWholeListAfterASearchIsCleared();
    void listsAreFetchedOnceAndKeptWhileUnchanged();
    void refreshLandingAfterTheScreenClosedIsDropped();
    void failedRequestsKeepWhatWasShown();

private:
    // Opens the donors screen (as the drawer does) and waits for its first load.
    DonorsScreen* openDonors(std::unique_ptr<KVPLEODonor>& window);
    // Logs in with the shared password and waits for the reply; the provider client then holds
    // that account's session, which decides whose donors every later fetch returns.
    void signIn(const QString& email);

    // The dms-server started in initTestCase(); it holds the accounts and their donors, and its
    // access log is what accessLines() reads.
    DmsServerFixture _server;
    // Used as the documents folder for PDF exports so written files land in a temporary directory
    // that QTemporaryDir removes with the test object.
    QTemporaryDir _docs;
    QHash<qint64, qint64> _ids; // donor number -> donor id
};

void TestDonorsScreen::signIn(const QString& email)
{
    // Every account in these tests uses the same password, "secret1".
    QVERIFY(test_support::await(Providers::client().login(email, "secret1")));
}

void TestDonorsScreen::initTestCase()
{
    // The server must be running and the application pointed at it before any sign-in or seed
    // request is made.
    const QString error = _server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(_server.addClient("empty@example.org", "secret1"), QString());
    QCOMPARE(_server.addClient("donors@example.org", "secret1"), QString());
    _server.pointApplicationHere();
    // PDF output goes to the temporary folder, and FileOpener records paths instead of opening
    // them, so an export never starts a viewer during the run.
    PDFHelper::setDocumentsFolderOverride(_docs.path());
    FileOpener::setRecording(true);

    signIn("donors@example.org");
    // Five donors: Ann Smith (with a birth date) and Ben Smithers (title "Mr") as natural persons,
    // Hope Trust and Cape Trust as trusts, Karoo Farms as a company; their languages make the
    // language filter read English, Afrikaans, Zulu.
    const QList<Seed> seeds{
        {1, DonorCategory::naturalPerson, "Ann", "Smith", "", "english", DonorGender::female, DonorStatus::active, "",
         QDate(1980, 3, 1)},
        {2, DonorCategory::naturalPerson, "Ben", "Smithers", "", "afrikaans", DonorGender::male, DonorStatus::active,
         "Mr"},
        {3, DonorCategory::trust, "", "", "Hope Trust", "zulu", DonorGender::notSpecified, DonorStatus::inactive},
        {4, DonorCategory::company, "", "", "Karoo Farms", "english"},
        {5, DonorCategory::trust, "", "", "Cape Trust", "english"},
    };
    for (const Seed& seed : seeds)
        _ids.insert(seed.number, *donor_seed::add(seed).donorId);
}

void TestDonorsScreen::init()
{
    // Runs before every test, so the recorded dialogs, opened paths and floating messages a test
    // checks are only its own.
    Dialogs::Seam::clear();
    FileOpener::clearOpenedPaths();
    FloatingMessage::clearMessages();
}

DonorsScreen* TestDonorsScreen::openDonors(std::unique_ptr<KVPLEODonor>& window)
{
    // Opens a fresh window on the register route and returns null when the current page is not a
    // DonorsScreen or no load finishes within 10 s; every caller checks the result with QVERIFY.
    // The spy is connected before isLoaded() is read, so a load that finishes after the check is
    // still caught by wait(), and one that finished before is seen through isLoaded().
    window = openWindowAt("/DonorsScreen");
    auto* screen = qobject_cast<DonorsScreen*>(window->navigator()->currentPage());
    if (!screen)
        return nullptr;
    QSignalSpy loaded(screen, &DonorsScreen::refreshed);
    if (!screen->isLoaded() && !loaded.wait(10000))
        return nullptr;
    return screen;
}

// The service's access lines for `path` so far, with their status.
static const QString donorListPath = "donors/get_all_donors_for_client_redacted.php";

// The third space-separated field of each log line is matched against the path and the fourth, the
// HTTP status, is kept, so tests can compare both request counts and status sequences such as
// {"200", "412"}.
static QStringList accessLines(DmsServerFixture& server, const QString& path)
{
    QStringList lines;
    for (const QString& line : QString::fromUtf8(server.serverLog()).split('\n')) {
        // Matching on the ending "/" + path ignores whatever prefix comes before the service path.
        if (line.section(' ', 2, 2).endsWith('/' + path))
            lines << line.section(' ', 3, 3);
    }
    return lines;
}

void TestDonorsScreen::emptyRegisterShowsHeaderAndZeroCount()
{
    signIn("empty@example.org");
    std::unique_ptr<KVPLEODonor> window;
    DonorsScreen* screen = openDonors(window);
    QVERIFY(screen);
    QVERIFY(screen->isLoaded());
    // The content area, not some other state, is shown even when the register is empty.
    QVERIFY(findIn<QWidget>(screen, "donors_content")->isVisible());
    QCOMPARE(findIn<QLabel>(screen, "donor_count_text")->text(), QString("Donor count: 0"));
    QCOMPARE(screen->table()->model()->rowCount(), 0);
    QVERIFY(screen->table()->horizontalHeader()->isVisible());
    QStringList headers;
    for (int c = 0; c < screen->table()->model()->columnCount(); ++c)
        headers << screen->table()->model()->headerData(c, Qt::Horizontal).toString();
    // The header must show all eleven columns in this order; accessibleNamesAndKeyboard() expects
    // the same column count through the accessibility table.
    QCOMPARE(headers, (QStringList{"Number", "Category", "Status", "Title", "First Name", "Last Name", "Trading Name",
                                   "Language", "Gender", "Email Address", "Birth Date"}));
    // With no filter criterion set the clear-filters button stays hidden.
    QVERIFY(!findIn<QPushButton>(screen, "clear_filters_button")->isVisible());
    signIn("donors@example.org");
}

void TestDonorsScreen::searchNarrowsEveryKeystrokeWithoutAFetch_data()
{
    // After each typed character: the donor numbers shown and the count line.
    QTest::addColumn<QString>("typed");
    // Each entry is the comma-joined donor numbers shown after the character at the same index of
    // "typed"; an empty entry means no rows.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("counts");
    // Trace: after "s" all five remain; "sm" keeps only Ann Smith (1) and Ben Smithers (2);
    // "smithe" keeps only Smithers, and the label switches to the singular "1 result found".
    QTest::newRow("smithe") << "smithe" << QStringList{"1,2,3,4,5", "1,2", "1,2", "1,2", "1,2", "2"}
                            << QStringList{"5 results found", "2 results found", "2 results found",
                                           "2 results found", "2 results found", "1 result found"};
    // The key has no separators, so a text may run across two fields (first and last name).
    QTest::newRow("across fields") << "annsm" << QStringList{"1,2,3,4,5", "1", "1", "1", "1"}
                                   << QStringList{"5 results found", "1 result found", "1 result found",
                                                  "1 result found", "1 result found"};
    // No donor contains "z", so both keystrokes leave an empty table and a zero count.
    QTest::newRow("nothing matches") << "zz" << QStringList{"", ""}
                                     << QStringList{"0 results found", "0 results found"};
    // A search of blanks only keeps all five rows, yet the label uses the search wording ("5
    // results found"), not "Donor count: 5".
    QTest::newRow("blanks only match all")
        << "  " << QStringList{"1,2,3,4,5", "1,2,3,4,5"} << QStringList{"5 results found", "5 results found"};
    // Several words, each anywhere in the key: "smi" and then "b" of Ben.
    QTest::newRow("two words") << "smi be" << QStringList{"1,2,3,4,5", "1,2", "1,2", "1,2", "2", "2"}
                               << QStringList{"5 results found", "2 results found", "2 results found",
                                              "2 results found", "1 result found",  "1 result found"};
}

// Checks the rows and the label after every single key; the spy on the provider's changed signal
// proves the narrowing happens locally without a new fetch.
void TestDonorsScreen::searchNarrowsEveryKeystrokeWithoutAFetch()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, counts);
    std::unique_ptr<KVPLEODonor> window;
    DonorsScreen* screen = openDonors(window);
    QVERIFY(screen);
    // Before any typing the rows are in number order and the label uses the "Donor count" wording.
    QCOMPARE(numbers(screen->tableModel()), (QList<qint64>{1, 2, 3, 4, 5}));
    QCOMPARE(findIn<QLabel>(screen, "donor_count_text")->text(), QString("Donor count: 5"));
    QSignalSpy fetched(&Providers::donor(), &DonorProvider::changed);
    auto* search = findIn<QLineEdit>(screen, "search_donor_field");
    for (int i = 0; i < typed.size(); ++i) {
        // toLatin1() is enough because every typed text in the data rows is plain ASCII.
        QTest::keyClick(search, typed[i].toLatin1());
        QStringList shown;
        for (const qint64 number : numbers(screen->tableModel()))
            shown << QString::number(number);
        QCOMPARE(shown.join(','), rows[i]);
        QCOMPARE(findIn<QLabel>(screen, "donor_count_text")->text(), counts[i]);
    }
    QCOMPARE(fetched.count(), 0);
    // The leading action is the clear button now; it brings back every row of the filter.
    auto* action = search->findChild<QAction*>("search_action");
    // While the field holds text the leading action acts as a clear button; triggering it empties
    // the field and turns it back into the search action.
    QCOMPARE(action->toolTip(), QString("Clear search"));
    action->trigger();
    QCOMPARE(search->text(), QString());
    QCOMPARE(action->toolTip(), QString("Search"));
    QCOMPARE(numbers(screen->tableModel()), (QList<qint64>{1, 2, 3, 4, 5}));
    QCOMPARE(findIn<QLabel>(screen, "donor_count_text")->text(), QString("Donor count: 5"));
    // Clearing the search restores the rows without a fetch too.
    QCOMPARE(fetched.count(), 0);
}

void TestDonorsScreen::categoryFilterReloadsAndClearFiltersBringsEveryoneBack()
{
    std::unique_ptr<KVPLEODonor> window;
    DonorsScreen* screen = openDonors(window);
    QVERIFY(screen);
    // The filter row starts hidden; the toggle shows the dropdowns.
    findIn<QToolButton>(screen, "filter_toggle_button")->click();
    auto* category = findIn<QComboBox>(screen, "filter_category_dropdown");
    QVERIFY(category->isVisible());
    // Only the languages the client's donors have, in order of first occurrence.
    auto* language = findIn<QComboBox>(screen, "filter_language_dropdown");
    QStringList languages;
    for (int i = 0; i < language->count(); ++i)
        languages << language->itemText(i);
    QCOMPARE(languages, (QStringList{"All", "English", "Afrikaans", "Zulu"}));
    // "All" is the first entry of each dropdown and means no criterion.
    QCOMPARE(category->currentText(), QString("All"));

    // The number of list requests so far, so the reload below can be shown as exactly one more
    // request.
    const qsizetype asked = accessLines(_server, donorListPath).size();
    // Connected before the change so the refreshed signal of the reload it starts is not missed.
    QSignalSpy refreshed(screen, &DonorsScreen::refreshed);
    category->setCurrentIndex(category->findText("Trust / Foundation"));
    // The clear-filters button appears as soon as a criterion is chosen, before the reload
    // finishes.
    QVERIFY(findIn<QPushButton>(screen, "clear_filters_button")->isVisible());
    QVERIFY(refreshed.wait(10000));
    // Reloaded from the service (which answers that the list is unchanged).
    QTRY_COMPARE(accessLines(_server, donorListPath).size(), asked + 1);
    // The two trusts are Hope Trust (3) and Cape Trust (5).
    QCOMPARE(numbers(screen->tableModel()), (QList<qint64>{3, 5}));
    QCOMPARE(findIn<QLabel>(screen, "donor_count_text")->text(), QString("Donor count: 2"));

    // A second criterion narrows further; one never clears the other.
    auto* status = findIn<QComboBox>(screen, "filter_status_dropdown");
    // Status inactive plus category trust leaves only Hope Trust, the one donor seeded inactive.
    status->setCurrentIndex(status->findText("Inactive"));
    QVERIFY(refreshed.wait(10000));
    QCOMPARE(numbers(screen->tableModel()), (QList<qint64>{3}));
    // The category criterion is still in force after the status change.
    QCOMPARE(screen->filterCategory(), std::optional(DonorCategory::trust));

    // Hiding the row keeps the criteria and the button.
    findIn<QToolButton>(screen, "filter_toggle_button")->click();
    QVERIFY(!category->isVisible());
    QCOMPARE(numbers(screen->tableModel()), (QList<qint64>{3}));
    QVERIFY(findIn<QPushButton>(screen, "clear_filters_button")->isVisible());

    // Clearing resets every dropdown to "All", hides the button and reloads the whole register.
    findIn<QPushButton>(screen, "clear_filters_button")->click();
    QVERIFY(refreshed.wait(10000));
    QCOMPARE(numbers(screen->tableModel()), (QList<qint64>{1, 2, 3, 4, 5}));
    QVERIFY(!findIn<QPushButton>(screen, "clear_filters_button")->isVisible());
    QCOMPARE(category->currentText(), QString("All"));
    QCOMPARE(status->currentText(), QString("All"));
}

void TestDonorsScreen::needsAttentionShowsDonorsWhoseSarsDataWouldFail()
{
    // Donor 1 gets every number SARS needs, valid; the others lack them.
    const KVDonor before = donor_seed::fetch(_ids.value(1));
    // A copy of the seeded record is kept so the last line can put donor 1 back for the tests that
    // follow.
    KVDonor ready = before;
    ready.natureOfPerson = QStringLiteral("INDIVIDUAL");
    ready.donorIDType = QStringLiteral("South African ID");
    ready.countryOfIssue = QStringLiteral("South Africa");
    // Ann Smith's birth date, 1 March 1980, is the date the seed gives her.
    ready.donorIDNumber = QStringLiteral("8003015000082");
    ready.donorIncomeTaxNumber = QStringLiteral("0001339050");
    // The update goes through the shared provider with the signed-in account's client id hash.
    QVERIFY(test_support::await(Providers::donor().updateDonor(*Providers::client().client()->clientIdHash, ready)));
    std::unique_ptr<KVPLEODonor> window;
    DonorsScreen* screen = openDonors(window);
    QVERIFY(screen);
    findIn<QToolButton>(screen, "filter_toggle_button")->click();
    auto* attention = findIn<QComboBox>(screen, "filter_attention_dropdown");
    // The dropdown's accessible name is "SARS Data", while its entries read "All" and "Needs
    // attention".
    QCOMPARE(attention->accessibleName(), QString("SARS Data"));
    QStringList items;
    for (int i = 0; i < attention->count(); ++i)
        items << attention->itemText(i);
    QCOMPARE(items, (QStringList{"All", "Needs attention"}));
    QSignalSpy refreshed(screen, &DonorsScreen::refreshed);
    // Index 1 is "Needs attention".
    attention->setCurrentIndex(1);
    QVERIFY(refreshed.wait(10000));
    // Donor 1 now has every SARS number, so only 2 to 5 remain.
    QCOMPARE(numbers(screen->tableModel()), (QList<qint64>{2, 3, 4, 5}));
    QVERIFY(findIn<QPushButton>(screen, "clear_filters_button")->isVisible());
    // With another criterion: both hold.
    auto* category = findIn<QComboBox>(screen, "filter_category_dropdown");
    category->setCurrentIndex(category->findText("Natural Person"));
    QVERIFY(refreshed.wait(10000));
    // Of the natural persons 1 and 2, donor 1 is already excluded by the attention criterion,
    // which leaves Ben Smithers alone.
    QCOMPARE(numbers(screen->tableModel()), (QList<qint64>{2}));
    findIn<QPushButton>(screen, "clear_filters_button")->click();
    QVERIFY(refreshed.wait(10000));
    QCOMPARE(numbers(screen->tableModel()), (QList<qint64>{1, 2, 3, 4, 5}));
    QCOMPARE(attention->currentText(), QString("All"));
    // The other tests see donor 1 as seeded.
    QVERIFY(test_support::await(Providers::donor().updateDonor(*Providers::client().client()->clientIdHash, before)));
}

void TestDonorsScreen::sortSegmentsOrderTheRows()
{
    std::unique_ptr<KVPLEODonor> window;
    DonorsScreen* screen = openDonors(window);
    QVERIFY(screen);
    findIn<QToolButton>(screen, "sort_toggle_button")->click();
    auto* sortRow = findIn<SortBySegmentedButtonWidget>(screen, "sort_by_segmented_button");
    QVERIFY(sortRow->isVisible());
    // Sorting reorders the rows already held; the spy proves no fetch is made.
    QSignalSpy fetched(&Providers::donor(), &DonorProvider::changed);
    sortRow->segment(SortBySelections::donorTradingNameAscending)->click();
    // Donors without a trading name go last, in no defined order.
    QCOMPARE(numbers(screen->tableModel()).mid(0, 3), (QList<qint64>{5, 3, 4}));
    sortRow->segment(SortBySelections::donorFirstNameAscending)->click();
    // Ann comes before Ben; the donors without first names are not checked.
    QCOMPARE(numbers(screen->tableModel()).mid(0, 2), (QList<qint64>{1, 2}));
    QVERIFY(sortRow->segment(SortBySelections::donorFirstNameAscending)->isChecked());
    // The segments are exclusive, so the default number segment is no longer checked.
    QVERIFY(!sortRow->segment(SortBySelections::donorNumberAscending)->isChecked());
    // Hiding the row keeps the order; showing it again shows the segment in force.
    findIn<QToolButton>(screen, "sort_toggle_button")->click();
    QVERIFY(!sortRow->isVisible());
    QCOMPARE(screen->sortBySelection(), SortBySelections::donorFirstNameAscending);
    findIn<QToolButton>(screen, "sort_toggle_button")->click();
    QVERIFY(sortRow->segment(SortBySelections::donorFirstNameAscending)->isChecked());
    // Neither sorting nor hiding and showing the sort row fetches anything.
    QCOMPARE(fetched.count(), 0);
}

void TestDonorsScreen::exportsHoldExactlyTheRowsShown()
{
    std::unique_ptr<KVPLEODonor> window;
    DonorsScreen* screen = openDonors(window);
    QVERIFY(screen);
    findIn<QToolButton>(screen, "sort_toggle_button")->click();
    findIn<SortBySegmentedButtonWidget>(screen, "sort_by_segmented_button")
        ->segment(SortBySelections::donorTradingNameAscending)
        ->click();
    // "trust" matches the two trusts, already in trading-name order: Cape Trust (5), then Hope
    // Trust (3).
    QTest::keyClicks(findIn<QLineEdit>(screen, "search_donor_field"), "trust");
    QCOMPARE(numbers(screen->tableModel()), (QList<qint64>{5, 3}));

    // The exported signal's first argument is the path of the written file.
    QSignalSpy exported(screen, &DonorsScreen::exported);
    findIn<QPushButton>(screen, "excel_button")->click();
    QVERIFY(!exported.isEmpty() || exported.wait(20000)); // may finish within the click
    const QString workbook = exported.takeFirst().at(0).toString();
    QCOMPARE(QFileInfo(workbook).fileName(), QString("Donors.xlsx"));
    // Reads the workbook with openpyxl from row 2, skipping the header, and prints the first and
    // eighth cell of each row; the expected output shows these hold the number and the trading
    // name.
    const QString rows =
        run("/usr/bin/python3",
            {"-c",
             "import sys, openpyxl\n"
             "for r in openpyxl.load_workbook(sys.argv[1]).active.iter_rows(min_row=2, values_only=True):"
             " print(r[0], r[7])\n",
             workbook});
    // trimmed() drops the final newline print() adds, so the rows compare in the order of the
    // screen.
    QCOMPARE(rows.trimmed(), QString("5 Cape Trust\n3 Hope Trust"));

    // The client has no logo: the document is written, and the user is told instead of it opening.
    Dialogs::Seam::answerNext(true);
    // answerNext(true) above queues an answer for the next dialog, so the no-logo notice does not
    // wait for a user.
    findIn<QPushButton>(screen, "pdf_button")->click();
    QVERIFY(!exported.isEmpty() || exported.wait(20000));
    const QString pdf = exported.takeFirst().at(0).toString();
    QVERIFY(QFileInfo(pdf).fileName().startsWith("DonorExport-"));
    // pdftotext writes the page text to standard output with its layout, so the text order follows
    // the order on the page.
    const QString text = run("pdftotext", {"-layout", pdf, "-"});
    QVERIFY2(QRegularExpression("Results Found:\\s*2").match(text).hasMatch(), qPrintable(text));
    QVERIFY2(QRegularExpression("Search Results For:\\s*trust").match(text).hasMatch(), qPrintable(text));
    // Cape Trust before Hope Trust shows the trading-name sort carried into the PDF, and Karoo
    // Farms' absence shows the search did too.
    QVERIFY(text.indexOf("Cape Trust") >= 0 && text.indexOf("Cape Trust") < text.indexOf("Hope Trust"));
    QVERIFY(!text.contains("Karoo Farms"));
    // The notice may come after the exported signal, hence the retrying comparison.
    QTRY_COMPARE(Dialogs::Seam::shown().size(), 1);
    QCOMPARE(Dialogs::Seam::shown()[0].title, QString("No logo found"));
}

void TestDonorsScreen::tapOrEnterOpensTheDonorAndComingBackReloads()
{
    std::unique_ptr<KVPLEODonor> window;
    DonorsScreen* screen = openDonors(window);
    QVERIFY(screen);
    QTableView* table = screen->table();
    Navigator* navigator = window->navigator();

    // A click on any cell of the second row (the Email Address column here).
    const QModelIndex cell = table->model()->index(1, 9);
    table->scrollTo(cell);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(cell).center());
    // The push may happen on a later event turn than the click.
    QTRY_COMPARE(navigator->routeNames(), (QStringList{"/DonorsScreen", "/DonorDetailScreen"}));
    auto* detail = qobject_cast<DonorDetailScreen*>(navigator->currentPage());
    QVERIFY(detail);
    QCOMPARE(detail->donor().donorNumber, qint64(2));

    // Counted before going back so the reload on return shows as exactly one more list request.
    const qsizetype asked = accessLines(_server, donorListPath).size();
    QSignalSpy refreshed(screen, &DonorsScreen::refreshed);
    findIn<QToolButton>(detail, "back_button")->click();
    QVERIFY(refreshed.wait(10000));
    QTRY_COMPARE(accessLines(_server, donorListPath).size(), asked + 1);
    // Going back leaves the register as the only route.
    QCOMPARE(navigator->routeNames(), QStringList{"/DonorsScreen"});

    // Keyboard: Enter on the current row opens that donor.
    table->setFocus();
    // Row 3 in number order is donor 4, Karoo Farms.
    table->setCurrentIndex(table->model()->index(3, 0));
    QTest::keyClick(table, Qt::Key_Return);
    QTRY_COMPARE(navigator->routeNames().size(), 2);
    detail = qobject_cast<DonorDetailScreen*>(navigator->currentPage());
    QVERIFY(detail);
    QCOMPARE(detail->donor().donorNumber, qint64(4));
    QCOMPARE(navigator->routeNames().size(), 2); // one push, though Enter may also activate
    // Waiting for the reload on return keeps it from landing during the next test.
    navigator->pop();
    QVERIFY(refreshed.wait(10000));
}

void TestDonorsScreen::detailTitleAndLines_data()
{
    QTest::addColumn<qint64>("number");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("birthDate");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QStringList>("labels");
    // The 22 lines of a natural person, in display order.
    const QStringList person{"Donor Number",
                             "Category",
                             "Nature Of Person",
                             "ID Number",
                             "ID Type",
                             "Country Of Issue",
                             "Tax Number",
                             "Status",
                             "Title",
                             "Initials",
                             "First Name",
                             "Last Name",
                             "Trading Name",
                             "Physical Address",
                             "Postal Address",
                             "Language",
                             "Gender",
                             "Email Address",
                             "Birth Date",
                             "Telephone",
                             "Mobile",
                             "Direct Marketing Consent"};
    // An organisation: a registration number, and none of a person's lines.
    const QStringList organisation{
        "Donor Number",  "Category",     "Nature Of Person", "Registration Number",     "Tax Number",
        "Status",        "Trading Name", "Physical Address", "Postal Address",          "Language",
        "Email Address", "Telephone",    "Mobile",           "Direct Marketing Consent"};
    // With a title the heading reads "Mr Ben Smithers's details"; without one it starts with a
    // blank, as the empty title is still followed by a space; a trust is named by its trading
    // name.
    QTest::newRow("with a title") << qint64(2) << "Mr Ben Smithers's details"
                                  << ""
                                  << "Natural Person" << person;
    // QDate(1980, 3, 1) from the seed is shown as "01 March 1980"; donors without a birth date
    // show an empty value.
    QTest::newRow("without a title") << qint64(1) << " Ann Smith's details"
                                     << "01 March 1980"
                                     << "Natural Person" << person;
    QTest::newRow("a trust") << qint64(3) << "Hope Trust's details"
                             << ""
                             << "Trust / Foundation" << organisation;
}

void TestDonorsScreen::detailTitleAndLines()
{
    QFETCH(qint64, number);
    QFETCH(QString, title);
    QFETCH(QString, birthDate);
    QFETCH(QString, category);
    QFETCH(QStringList, labels);
    auto window = openWindowAt("/HomeScreen");
    // The detail screen is pushed directly with the donor record as fetched from the service,
    // bypassing the register.
    auto pushed = window->navigator()->push("/DonorDetailScreen", QVariant::fromValue(donor_seed::fetch(_ids[number])));
    auto* detail = qobject_cast<DonorDetailScreen*>(window->navigator()->currentPage());
    QVERIFY(detail);
    // The spy is created right after the push and waits for the screen's first refresh before any
    // line is read.
    QSignalSpy refreshed(detail, &DonorDetailScreen::refreshed);
    QVERIFY(refreshed.wait(10000));
    QCOMPARE(detail->title(), title);
    QStringList shownLabels;
    QHash<QString, QString> values;
    for (DonorDetailsListTile* tile : detail->details()->tiles()) {
        shownLabels << tile->label();
        values.insert(tile->label(), tile->value());
        // Every tile listed must be visible, not merely present.
        QVERIFY(tile->isVisible());
    }
    QCOMPARE(shownLabels, labels);
    QCOMPARE(values["Donor Number"], QString::number(number));
    QCOMPARE(values["Category"], category);
    QCOMPARE(values["Birth Date"], birthDate);
    QCOMPARE(values["Email Address"], QString("d%1@example.org").arg(number));
    // The receipts table: the right-hand side, three times the panel's width.
    auto* receipts = findIn<ReceiptsTable>(detail, "receipts_table");
    QVERIFY(receipts && receipts->isVisible());
    QCOMPARE(receipts->donor().donorId, std::optional<qint64>(_ids[number]));
    QVERIFY(findIn<QWidget>(detail, "donor_detail_divider")->isVisible());
    // The receipts table should be about three times as wide as the details panel; the range 2.7
    // to 3.3 leaves room for the divider and margins.
    const double ratio = double(receipts->width()) / detail->details()->width();
    QVERIFY2(ratio > 2.7 && ratio < 3.3, qPrintable(QString::number(ratio)));
}

void TestDonorsScreen::editFromDetailShowsTheSavedRecord()
{
    auto window = openWindowAt("/HomeScreen");
    Navigator* navigator = window->navigator();
    // Donor 4 is Karoo Farms, the company.
    auto pushed = navigator->push("/DonorDetailScreen", QVariant::fromValue(donor_seed::fetch(_ids[4])));
    auto* detail = qobject_cast<DonorDetailScreen*>(navigator->currentPage());
    QSignalSpy screenRefreshed(detail, &DonorDetailScreen::refreshed);
    QVERIFY(screenRefreshed.wait(10000));
    donor_seed::reload();

    findIn<QPushButton>(detail, "edit_donor_details_button")->click();
    QTRY_COMPARE(navigator->routeNames().last(), QString("/DonorEditScreen"));
    auto* form = qobject_cast<DonorEditScreen*>(navigator->currentPage());
    // The form is opened in edit mode for the existing donor, not add mode.
    QVERIFY(form && !form->isAddMode());
    QCOMPARE(findIn<QLineEdit>(form, "donor_trading_name_field")->text(), QString("Karoo Farms"));
    auto* physical = findIn<QPlainTextEdit>(form, "donor_physical_address_field");
    physical->setPlainText("9 New Road\nGeorge");

    // The spy is on the details panel, since the save refreshes the panel rather than the whole
    // detail screen.
    QSignalSpy panelRefreshed(detail->details(), &DonorDetails::refreshed);
    // Answers the success dialog the save shows.
    Dialogs::Seam::answerNext(true);
    findIn<QPushButton>(form, "donor_save_button")->click();
    QVERIFY(panelRefreshed.wait(10000));
    // After saving, the form is gone and the detail screen is on top again.
    QCOMPARE(navigator->routeNames().last(), QString("/DonorDetailScreen"));
    QCOMPARE(Dialogs::Seam::shown().last().title, QString("Success"));
    QCOMPARE(Dialogs::Seam::shown().last().text, QString("Successfully updated donor's details."));
    // The panel shows the address as saved, line break included.
    QCOMPARE(detail->details()->tile("Physical Address")->value(), QString("9 New Road\nGeorge"));

    // Cancelling also refreshes the panel with what the service holds.
    findIn<QPushButton>(detail, "edit_donor_details_button")->click();
    QTRY_COMPARE(navigator->routeNames().last(), QString("/DonorEditScreen"));
    form = qobject_cast<DonorEditScreen*>(navigator->currentPage());
    findIn<QPlainTextEdit>(form, "donor_physical_address_field")->setPlainText("not saved");
    findIn<QPushButton>(form, "donor_cancel_button")->click();
    // wait() returns on a new emission, so this catches the refresh after cancelling, not the
    // earlier one.
    QVERIFY(panelRefreshed.wait(10000));
    // The unsaved "not saved" text is dropped and the stored address shown.
    QCOMPARE(detail->details()->tile("Physical Address")->value(), QString("9 New Road\nGeorge"));
}

void TestDonorsScreen::accessibleNamesAndKeyboard()
{
    std::unique_ptr<KVPLEODonor> window;
    DonorsScreen* screen = openDonors(window);
    QVERIFY(screen);
    auto* search = findIn<QLineEdit>(screen, "search_donor_field");
    // Opening the register puts focus in the search field.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(search));
    QCOMPARE(accessibleName(search), QString("Search donor"));
    QCOMPARE(accessibleName(findIn<QToolButton>(screen, "sort_toggle_button")), QString("Sort"));
    QCOMPARE(accessibleName(findIn<QToolButton>(screen, "filter_toggle_button")), QString("Filter"));
    QCOMPARE(accessibleName(findIn<QPushButton>(screen, "add_new_donor_button")), QString("Add New Donor"));
    // labelledBy() reads the label relation because a combo box's accessible name is its current
    // text on some platforms.
    QCOMPARE(labelledBy(findIn<QComboBox>(screen, "filter_category_dropdown")), QString("Category"));
    QCOMPARE(labelledBy(findIn<QComboBox>(screen, "filter_language_dropdown")), QString("Language"));
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(screen->table());
    QCOMPARE(table->role(), QAccessible::Table);
    QVERIFY(table->tableInterface());
    // The accessibility table reports the same eleven columns as the header.
    QCOMPARE(table->tableInterface()->columnCount(), 11);

    // Tab follows the visual order: the top bar left to right, then the shown rows, the table;
    // Shift+Tab goes back the same way.
    findIn<QPushButton>(screen, "add_new_donor_button")->setFocus();
    // Both rows are shown so their controls join the tab chain; clicking the toggles through the
    // API leaves the focus on the add button.
    findIn<QToolButton>(screen, "sort_toggle_button")->click();
    findIn<QToolButton>(screen, "filter_toggle_button")->click();
    const QStringList expected{"add_new_donor_button",
                               "sort_toggle_button",
                               "filter_toggle_button",
                               "excel_button",
                               "pdf_button",
                               "only_consenting_check_box",
                               "search_donor_field",
                               "sort_segment_0",
                               "filter_category_dropdown",
                               "filter_status_dropdown",
                               "filter_gender_dropdown",
                               "filter_language_dropdown",
                               "filter_attention_dropdown",
                               "filter_consent_dropdown",
                               "donors_table"};
    // Records the focused control before each Tab, giving fifteen stops that must match the
    // expected order.
    QStringList order;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        order << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(order, expected);
    // Going backward from the table and prepending each stop rebuilds the forward order if
    // Shift+Tab retraces it exactly.
    screen->table()->setFocus();
    QStringList back;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        back.prepend(QApplication::focusWidget()->objectName());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    }
    QCOMPARE(back, expected);
    // The sort segments are one stop, as a group of choices: the arrow keys move the choice.
    auto* sortRow = findIn<SortBySegmentedButtonWidget>(screen, "sort_by_segmented_button");
    // Two Right keys move from the first segment to sort_segment_2 and also change the sort, so
    // the arrows move the choice, not only the focus.
    sortRow->segment(SortBySelections::donorNumberAscending)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("sort_segment_2"));
    QCOMPARE(screen->sortBySelection(), SortBySelections::donorLastNameAscending);
    // Enter presses the focused button of the top bar.
    QVERIFY(findIn<QWidget>(screen, "sort_by_segmented_button")->isVisible());
    findIn<QToolButton>(screen, "sort_toggle_button")->setFocus();
    // Return on the focused sort toggle hides the sort row, as a click does.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(!findIn<QWidget>(screen, "sort_by_segmented_button")->isVisible());
}

void TestDonorsScreen::sortFiltersAndFocusKeptOnReturn()
{
    std::unique_ptr<KVPLEODonor> window;
    DonorsScreen* screen = openDonors(window);
    QVERIFY(screen);
    Navigator* navigator = window->navigator();
    QSignalSpy refreshed(screen, &DonorsScreen::refreshed);
    findIn<QToolButton>(screen, "sort_toggle_button")->click();
    findIn<QToolButton>(screen, "filter_toggle_button")->click();
    auto* sortRow = findIn<SortBySegmentedButtonWidget>(screen, "sort_by_segmented_button");
    sortRow->segment(SortBySelections::donorTradingNameAscending)->click();
    auto* category = findIn<QComboBox>(screen, "filter_category_dropdown");
    category->setCurrentIndex(category->findText("Trust / Foundation"));
    // Each dropdown change starts a reload, so each is awaited before the next change.
    QVERIFY(refreshed.wait(10000));
    auto* language = findIn<QComboBox>(screen, "filter_language_dropdown");
    language->setCurrentIndex(language->findText("English"));
    QVERIFY(refreshed.wait(10000));
    QTest::keyClicks(findIn<QLineEdit>(screen, "search_donor_field"), "trust");
    // Trust, English and the search "trust" leave only Cape Trust (5); Hope Trust is Zulu.
    QCOMPARE(numbers(screen->tableModel()), (QList<qint64>{5}));

    // Open the donor from the keyboard and come back with Escape.
    QTableView* table = screen->table();
    table->setFocus();
    // Column 2 is chosen so the test can show the exact cell, not only the row, is restored on
    // return.
    table->setCurrentIndex(table->model()->index(0, 2));
    QTest::keyClick(table, Qt::Key_Return);
    QTRY_COMPARE(navigator->routeNames().size(), 2);
    auto* detail = qobject_cast<DonorDetailScreen*>(navigator->currentPage());
    QVERIFY(detail);
    // Waits until focus is inside the detail screen so Escape goes to it.
    QTRY_VERIFY(QApplication::focusWidget() && detail->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // Escape pops at once, so the route list is compared without retrying.
    QCOMPARE(navigator->routeNames(), QStringList{"/DonorsScreen"});
    QVERIFY(refreshed.wait(10000));

    // Everything chosen before is still in force and on show, and the row has the focus again.
    QCOMPARE(screen->sortBySelection(), SortBySelections::donorTradingNameAscending);
    QCOMPARE(screen->filterCategory(), std::optional(DonorCategory::trust));
    QCOMPARE(screen->filterLanguage(), std::optional<QString>("english"));
    QCOMPARE(screen->searchText(), QString("trust"));
    QVERIFY(sortRow->isVisible());
    QVERIFY(sortRow->segment(SortBySelections::donorTradingNameAscending)->isChecked());
    QCOMPARE(category->currentText(), QString("Trust / Foundation"));
    QCOMPARE(language->currentText(), QString("English"));
    QCOMPARE(numbers(screen->tableModel()), (QList<qint64>{5}));
    // Focus and current cell return to the table at row 0, column 2.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(table));
    QCOMPARE(table->currentIndex().row(), 0);
    QCOMPARE(table->currentIndex().column(), 2);
    // Alt+Left comes back the same way.
    QTest::keyClick(table, Qt::Key_Return);
    QTRY_COMPARE(navigator->routeNames().size(), 2);
    // Alt+Left goes back like Escape, with the filters and focus kept.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left, Qt::AltModifier);
    QCOMPARE(navigator->routeNames(), QStringList{"/DonorsScreen"});
    QVERIFY(refreshed.wait(10000));
    QCOMPARE(screen->filterCategory(), std::optional(DonorCategory::trust));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(table));
}

void TestDonorsScreen::columnsFitTheWholeListAfterASearchIsCleared()
{
    std::unique_ptr<KVPLEODonor> window;
    DonorsScreen* screen = openDonors(window);
    QVERIFY(screen);
    // A search that leaves a short row, then a reload while it is in force (coming back from a
    // donor), then the search cleared: every column still fits its longest value of all donors.
    auto* search = findIn<QLineEdit>(screen, "search_donor_field");
    // "karoo" leaves only Karoo Farms, a short row for the columns to fit.
    QTest::keyClicks(search, "karoo");
    QCOMPARE(numbers(screen->tableModel()), (QList<qint64>{4}));
    QSignalSpy refreshed(screen, &DonorsScreen::refreshed);
    // Opening the donor and going back starts a reload while the search still narrows the rows.
    clickDonor(screen, _ids[4]);
    QTRY_COMPARE(window->navigator()->routeNames().size(), 2);
    window->navigator()->pop();
    QVERIFY(refreshed.wait(10000));
    // Clearing the search brings back all five rows without a fetch.
    search->clear();
    QCOMPARE(screen->tableModel()->rowCount(), 5);
    QHeaderView* header = screen->table()->horizontalHeader();
    const QFontMetrics metrics(screen->table()->font());
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < DonorTableModel::columnTotal; ++column) {
            const QString text = screen->table()->model()->index(row, column).data().toString();
            // Each column must be at least the width of its text in the table's font plus a fixed
            // 16 px, for every row of all donors.
            QVERIFY2(header->sectionSize(column) >= metrics.horizontalAdvance(text) + 16,
                     qPrintable(QString("column %1 (%2 px) cuts \"%3\"")
                                    .arg(DonorTableModel::headerText(column))
                                    .arg(header->sectionSize(column))
                                    .arg(text)));
        }
    }
}

void TestDonorsScreen::listsAreFetchedOnceAndKeptWhileUnchanged()
{
    const QString& donorsPath = donorListPath;
    const QString receiptsPath = "receipts/get_all_receipts_for_client.php";
    // A fresh account, so its lists on the service and their tags start from nothing.
    QCOMPARE(_server.addClient("lists@example.org", "secret1"), QString());
    signIn("lists@example.org");
    donor_seed::add({1, DonorCategory::naturalPerson, "Lindiwe", "Mokoena", ""});
    const qsizetype donorsBefore = accessLines(_server, donorsPath).size();
    const qsizetype receiptsBefore = accessLines(_server, receiptsPath).size();

    // Opening: the drawer's reload and the screen's share one fetch and one decode.
    std::unique_ptr<KVPLEODonor> window;
    DonorsScreen* screen = openDonors(window);
    QVERIFY(screen);
    QCOMPARE(numbers(screen->tableModel()), (QList<qint64>{1}));
    // Both the receipts and the donor list are requested once with status 200, although the drawer
    // and the screen each start a reload.
    QTRY_COMPARE(accessLines(_server, receiptsPath).mid(receiptsBefore), QStringList{"200"});
    QTRY_COMPARE(accessLines(_server, donorsPath).mid(donorsBefore), QStringList{"200"});
    // The decoded index is kept; the same pointer later shows nothing was decoded again.
    const std::shared_ptr<const DonorListIndex> first = Providers::donor().donorIndex();

    // A refresh with nothing changed: the service answers 412 and nothing is decoded again.
    QSignalSpy refreshed(screen, &DonorsScreen::refreshed);
    findIn<QToolButton>(screen, "filter_toggle_button")->click();
    auto* category = findIn<QComboBox>(screen, "filter_category_dropdown");
    category->setCurrentIndex(category->findText("Natural Person"));
    QVERIFY(refreshed.wait(10000));
    // The refreshed argument is true for a successful refresh, including an unchanged list.
    QVERIFY(refreshed.last().at(0).toBool());
    QCOMPARE(Providers::donor().donorIndex(), first);
    QCOMPARE(numbers(screen->tableModel()), (QList<qint64>{1}));
    // The second donor-list request is answered 412, the service's reply for an unchanged list;
    // the receipts list gets the same.
    QTRY_COMPARE(accessLines(_server, donorsPath).mid(donorsBefore), (QStringList{"200", "412"}));
    QTRY_COMPARE(accessLines(_server, receiptsPath).mid(receiptsBefore), (QStringList{"200", "412"}));

    // Another desktop of the organisation adds a donor: the next refresh fetches the new list.
    ClientProvider otherDesktop(ConstantsNetwork::instance().apiWithVersion(), nullptr);
    QVERIFY(test_support::await(otherDesktop.login("lists@example.org", "secret1")));
    DonorProvider otherDonors(ConstantsNetwork::instance().apiWithVersion(), nullptr);
    KVDonor added = donor_seed::toDonor({2, DonorCategory::naturalPerson, "Sipho", "Ndlovu", ""});
    test_support::await(otherDonors.addDonor(*otherDesktop.client()->clientIdHash, added));
    findIn<QPushButton>(screen, "clear_filters_button")->click();
    QVERIFY(refreshed.wait(10000));
    // A new index object shows the changed list was decoded again.
    QVERIFY(Providers::donor().donorIndex() != first);
    QCOMPARE(numbers(screen->tableModel()), (QList<qint64>{1, 2}));
    QCOMPARE(findIn<QLabel>(screen, "donor_count_text")->text(), QString("Donor count: 2"));
    QTRY_COMPARE(accessLines(_server, donorsPath).mid(donorsBefore), (QStringList{"200", "412", "200"}));
    QTRY_COMPARE(accessLines(_server, receiptsPath).mid(receiptsBefore), (QStringList{"200", "412", "200"}));
    window.reset();
    signIn("donors@example.org");
}

void TestDonorsScreen::refreshLandingAfterTheScreenClosedIsDropped()
{
    donor_seed::reload(); // the store holds the list and its tag; the next fetch must decode
    {
        // Renaming donor 5 makes the next fetch return a changed list, so the reply must be
        // decoded and stored.
        KVDonor changed = donor_seed::fetch(_ids[5]);
        changed.donorTradingName = QString("Cape Trust Fund");
        QVERIFY(
            test_support::await(Providers::donor().updateDonor(*Providers::client().client()->clientIdHash, changed)));
    }
    QSignalSpy storeChanged(&Providers::donor(), &DonorProvider::changed);
    auto window = openWindowAt("/DonorsScreen");
    auto* screen = qobject_cast<DonorsScreen*>(window->navigator()->currentPage());
    // Right after opening, the first load has not arrived.
    QVERIFY(screen && !screen->isLoaded());
    QSignalSpy refreshed(screen, &DonorsScreen::refreshed);
    // The drawer's and the screen's refreshes start on the first turn after showing; the reply
    // needs further turns (the network, then the decoding on a worker).
    QCoreApplication::sendPostedEvents();
    QVERIFY(!screen->isLoaded());
    window.reset(); // closed before the reply is in
    // The provider still receives and stores the list after the window is gone.
    QTRY_VERIFY(storeChanged.count() > 0);
    // A further 200 ms gives any late refreshed signal time to arrive before checking none did.
    QTest::qWait(200);
    QCOMPARE(refreshed.count(), 0);
    // The store took the list all the same; the next opening shows it.
    QCOMPARE(Providers::donor().donorWithNumber(5, std::nullopt)->donorTradingName,
             std::optional<QString>(QString("Cape Trust Fund")));
    std::unique_ptr<KVPLEODonor> again;
    DonorsScreen* reopened = openDonors(again);
    QVERIFY(reopened);
    // Reopening shows all five donors from the stored list.
    QCOMPARE(numbers(reopened->tableModel()), (QList<qint64>{1, 2, 3, 4, 5}));
}

void TestDonorsScreen::failedRequestsKeepWhatWasShown()
{
    std::unique_ptr<KVPLEODonor> window;
    DonorsScreen* screen = openDonors(window);
    QVERIFY(screen);
    // Opens Ben Smithers, whose title and first tile are checked after the failure.
    clickDonor(screen, _ids[2]);
    QTRY_COMPARE(window->navigator()->routeNames().size(), 2);
    auto* detail = qobject_cast<DonorDetailScreen*>(window->navigator()->currentPage());
    // Its first refresh may have finished already; the one asked for below cannot succeed.
    QSignalSpy detailRefreshed(detail, &DonorDetailScreen::refreshed);
    auto* receipts = detail->findChild<ReceiptsTable*>();
    QVERIFY(receipts);
    QSignalSpy receiptsRefreshed(receipts, &ReceiptsTable::refreshed);
    // With the server stopped, every later request fails at the transport level.
    _server.stop();
    findIn<QToolButton>(detail, "refresh_icon_button")->click();
    // The last refreshed signal carries false for the failed refresh.
    QTRY_VERIFY(!detailRefreshed.isEmpty() && !detailRefreshed.last().at(0).toBool());
    // The receipts table's failure lands on its own time.
    QTRY_VERIFY(!receiptsRefreshed.isEmpty() && !receiptsRefreshed.last().at(0).toBool());
    // The floating message is the transport failure text.
    QCOMPARE(FloatingMessage::lastMessage(), RequestFailure::transportText);
    // The title and the first tile keep what the screen showed before the failed refresh.
    QCOMPARE(detail->title(), QString("Mr Ben Smithers's details"));
    QCOMPARE(detail->details()->tiles()[0]->value(), QString("2"));

    // Back on the register: the failed reload keeps the rows; a failed donor fetch opens nothing.
    FloatingMessage::clearMessages();
    QSignalSpy refreshed(screen, &DonorsScreen::refreshed);
    window->navigator()->pop();
    // Going back starts a reload of the register, which fails and reports false.
    QVERIFY(refreshed.wait(10000));
    QCOMPARE(refreshed.last().at(0).toBool(), false);
    // The failed reload leaves all five rows in place.
    QCOMPARE(numbers(screen->tableModel()), (QList<qint64>{1, 2, 3, 4, 5}));
    // Each message says the server could not be reached (a request of the closed detail screen
    // may fail after the clearing too).
    QVERIFY(!FloatingMessage::messages().isEmpty());
    for (const QString& message : FloatingMessage::messages())
        QCOMPARE(message, RequestFailure::transportText);
    // Counted before the click so the failure of the donor fetch shows as at least one new
    // message.
    const qsizetype before = FloatingMessage::messages().size();
    clickDonor(screen, _ids[1]);
    QTRY_VERIFY(FloatingMessage::messages().size() > before);
    // A further 200 ms gives a late push time to happen before checking that none did.
    QTest::qWait(200);
    // The failed fetch opens nothing; the register is still the only route.
    QCOMPARE(window->navigator()->routeNames(), QStringList{"/DonorsScreen"});
}

int main(int argc, char** argv)
{
    // A QApplication is needed for the widgets; the theme is applied so fonts and sizes are those
    // the columns and layouts are checked against.
    QApplication app(argc, argv);
    Theme::apply(app);
    TestDonorsScreen test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_donors_screen.moc"
