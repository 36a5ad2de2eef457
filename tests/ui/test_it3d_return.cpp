// The drawer's "SARS IT3(d) return" against the real dms-server: what blocks the return (the
// organisation's settings, a donor's missing tax number) with "Open donor", then, once mended,
// the file written (a test file, then a live one) and the workbook for the accountant.
#include "classes/providers/provider_client.h"
#include "classes/providers/provider_donor.h"
#include "classes/providers/provider_receipt.h"
#include "dms_server_fixture.h"
#include "donor_fixture.h"
#include "main_providers.h"
#include "nv_helper.h"
#include "pdf/helper/pdf_helper.h"
#include "screens/main/widgets/it3d_return_panel.h"
#include "task_wait.h"
#include "ui_test_helpers.h"
#include "widgets/dialogs.h"
#include "widgets/file_opener.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The label must equal a dropdown entry's text exactly, because checkedPanel selects it with
// findText; if nothing matches, findText gives -1 and setCurrentIndex(-1) leaves no period chosen
// instead of picking this tax year.
const QString period = QStringLiteral("2025 / 2026 tax year (March 2025 to February 2026)");

// Returns every item's text in display order, so a row's position in the result is its row in the
// list widget and the joined text can serve as a failure message.
QStringList rows(QListWidget* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

} // namespace

class TestIt3dReturn : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once: both test slots share the donors and receipts created here, and QtTest runs slots
    // in declaration order, so the blocker test must stay ahead of the one that mends the data.
    void initTestCase();
    void init();
    void blockersAreListedAndOpenTheDonor();
    void mendedDataWritesTheReturnAndTheWorkbook();

private:
    // A panel for the 2025 / 2026 tax year, checked.
    std::unique_ptr<It3dReturnPanel> checkedPanel();

    // Started once in initTestCase and kept for the whole run; every provider call in this file
    // goes to it.
    DmsServerFixture _server;
    QTemporaryDir _docs;
    // The logged-in client's id hash, passed to every provider call that reads or writes this
    // client's donors and receipts.
    QString _hash;
    KVDonor _complete;
    // Created with an empty income tax number, which is the donor blocker the first test expects
    // and the second test repairs.
    KVDonor _noTaxNumber;
};

void TestIt3dReturn::initTestCase()
{
    const QString error = _server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(_server.addClient("sars@example.org", "secret1"), QString());
    // The application is pointed at this server before the login, so the login and every later
    // provider call reach it.
    _server.pointApplicationHere();
    QVERIFY(test_support::await(Providers::client().login("sars@example.org", "secret1")));
    // Files written by the panel land in this temporary folder, which is where the second test
    // lists the I3D_*.psv files.
    PDFHelper::setDocumentsFolderOverride(_docs.path());
    // With recording on, opening the workbook adds its path to FileOpener::openedPaths(), which
    // the second test reads instead of looking for an external viewer.
    FileOpener::setRecording(true);
    const KVClient client = *Providers::client().client();
    _hash = *client.clientIdHash;

    KVDonor complete = test_support::fullDonor(*client.clientId, 1);
    complete.natureOfPerson = QStringLiteral("INDIVIDUAL");
    complete.donorIDType = QStringLiteral("South African ID");
    complete.countryOfIssue = QStringLiteral("South Africa");
    _complete = test_support::await(Providers::donor().addDonor(_hash, complete));
    // The copy keeps the completed fields; dropping the id, giving a new number and clearing the
    // tax number makes it a second donor with exactly one blocker.
    KVDonor missing = complete;
    missing.donorId.reset();
    missing.donorNumber = 2;
    missing.donorLastName = QStringLiteral("Nel");
    missing.donorIncomeTaxNumber.clear();
    _noTaxNumber = test_support::await(Providers::donor().addDonor(_hash, missing));
    QList<qint64> issued;
    // Three receipts, dated 2025-06-01, -02 and -03 (day = number - 100): 101 for donor 1 at
    // 150000 cents, 102 for donor 2 at 2550 cents, 103 for donor 1 at 99 cents. Only 101 and 102
    // are issued, so the return covers 2 donors and 2 receipts totalling 150000 + 2550 = 152550
    // cents, the "R 1,525.50" the second test expects; the 99 cents never appear.
    for (const auto& [donor, number, cents] : QList<std::tuple<qint64, qint64, qint64>>{
             {*_complete.donorId, 101, 150000}, {*_noTaxNumber.donorId, 102, 2550}, {*_complete.donorId, 103, 99}}) {
        KVReceipt r;
        r.donorId = donor;
        r.receiptNumber = number;
        r.receiptDate = NVHelper::dateTimeFromMySQLDateTime(QStringLiteral("2025-06-0%1 00:00:00").arg(number - 100));
        r.receiptAmount = Money::fromCents(cents);
        const auto stored = test_support::await(Providers::receipt().addReceipt(_hash, r));
        QVERIFY(stored);
        // The third stays a draft: it is not reported.
        if (number != 103)
            issued << *stored->receiptId;
    }
    // Marks the two collected receipts as issued with a certificate; receipt 103 is left out, so
    // it stays a draft.
    QVERIFY(test_support::await(Providers::receipt().recordIssue(_hash, issued, QStringLiteral("certificate"))));
}

// Clears the recorded dialogs and opened paths before each test, so the size checks of 1 and 2
// count only this test's dialogs and files.
void TestIt3dReturn::init()
{
    Dialogs::Seam::clear();
    FileOpener::clearOpenedPaths();
}

// Loads the receipts first so the panel is built from the store's current receipts, including any
// changes made earlier in the test. The period has to be chosen before check() runs, and awaiting
// check() makes sure the problem list, summary and buttons are filled in before the panel is
// returned.
std::unique_ptr<It3dReturnPanel> TestIt3dReturn::checkedPanel()
{
    test_support::await(Providers::receipt().getAllReceiptsForClient(_hash));
    auto panel = std::make_unique<It3dReturnPanel>(Providers::receipt().clientReceipts());
    auto* box = findIn<QComboBox>(panel.get(), "it3d_period_dropdown");
    box->setCurrentIndex(box->findText(period));
    test_support::await(panel->check());
    return panel;
}

void TestIt3dReturn::blockersAreListedAndOpenTheDonor()
{
    auto panel = checkedPanel();
    QCOMPARE(findIn<QComboBox>(panel.get(), "it3d_period_dropdown")->currentText(), period);
    auto* list = findIn<QListWidget>(panel.get(), "it3d_problem_list");
    const QStringList problems = rows(list);
    // The organisation's own settings first, then the donor, each saying what to fix.
    QVERIFY2(problems.size() >= 2, qPrintable(problems.join('\n')));
    QVERIFY2(problems.first().startsWith("Helping Hands: "), qPrintable(problems.first()));
    QVERIFY2(problems.join('\n').contains("(donor 2): The income tax number is missing"),
             qPrintable(problems.join('\n')));
    // Donor 1 has every field filled in, so no line may name it.
    QVERIFY(!problems.join('\n').contains("(donor 1)"));
    QVERIFY(findIn<QLabel>(panel.get(), "it3d_summary")->text().contains("block the return"));
    // Writing stays disabled as long as any blocker is listed.
    QVERIFY(!findIn<QPushButton>(panel.get(), "it3d_write_button")->isEnabled());
    // The accountant's workbook needs no clean data: it lists what blocks.
    QVERIFY(findIn<QPushButton>(panel.get(), "it3d_workbook_button")->isEnabled());

    // An organisation's line opens nothing; a donor's line opens that donor.
    auto* open = findIn<QPushButton>(panel.get(), "it3d_open_donor_button");
    // Row 0 is the organisation's line, as the startsWith check above shows, and that line has no
    // donor to open.
    list->setCurrentRow(0);
    QVERIFY(!open->isEnabled());
    // The row is found by its text instead of being assumed to be row 1; the contains check
    // earlier makes sure a matching line exists before it is dereferenced.
    const int donorRow = int(problems.indexOf(
        *std::find_if(problems.cbegin(), problems.cend(), [](const QString& p) { return p.contains("(donor 2)"); })));
    list->setCurrentRow(donorRow);
    QVERIFY(open->isEnabled());
    // The openDonor signal carries the KVDonor for the selected line, so its id has to match the
    // donor without a tax number.
    QSignalSpy opened(panel.get(), &It3dReturnPanel::openDonor);
    open->click();
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.first().first().value<KVDonor>().donorId, _noTaxNumber.donorId);

    // Another period throws the result away until it is checked.
    findIn<QComboBox>(panel.get(), "it3d_period_dropdown")->setCurrentIndex(0);
    QCOMPARE(list->count(), 0);
    QVERIFY(!findIn<QPushButton>(panel.get(), "it3d_workbook_button")->isEnabled());
}

void TestIt3dReturn::mendedDataWritesTheReturnAndTheWorkbook()
{
    // The organisation's settings through the Profile's road, and the donor's tax number.
    const KVClient c = *Providers::client().client();
    // The organisation's blocking settings are filled in through the same updateClient call the
    // Profile uses, including the SARS contact block.
    QVERIFY(test_support::await(Providers::client().updateClient(
        _hash, *c.clientId, c.clientName, c.clientName_af, c.emailAddress, c.telephone, c.postalAddress,
        c.physicalAddress, "", "", "", "930012345", "9001234567",
        ClientProvider::SarsSettings{"Anna van Wyk", "021 555 0101", "anna@example.org", ""})));
    // The provider's held client is refreshed so that the new panel's check reads the updated
    // settings and not the ones held since login.
    QVERIFY(test_support::await(Providers::client().refreshClientData(_hash, *c.clientId)));
    KVDonor mended = _noTaxNumber;
    mended.donorIncomeTaxNumber = QStringLiteral("0123456782");
    QVERIFY(test_support::await(Providers::donor().updateDonor(_hash, mended)));

    // A new panel is needed because the earlier result was built before the data was repaired.
    auto panel = checkedPanel();
    const QStringList problems = rows(findIn<QListWidget>(panel.get(), "it3d_problem_list"));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    // The totals come from the two issued receipts only: 150000 + 2550 cents = R 1,525.50. The
    // draft receipt 103 is excluded.
    QCOMPARE(findIn<QLabel>(panel.get(), "it3d_summary")->text(),
             QString("Nothing blocks the return: 2 donors, 2 receipts, R 1,525.50 in total."));

    // A test file by default.
    auto* write = findIn<QPushButton>(panel.get(), "it3d_write_button");
    QVERIFY(write->isEnabled());
    // Queues an answer for the next dialog the seam shows, so no modal dialog sits waiting for a
    // user while the write runs.
    Dialogs::Seam::answerNext(true);
    write->click();
    // The write finishes asynchronously, so the test waits up to 10 s for its result dialog.
    QTRY_COMPARE_WITH_TIMEOUT(Dialogs::Seam::shown().size(), 1, 10000);
    QCOMPARE(Dialogs::Seam::shown()[0].title, QString("Return written"));
    const QString text = Dialogs::Seam::shown()[0].text;
    QVERIFY2(text.startsWith("The return (test file) of 2 donors and 2 receipts, R 1,525.50 in total"),
             qPrintable(text));
    // The live check box is still unchecked, so exactly one test file is expected.
    const QStringList files = QDir(_docs.path()).entryList({"I3D_*.psv"}, QDir::Files);
    QCOMPARE(files.size(), 1);
    QFile file(_docs.path() + "/" + files.first());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The header starts with GH and carries a T field for a test file. There are two DR lines,
    // matching the two donors and two receipts in the summary.
    const QList<QByteArray> lines = file.readAll().split('\n');
    QVERIFY(lines.first().startsWith("GH|"));
    QVERIFY2(lines.first().contains("|T|"), lines.first().constData());
    QCOMPARE(std::count_if(lines.cbegin(), lines.cend(), [](const QByteArray& l) { return l.startsWith("DR|"); }), 2);

    // Live when chosen: a second file, a new name.
    findIn<QCheckBox>(panel.get(), "it3d_live_check_box")->setChecked(true);
    Dialogs::Seam::answerNext(true);
    write->click();
    QTRY_COMPARE_WITH_TIMEOUT(Dialogs::Seam::shown().size(), 2, 10000);
    QVERIFY(Dialogs::Seam::shown()[1].text.startsWith("The return (live submission)"));
    QCOMPARE(QDir(_docs.path()).entryList({"I3D_*.psv"}, QDir::Files).size(), 2);

    // The accountant's workbook is saved and opened.
    findIn<QPushButton>(panel.get(), "it3d_workbook_button")->click();
    QTRY_COMPARE_WITH_TIMEOUT(FileOpener::openedPaths().size(), 1, 10000);
    QVERIFY(FileOpener::openedPaths().first().endsWith("IT3d return.xlsx"));
    QVERIFY(QFileInfo(FileOpener::openedPaths().first()).size() > 0);
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestIt3dReturn test;
    // Runs the slots in declaration order; the QApplication must exist first because the panel is
    // built from widgets.
    return QTest::qExec(&test, argc, argv);
}

#include "test_it3d_return.moc"
