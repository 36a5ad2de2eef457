// Personal information in the application against the real dms-server: the donor's consent in
// the form and the Donors screen's filter, exports that leave out donors without consent (read
// back with openpyxl and pdftotext) and are logged; the access export's PDF and JSON with the
// record, every receipt and the log; anonymising refused with its date and done after the
// keeping period; the Retention check's list.
#include "classes/providers/provider_client.h"
#include "classes/providers/provider_donor.h"
#include "classes/providers/provider_receipt.h"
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
#include "screens/main/widgets/retention_panel.h"
#include "task_wait.h"
#include "theme/input_decorations.h"
#include "ui_test_helpers.h"
#include "widgets/dialogs.h"
#include "widgets/file_opener.h"
#include "widgets/floating_message.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

using donor_seed::Seed;

namespace {

// Returns the signed-in client's id hash, which every provider call here passes; it dereferences
// the optional, so it needs the login in initTestCase to have succeeded.
QString hash()
{
    return *Providers::client().client()->clientIdHash;
}

// Runs an external program and returns what it printed, so tests can read exports back with python
// and pdftotext.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // A timeout after 60 seconds or a non-zero exit gives text starting with "failed: " plus
    // stderr, which never equals an expected value and shows the cause in the failure message.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("failed: ") + QString::fromUtf8(process.readAllStandardError());
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Lists the donor numbers the table shows, in row order, so a filter's result can be compared as
// one list.
QList<qint64> numbers(const DonorTableModel* model)
{
    QList<qint64> shown;
    for (int row = 0; row < model->rowCount(); ++row)
        shown << model->donorAt(row).donorNumber;
    return shown;
}

void chooseText(QComboBox* combo, const QString& text)
{
    // findText gives -1 for a missing label, which leaves the combo with nothing selected instead
    // of failing here.
    combo->setCurrentIndex(combo->findText(text));
}

// Reads the server's log for one record and turns each entry into its action, followed by a space
// and the "document" value of its after-state when there is one, e.g. "export donor-list"; plain
// actions such as "view" stay bare.
QStringList actions(const QString& kind, qint64 id)
{
    QStringList out;
    for (const auto& entry : test_support::await(Providers::receipt().history(hash(), kind, id)))
        out << entry.action + (entry.after.contains(QLatin1String("document"))
                                   ? QLatin1Char(' ') + entry.after.value(QLatin1String("document")).toString()
                                   : QString());
    return out;
}

} // namespace

class TestPersonalInformation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void consentFiltersTheListAndTheExports();
    void theFormRecordsConsentWithItsDate();
    void accessExportHoldsEverythingHeld();
    void anonymiseIsRefusedWithTheDateThenDone();
    void retentionListsWhatMayGo();

private:
    // Creates a donor on the server whose names and telephone number are built from `number`, so
    // tests can search and check for them.
    KVDonor addDonor(qint64 number, MarketingConsent consent, DonorStatus status = DonorStatus::active);
    // In kind when `given` names what was given.
    qint64 addReceipt(qint64 donorId, qint64 number, QDate date, Money amount, const QString& given = QString());
    // Opens the donor's detail screen in a new window held by `window` and returns it once both
    // details and receipts have loaded, or null.
    DonorDetailScreen* openDetail(std::unique_ptr<KVPLEODonor>& window, const KVDonor& donor);

    // The dms-server the whole test case runs against, started once in initTestCase.
    DmsServerFixture _server;
    // Temporary folder that PDFHelper is pointed at, so exported files land there.
    QTemporaryDir _docs;
};

// Starts the server, adds a client and logs it in before any test runs; documents are redirected
// and file opens recorded instead of performed.
void TestPersonalInformation::initTestCase()
{
    const QString error = _server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(_server.addClient("privacy@example.org", "secret1"), QString());
    _server.pointApplicationHere();
    Providers::resetForTests();
    QVERIFY(test_support::await(Providers::client().login("privacy@example.org", "secret1")));
    PDFHelper::setDocumentsFolderOverride(_docs.path());
    FileOpener::setRecording(true);
}

// Clears queued dialog answers, recorded opened files and messages before each test, so counts
// such as one opened path or two shown dialogs cover only the current test.
void TestPersonalInformation::init()
{
    Dialogs::Seam::clear();
    FileOpener::clearOpenedPaths();
    FloatingMessage::clearMessages();
}

KVDonor TestPersonalInformation::addDonor(qint64 number, MarketingConsent consent, DonorStatus status)
{
    KVDonor d = donor_seed::toDonor(Seed{number, DonorCategory::naturalPerson, QStringLiteral("First%1").arg(number),
                                         QStringLiteral("Last%1").arg(number), QString()});
    d.donorStatus = status;
    d.marketingConsent = consent;
    // Only asked consent gets a date; this fixed date is what the detail screen later shows after
    // "Refused, recorded".
    if (consent != MarketingConsent::notAsked)
        d.marketingConsentDate = QDateTime(QDate(2025, 5, 6), QTime(7, 8));
    d.donorTelephoneNumber = QStringLiteral("021 555 0%1").arg(number);
    return test_support::await(Providers::donor().addDonor(hash(), d));
}

qint64 TestPersonalInformation::addReceipt(qint64 donorId, qint64 number, QDate date, Money amount,
                                           const QString& given)
{
    KVReceipt r;
    r.donorId = donorId;
    r.receiptNumber = number;
    r.receiptDate = QDateTime(date, QTime(9, 0));
    r.receiptAmount = amount;
    r.receiptDescription = QStringLiteral("Gift %1").arg(number);
    // A non-empty `given` turns the receipt into an in-kind gift with a valuation basis, which the
    // access export prints as words.
    if (!given.isEmpty()) {
        r.donationKind = QStringLiteral("inKind");
        r.inKindDescription = given;
        r.valuationBasis = QStringLiteral("Shop price");
    }
    const auto stored = test_support::await(Providers::receipt().addReceipt(hash(), r));
    // Gives -1 when the server stored nothing or returned no id, so callers check for a value
    // above zero.
    return stored ? stored->receiptId.value_or(-1) : -1;
}

// Assigning a new window destroys any window the caller held before, so the second call in a test
// replaces the first.
DonorDetailScreen* TestPersonalInformation::openDetail(std::unique_ptr<KVPLEODonor>& window, const KVDonor& donor)
{
    window = std::make_unique<KVPLEODonor>();
    window->resize(1250, 700);
    window->show();
    window->startAt("/LoginScreen");
    auto pushed = window->navigator()->push("/DonorDetailScreen", QVariant::fromValue(donor));
    auto* detail = qobject_cast<DonorDetailScreen*>(window->navigator()->currentPage());
    if (!detail)
        return nullptr;
    QSignalSpy refreshed(detail, &DonorDetailScreen::refreshed);
    QSignalSpy loaded(detail->receiptsTable(), &ReceiptsTable::refreshed);
    // The receipts table may have finished before the spy existed, so its signal is awaited only
    // when it is not yet loaded; either timeout returns null.
    if (!refreshed.wait(10000) || (!detail->receiptsTable()->isLoaded() && !loaded.wait(10000)))
        return nullptr;
    return detail;
}

// One donor for each consent value, checked both in the on-screen filter and in the two exports.
void TestPersonalInformation::consentFiltersTheListAndTheExports()
{
    addDonor(101, MarketingConsent::given);
    addDonor(102, MarketingConsent::refused);
    addDonor(103, MarketingConsent::notAsked);
    std::unique_ptr<KVPLEODonor> window = openWindowAt("/DonorsScreen");
    auto* screen = qobject_cast<DonorsScreen*>(window->navigator()->currentPage());
    QVERIFY(screen);
    QSignalSpy loaded(screen, &DonorsScreen::refreshed);
    QVERIFY(screen->isLoaded() || loaded.wait(10000));
    // "Last10" matches Last101, Last102 and Last103 but none of the donors the other tests add,
    // e.g. Last111 or Last121.
    QTest::keyClicks(findIn<QLineEdit>(screen, "search_donor_field"), "Last10");
    QCOMPARE(numbers(screen->tableModel()), (QList<qint64>{101, 102, 103}));

    findIn<QToolButton>(screen, "filter_toggle_button")->click();
    QComboBox* consent = findIn<KVDropdownField>(screen, "filter_consent_dropdown")->comboBox();
    QCOMPARE(consent->accessibleName(), QString("Marketing Consent"));
    chooseText(consent, "Refused");
    // The filter is applied after the combo changes, so the table is polled until it matches.
    QTRY_COMPARE(numbers(screen->tableModel()), (QList<qint64>{102}));
    chooseText(consent, "Not asked");
    QTRY_COMPARE(numbers(screen->tableModel()), (QList<qint64>{103}));
    chooseText(consent, "All");
    QTRY_COMPARE(numbers(screen->tableModel()), (QList<qint64>{101, 102, 103}));

    // The exports leave out everyone who did not agree, whatever the table shows.
    auto* only = findIn<QCheckBox>(screen, "only_consenting_check_box");
    QCOMPARE(only->text(), QString("Only donors who agreed to be contacted"));
    // After choosing "All" the table still shows all three donors; this box limits only what is
    // exported.
    only->setChecked(true);
    QSignalSpy exported(screen, &DonorsScreen::exported);
    findIn<QPushButton>(screen, "excel_button")->click();
    // The signal may already have fired by the time the click returns, so it is waited for only
    // when the spy is still empty.
    QVERIFY(!exported.isEmpty() || exported.wait(20000));
    const QString workbook = exported.takeFirst().at(0).toString();
    // Prints the first column of every row after the header row; only donor 101 has given consent,
    // so the output should be just "101".
    const QString rows = run("/usr/bin/python3", {"-c",
                                                  "import sys, openpyxl\n"
                                                  "for r in openpyxl.load_workbook(sys.argv[1]).active.iter_rows("
                                                  "min_row=2, values_only=True): print(r[0])\n",
                                                  workbook});
    QCOMPARE(rows.trimmed(), QString("101"));

    // Queues a yes for the dialog the PDF export shows before it writes the file.
    Dialogs::Seam::answerNext(true); // "No logo found"
    findIn<QPushButton>(screen, "pdf_button")->click();
    QVERIFY(!exported.isEmpty() || exported.wait(20000));
    const QString text = run("pdftotext", {"-layout", exported.takeFirst().at(0).toString(), "-"});
    QVERIFY2(text.contains("Last101"), qPrintable(text));
    QVERIFY(!text.contains("Last102") && !text.contains("Last103"));

    // Both exports are in the organisation's log, with who made them.
    const qint64 clientId = *Providers::client().client()->clientId;
    // The log entry may arrive after the export signal, so it is polled; the workbook's entry is
    // then expected to be there as well.
    QTRY_VERIFY(actions("client", clientId).contains("export donor-list"));
    QVERIFY(actions("client", clientId).contains("export donors-workbook"));
}

void TestPersonalInformation::theFormRecordsConsentWithItsDate()
{
    // Starting from "Not asked" means the donor has no consent date, so any date seen after saving
    // was set by the save.
    const KVDonor stored = addDonor(111, MarketingConsent::notAsked);
    std::unique_ptr<KVPLEODonor> window = openWindowAt("/DonorsScreen");
    auto pushed = window->navigator()->push(QStringLiteral("/DonorEditScreen"), QVariant::fromValue(stored));
    auto* form = qobject_cast<DonorEditScreen*>(window->navigator()->currentPage());
    QVERIFY(form);
    QComboBox* consent = findIn<KVDropdownField>(form, "donor_marketing_consent_dropdown")->comboBox();
    QCOMPARE(consent->currentText(), QString("Not asked"));
    QCOMPARE(consent->accessibleName(), QString("Direct Marketing Consent"));
    chooseText(consent, "Given");
    QSignalSpy saved(form, &DonorEditScreen::saved);
    Dialogs::Seam::answerNext(true); // "Success"
    findIn<QPushButton>(form, "donor_save_button")->click();
    QVERIFY(saved.wait(10000));
    QCOMPARE(saved.first().at(0).toBool(), true);
    const KVDonor after = donor_seed::fetch(*stored.donorId);
    QCOMPARE(after.marketingConsent, MarketingConsent::given);
    QVERIFY(after.marketingConsentDate);
    // The form records today's date when consent changes, not a date carried over from the donor.
    QCOMPARE(after.marketingConsentDate->date(), QDate::currentDate());
}

void TestPersonalInformation::accessExportHoldsEverythingHeld()
{
    const KVDonor donor = addDonor(121, MarketingConsent::refused);
    // Two receipts, the first of 123.45 three days back and the second in kind today; only the
    // first is issued, which the log records as one "receipt issue".
    const qint64 first = addReceipt(*donor.donorId, 9001, QDate::currentDate().addDays(-3), Money::fromCents(12345));
    const qint64 second =
        addReceipt(*donor.donorId, 9002, QDate::currentDate(), Money::fromCents(500), QStringLiteral("Ten blankets"));
    QVERIFY(first > 0 && second > 0);
    QVERIFY(test_support::await(Providers::receipt().recordIssue(hash(), {first}, QStringLiteral("receipt-en"))));

    std::unique_ptr<KVPLEODonor> window;
    DonorDetailScreen* screen = openDetail(window, donor);
    QVERIFY(screen);
    // Opening the record is logged with the person signed in.
    QTRY_VERIFY(actions("donor", *donor.donorId).contains("view"));
    // The tile combines the consent value with the date addDonor set.
    QCOMPARE(screen->details()->tile("Direct Marketing Consent")->value(), QString("Refused, recorded 06 May 2025"));

    findIn<QPushButton>(screen, "export_donor_data_button")->click();
    // Only one file is opened, the PDF; the JSON is read from beside it.
    QTRY_COMPARE_WITH_TIMEOUT(FileOpener::openedPaths().size(), 1, 30000);
    const QString pdf = FileOpener::openedPaths().first();
    // The name is "DonorData-", the donor number and PDFHelper's today as yyyyMMdd, e.g.
    // DonorData-121-20300115.pdf.
    QCOMPARE(QFileInfo(pdf).fileName(),
             QStringLiteral("DonorData-121-%1.pdf").arg(PDFHelper::today().toString(QStringLiteral("yyyyMMdd"))));
    // The JSON has the PDF's folder and base name with a .json ending.
    QFile jsonFile(QFileInfo(pdf).path() + QLatin1Char('/') + QFileInfo(pdf).completeBaseName() +
                   QStringLiteral(".json"));
    QVERIFY(jsonFile.open(QIODevice::ReadOnly));
    const QJsonObject json = QJsonDocument::fromJson(jsonFile.readAll()).object();
    const QJsonObject record = json.value("donor").toObject();
    QCOMPARE(record.value("donorNumber").toInteger(), 121);
    QCOMPARE(record.value("donorTelephoneNumber").toString(), QString("021 555 0121"));
    QCOMPARE(record.value("marketingConsent").toString(), QString("refused"));
    const QJsonArray receipts = json.value("receipts").toArray();
    QCOMPARE(receipts.size(), 2);
    QStringList logged;
    for (const QJsonValue entry : json.value("log").toArray())
        logged << entry.toObject().value("recordKind").toString() + QLatin1Char(' ') +
                      entry.toObject().value("action").toString();
    for (const char* expected : {"donor add", "donor view", "receipt add", "receipt issue"})
        QVERIFY2(logged.contains(QLatin1String(expected)), expected);
    // Each of the two receipts has its own "receipt add" entry.
    QCOMPARE(logged.count("receipt add"), 2);

    const QString text = run("pdftotext", {"-layout", pdf, "-"});
    for (const char* expected :
         {"Personal information held about donor 121", "Last121", "021 555 0121", "Direct Marketing Consent", "9001",
          "9002", "123.45", "Log entries",
          // what was given in kind, and the log's changes as words, not JSON
          "In kind: Ten blankets", "Value determined by: Shop price", "receiptStatus: draft → issued"})
        QVERIFY2(text.contains(QString::fromUtf8(expected)), expected);
    // Log changes must be printed as text, so no JSON object opening may appear in the PDF.
    QVERIFY(!text.contains(QLatin1String("{\"")));
    // The export itself is logged for the donor.
    QVERIFY(actions("donor", *donor.donorId).contains("export access-request"));
}

// A receipt dated today keeps the donor inside the keeping period, so the first attempt must be
// refused.
void TestPersonalInformation::anonymiseIsRefusedWithTheDateThenDone()
{
    const KVDonor young = addDonor(131, MarketingConsent::given);
    QVERIFY(addReceipt(*young.donorId, 9101, QDate::currentDate(), Money::fromCents(1000)) > 0);
    std::unique_ptr<KVPLEODonor> window;
    DonorDetailScreen* screen = openDetail(window, young);
    QVERIFY(screen);
    // Answers are used in order: the first confirms the anonymise dialog, the second closes the
    // refusal.
    Dialogs::Seam::answerNext(true); // "Anonymise"
    Dialogs::Seam::answerNext(true); // the refusal's "Ok"
    findIn<QPushButton>(screen, "anonymise_donor_button")->click();
    QTRY_COMPARE_WITH_TIMEOUT(Dialogs::Seam::shown().size(), 2, 10000);
    QCOMPARE(Dialogs::Seam::shown()[1].title, QString("Not anonymised"));
    // A receipt on or after 1 March falls in the tax year ending next year; e.g. one in April of
    // year Y gives Y+1, and the expected date is the last day of February in Y+6.
    const int taxYearEnds =
        QDate::currentDate().month() >= 3 ? QDate::currentDate().year() + 1 : QDate::currentDate().year();
    const QString until = QDate(taxYearEnds + 5, 3, 1).addDays(-1).toString(QStringLiteral("yyyy-MM-dd"));
    QVERIFY2(Dialogs::Seam::shown()[1].text.contains(until), qPrintable(Dialogs::Seam::shown()[1].text));
    // A refused anonymise leaves the record unchanged.
    QCOMPARE(screen->details()->tile("Last Name")->value(), QString("Last131"));

    // Clears the dialogs shown so far, so the next confirmation is counted on its own.
    Dialogs::Seam::clear();
    const KVDonor old = addDonor(132, MarketingConsent::given);
    // A receipt on 1 June seven years back belongs to the tax year ending six years back, whose
    // five years ended last February, so anonymising is allowed.
    QVERIFY(addReceipt(*old.donorId, 9201, QDate(QDate::currentDate().year() - 7, 6, 1), Money::fromCents(777)) > 0);
    DonorDetailScreen* oldScreen = openDetail(window, old);
    QVERIFY(oldScreen);
    Dialogs::Seam::answerNext(true);
    QSignalSpy refreshed(oldScreen->details(), &DonorDetails::refreshed);
    findIn<QPushButton>(oldScreen, "anonymise_donor_button")->click();
    QVERIFY(refreshed.wait(10000));
    QCOMPARE(oldScreen->details()->tile("Last Name")->value(), QString("Anonymised"));
    QCOMPARE(oldScreen->details()->tile("Telephone")->value(), QString());
    // The donor number stays after anonymising while names and telephone are replaced.
    QCOMPARE(oldScreen->details()->tile("Donor Number")->value(), QString("132"));
    // The receipt stays linked to the anonymised donor with its amount unchanged.
    QVERIFY(test_support::await(Providers::receipt().refreshDonorReceipts(hash(), *old.donorId)));
    QCOMPARE(Providers::receipt().donorReceipts().size(), 1);
    QCOMPARE(Providers::receipt().donorReceipts().first().receiptAmount, Money::fromCents(777));
}

void TestPersonalInformation::retentionListsWhatMayGo()
{
    // A receipt on the last day of February six years back has had its five years.
    const KVDonor due = addDonor(141, MarketingConsent::notAsked);
    // The last day of February is before 1 March, so its tax year ends six years back and its five
    // years have passed.
    QVERIFY(addReceipt(*due.donorId, 9301, QDate(QDate::currentDate().year() - 6, 3, 1).addDays(-1),
                       Money::fromCents(100)) > 0);
    const KVDonor kept = addDonor(142, MarketingConsent::notAsked);
    QVERIFY(addReceipt(*kept.donorId, 9302, QDate::currentDate(), Money::fromCents(100)) > 0);
    const KVDonor inactive = addDonor(143, MarketingConsent::notAsked, DonorStatus::inactive);
    // The panel is built from the providers' current lists, so both are reloaded from the server
    // first to include the donors just added.
    QVERIFY(test_support::await(Providers::donor().refreshDonors(hash())));
    QVERIFY(test_support::await(Providers::receipt().getAllReceiptsForClient(hash())));

    auto* panel = new RetentionPanel(Providers::receipt().clientReceipts(), Providers::donor().donors());
    // The panel has no parent, so this owner deletes it when the test ends.
    std::unique_ptr<RetentionPanel> owner(panel);
    auto* list = findIn<QListWidget>(panel, "retention_list");
    QStringList lines;
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text();
    QVERIFY2(lines.filter("Donor 141, Last141: last receipt").size() == 1, qPrintable(lines.join('\n')));
    // An inactive donor with no receipts is listed too, while donor 142, with a receipt today,
    // must not be.
    QVERIFY(lines.filter("Donor 143").first().endsWith("inactive, no receipts"));
    QVERIFY(lines.filter("Donor 142").isEmpty());

    auto* anonymise = findIn<QPushButton>(panel, "retention_anonymise");
    // The button stays disabled until a row is selected.
    QVERIFY(!anonymise->isEnabled());
    // The list's rows are in the same order as `lines`, so the index found there is the row to
    // select.
    list->setCurrentRow(int(lines.indexOf(lines.filter("Donor 141").first())));
    QVERIFY(anonymise->isEnabled());
    Dialogs::Seam::answerNext(true);
    anonymise->click();
    // The anonymised donor's row is removed from the list after the confirmation.
    QTRY_VERIFY_WITH_TIMEOUT(list->findItems("Donor 141", Qt::MatchStartsWith).isEmpty(), 10000);
    QCOMPARE(donor_seed::fetch(*due.donorId).donorLastName, std::optional<QString>("Anonymised"));
    // Only the selected donor is anonymised; the other listed donor keeps its name.
    QCOMPARE(donor_seed::fetch(*inactive.donorId).donorLastName, std::optional<QString>("Last143"));
}

// Creates the application and runs every private slot of the test class in declaration order.
QTEST_MAIN(TestPersonalInformation)
#include "test_personal_information.moc"
