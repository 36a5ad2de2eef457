// The year-end run: the drawer's "Tax Certificates" dialog against the real dms-server, a
// company without a trading name failing with its reason in the summary and the register, a
// cancelled run leaving only whole files and a register that says what was not done, and the
// demonstration data making every certificate of every year.
#include "classes/providers/provider_client.h"
#include "classes/providers/provider_donor.h"
#include "classes/providers/provider_receipt.h"
#include "dms_server_fixture.h"
#include "donor_fixture.h"
#include "kv_drawer.h"
#include "main_providers.h"
#include "nv_helper.h"
#include "pdf/helper/pdf_helper.h"
#include "pdf/tax_certificate_run.h"
#include "sars/income_tax_number.h"
#include "sars/sa_id_number.h"
#include "task_wait.h"
#include "ui_test_helpers.h"
#include "widgets/dialogs.h"
#include "widgets/file_opener.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QTemporaryDir>

namespace {

// Starts from fullDonor and sets the title, initials, names, gender and a per-number email. The
// certificate file names below are built from the donor number, title, initials and last name, for
// example number 1 gives "18A-1-Ms A. …-2025-2026.pdf".
KVDonor certifiableDonor(qint64 clientId, qint64 number, const QString& lastName)
{
    KVDonor d = test_support::fullDonor(clientId, number);
    d.donorTitle = QStringLiteral("Ms");
    d.donorInitials = QStringLiteral("A.");
    d.donorFirstName = QStringLiteral("Ann");
    d.donorLastName = lastName;
    d.donorGender = DonorGender::female;
    d.donorEmailAddress = QStringLiteral("ann%1@example.org").arg(number);
    return d;
}

// The date is given as "yyyy-MM-dd hh:mm:ss" and converted by NVHelper; the amount is in cents, so
// 5050 is R 50.50.
KVReceipt receiptOn(qint64 donorId, qint64 number, const QString& date, qint64 cents)
{
    KVReceipt r;
    r.donorId = donorId;
    r.receiptNumber = number;
    r.receiptDate = NVHelper::dateTimeFromMySQLDateTime(date);
    r.receiptAmount = Money::fromCents(cents);
    return r;
}

// The Status column of a register, read by openpyxl.
QStringList registerStatuses(const QString& path)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import openpyxl, sys\n"
                                 "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                                 "for row in ws.iter_rows(min_row=2, values_only=True): print(row[9])\n"),
                  path});
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        return {QStringLiteral("python failed: ") + QString::fromUtf8(python.readAllStandardError())};
    // SkipEmptyParts drops the empty entry left after the final newline.
    return QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A file counts as whole only if it opens, starts with %PDF and, with trailing whitespace trimmed,
// ends with %%EOF, so a file cut off part-way fails.
bool isWholePdf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    return bytes.startsWith("%PDF") && bytes.trimmed().endsWith("%%EOF");
}

} // namespace

// The cases share one server and the organisation seeded in initTestCase.
// demonstrationDataMakesEveryCertificate signs in as another account, so it stays last in
// declaration order.
class TestTaxCertificates : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void dialogMakesEveryCertificateOfTheYear();
    void failedDonorsAreListedWithWhatToFix();
    void cancelLeavesWholeFilesAndSaysWhatWasNotDone();
    // Signs in as the demonstration organisation: the last test.
    void demonstrationDataMakesEveryCertificate();

private:
    QDialog* openDialog(QWidget* window);
    DmsServerFixture _server;
    // The signed-in client's hash, used by the seeding calls.
    QString _hash;
};

void TestTaxCertificates::initTestCase()
{
    const QString error = _server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(_server.addClient("year@example.org", "secret1"), QString());
    _server.pointApplicationHere();
    QVERIFY(test_support::await(Providers::client().login("year@example.org", "secret1")));
    const KVClient client = *Providers::client().client();
    _hash = *client.clientIdHash;

    // Two donors gave in 2025 / 2026 (one of them also the year before), one only in 2024 / 2025.
    QList<qint64> ids;
    for (const auto& [number, name] : QList<QPair<int, QString>>{{1, "Smith"}, {2, "Jones"}, {3, "Earlier"}}) {
        const KVDonor added =
            test_support::await(Providers::donor().addDonor(_hash, certifiableDonor(*client.clientId, number, name)));
        ids << *added.donorId;
    }
    // Tax years run from 1 March: 2025-03-01 and 2026-02-28 both fall in 2025/2026. That year gets
    // receipts 101, 102 and 104 from two donors, 100.00 + 50.50 + 10.70 = R 161.20; 2024/2025 gets
    // 103 and 105, 999.00 + 75.00 = R 1,074.00.
    for (const KVReceipt& r :
         {receiptOn(ids[0], 101, "2025-03-01 00:00:00", 10000), receiptOn(ids[0], 102, "2026-02-28 00:00:00", 5050),
          receiptOn(ids[0], 103, "2025-02-28 00:00:00", 99900), receiptOn(ids[1], 104, "2025-07-14 00:00:00", 1070),
          receiptOn(ids[2], 105, "2024-06-01 00:00:00", 7500)})
        QVERIFY(test_support::await(Providers::receipt().addReceipt(_hash, r)).has_value());
    // Loads all of the organisation's receipts into the receipt provider before any dialog is
    // opened.
    QVERIFY(test_support::await(Providers::receipt().getAllReceiptsForClient(_hash)));
    // Records the folders that are opened, so openedPaths can be checked.
    FileOpener::setRecording(true);
}

void TestTaxCertificates::init()
{
    Dialogs::Seam::clear();
    FileOpener::clearOpenedPaths();
}

// Takes the last visible drawer and clicks its entry if the entry reads "Tax Certificates". It
// returns nullptr when the drawer, the entry or the text is missing. The dialog is looked for
// right after the click without waiting, so it must be visible by the time click returns.
QDialog* TestTaxCertificates::openDialog(QWidget* window)
{
    KVDrawer* drawer = nullptr;
    for (KVDrawer* d : window->findChildren<KVDrawer*>())
        if (d->isVisible())
            drawer = d;
    if (!drawer)
        return nullptr;
    QPushButton* entry = findIn<QPushButton>(drawer, "drawer_tax_certificates");
    if (!entry || entry->text() != QStringLiteral("Tax Certificates"))
        return nullptr;
    entry->click();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(w);
            dialog && dialog->isVisible() && dialog->windowTitle() == QStringLiteral("Tax certificates for a tax year"))
            return dialog;
    return nullptr;
}

void TestTaxCertificates::dialogMakesEveryCertificateOfTheYear()
{
    auto window = openWindowAt("/HomeScreen");
    QDialog* dialog = openDialog(window.get());
    QVERIFY(dialog);

    auto* year = findIn<QComboBox>(dialog, "tax_certificates_year");
    QCOMPARE(year->accessibleName(), QString("Tax year"));
    // Only the two years that have receipts are offered, the newest first.
    QCOMPARE(year->count(), 2);
    QCOMPARE(year->itemText(0), QString("2025 / 2026"));
    QCOMPARE(year->itemText(1), QString("2024 / 2025"));
    auto* summary = findIn<QLabel>(dialog, "tax_certificates_summary");
    QCOMPARE(summary->text(), QString("2 donors gave R 161.20 in this tax year"));
    auto* folder = findIn<QLineEdit>(dialog, "tax_certificates_folder");
    QVERIFY(folder->text().endsWith("/18A certificates 2025-2026"));
    year->setCurrentIndex(1);
    QCOMPARE(summary->text(), QString("2 donors gave R 1,074.00 in this tax year"));
    QVERIFY(folder->text().endsWith("/18A certificates 2024-2025"));
    year->setCurrentIndex(0);

    // "Change…" takes the picked folder; a cancelled picker keeps the one shown.
    QTemporaryDir out;
    // The next picker returns this path; the empty name set after it acts as a cancelled picker,
    // so the folder stays.
    FilePicker::setNextFileName(out.path());
    findIn<QPushButton>(dialog, "tax_certificates_change_folder")->click();
    QCOMPARE(folder->text(), out.path());
    FilePicker::setNextFileName(QString());
    findIn<QPushButton>(dialog, "tax_certificates_change_folder")->click();
    QCOMPARE(folder->text(), out.path());

    // Set before the run, because the summary dialog appears only when the run ends.
    Dialogs::Seam::answerNext(true); // "Open folder" in the summary
    auto* create = findIn<QPushButton>(dialog, "tax_certificates_create");
    QCOMPARE(create->text(), QString("Create certificates"));
    create->click();
    // While the run is going, Cancel takes the place of Create.
    QVERIFY(findIn<QPushButton>(dialog, "tax_certificates_cancel")->isVisible());
    QVERIFY(!create->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(
        !Dialogs::Seam::shown().isEmpty() && Dialogs::Seam::shown().last().title == "Tax certificates", 60000);
    QCOMPARE(Dialogs::Seam::shown().last().text, QString("Created 2, skipped 0, failed 0."));
    QCOMPARE(Dialogs::Seam::shown().last().buttons, (QStringList{"Close", "Open folder"}));
    QTRY_COMPARE(FileOpener::openedPaths(), QStringList{out.path()});
    // The third donor gave nothing in 2025/2026, so the folder holds the register and two PDFs,
    // listed in name order.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files),
             (QStringList{"18A register 2025-2026.xlsx", "18A-1-Ms A. Smith-2025-2026.pdf",
                          "18A-2-Ms A. Jones-2025-2026.pdf"}));
    QVERIFY(isWholePdf(out.filePath("18A-1-Ms A. Smith-2025-2026.pdf")));
    QCOMPARE(registerStatuses(out.filePath("18A register 2025-2026.xlsx")), (QStringList{"Created", "Created"}));
    QVERIFY(create->isVisible());
    dialog->reject();
}

// The run is driven through TaxCertificateRun directly, with made-up donor ids 2001 and 2004 that
// the receipts refer to.
void TestTaxCertificates::failedDonorsAreListedWithWhatToFix()
{
    KVClient client = *Providers::client().client();
    // A person without a trading name or telephone record is certified; a company without a
    // trading name is not, and the summary and the register say why.
    KVDonor person = certifiableDonor(*client.clientId, 1, QStringLiteral("Smith"));
    person.donorId = 2001;
    person.donorTradingName = std::nullopt;
    person.donorTelephoneNumber = std::nullopt;
    // The company keeps an empty last name and no trading name, which is what makes it fail with
    // the reason below.
    KVDonor company = certifiableDonor(*client.clientId, 4, QString());
    company.donorId = 2004;
    company.donorCategory = DonorCategory::company;
    company.donorTradingName = std::nullopt;
    const QList<KVReceipt> receipts{receiptOn(2001, 1, "2025-06-01 00:00:00", 1000),
                                    receiptOn(2004, 2, "2025-06-02 00:00:00", 2000)};
    QTemporaryDir out;
    TaxCertificateRun run(client, {person, company}, receipts, 2025, out.path(), false);
    const TaxCertificateRun::Result result = test_support::await(run.run(), 120000);
    const QString reason = QString::fromUtf8("Donor 4 (Company): the trading name is empty \u2014 add it in the "
                                             "donor's details");
    QCOMPARE(TaxCertificateRun::summaryText(result), QString("Created 1, skipped 0, failed 1."));
    QCOMPARE(TaxCertificateRun::failureLines(result), QStringList{reason});
    // The register lists the donors in order: the person Created, then the company Failed with the
    // same reason as the summary.
    QCOMPARE(registerStatuses(result.registerPath), (QStringList{"Created", "Failed: " + reason}));
    QCOMPARE(QDir(out.path()).entryList({"*.pdf"}, QDir::Files), QStringList{"18A-1-Ms A. Smith-2025-2026.pdf"});

    // A long list ends with how many more the register holds.
    TaxCertificateRun::Result many;
    // Twenty-three failed rows: failureLines gives 20 donor lines and one "and 3 more" line, 21 in
    // all.
    for (int i = 1; i <= 23; ++i) {
        TaxCertificateRun::Row row;
        row.donor.donorNumber = i;
        row.status = TaxCertificateRun::Status::failed;
        row.reason = QStringLiteral("could not write");
        many.rows << row;
    }
    const QStringList lines = TaxCertificateRun::failureLines(many);
    QCOMPARE(lines.size(), 21);
    QCOMPARE(lines.first(), QString("Donor 1: could not write"));
    QCOMPARE(lines.last(), QString("and 3 more, listed in the register"));
}

// Thirty donors each have one receipt of 100 × i cents. The run is cancelled when progress first
// reports done == 1, so every row ends either created or not done, and none failed.
void TestTaxCertificates::cancelLeavesWholeFilesAndSaysWhatWasNotDone()
{
    KVClient client = *Providers::client().client();
    QList<KVDonor> donors;
    QList<KVReceipt> receipts;
    for (int i = 1; i <= 30; ++i) {
        KVDonor d = certifiableDonor(*client.clientId, i, QStringLiteral("Donor%1").arg(i));
        d.donorId = 1000 + i;
        donors << d;
        receipts << receiptOn(1000 + i, i, "2025-06-01 00:00:00", 100 * i);
    }
    QTemporaryDir out;
    TaxCertificateRun run(client, donors, receipts, 2025, out.path(), false);
    // The run itself is the connection's context, so the handler is disconnected when the run is
    // destroyed.
    connect(&run, &TaxCertificateRun::progress, &run, [&run](int done, int) {
        if (done == 1)
            run.cancel();
    });
    const TaxCertificateRun::Result result = test_support::await(run.run(), 120000);
    QVERIFY(result.cancelled);
    QVERIFY(result.created >= 1);
    QCOMPARE(result.failed, 0);
    const int notDone = int(std::count_if(result.rows.begin(), result.rows.end(), [](const auto& row) {
        return row.status == TaxCertificateRun::Status::notDone;
    }));
    QCOMPARE(result.created + notDone, 30);
    QVERIFY(notDone >= 1);

    // Exactly the created certificates are there, each whole, and nothing half-written.
    QStringList pdfs = QDir(out.path()).entryList({"*.pdf"}, QDir::Files);
    QCOMPARE(pdfs.size(), result.created);
    for (const QString& name : pdfs)
        QVERIFY2(isWholePdf(out.filePath(name)), qPrintable(name));
    // Only the created PDFs plus the register are in the folder: no partly written or temporary
    // files remain.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files).size(), result.created + 1);
    const QStringList statuses = registerStatuses(result.registerPath);
    QCOMPARE(statuses.size(), 30);
    QCOMPARE(statuses.count("Created"), result.created);
    QCOMPARE(statuses.count("Not done (cancelled)"), notDone);
}

// The CLI seeds a demonstration organisation with 60 donors and 400 receipts and reads its
// password from stdin. Signing in as it changes the store's account, which is why this case comes
// last.
void TestTaxCertificates::demonstrationDataMakesEveryCertificate()
{
    const servertest::CliResult seeded = servertest::runCli(
        {"seed-demo", "--db", _server.databaseUrl(), "--password-cost", "test", "--donors", "60", "--receipts", "400"},
        "demo-secret\n");
    QVERIFY2(seeded.exitCode == 0, seeded.err.constData());
    QVERIFY(test_support::await(Providers::client().login("demo@example.org", "demo-secret")));
    const KVClient client = *Providers::client().client();
    const QList<KVDonor> donors = test_support::await(Providers::donor().getAllDonors(*client.clientIdHash));
    QVERIFY(test_support::await(Providers::receipt().getAllReceiptsForClient(*client.clientIdHash)));
    const QList<KVReceipt> receipts = Providers::receipt().clientReceipts();
    QCOMPARE(donors.size(), 60);

    // The records follow the application's own rules.
    for (const KVDonor& d : donors) {
        const QString who = QStringLiteral("donor %1").arg(d.donorNumber);
        // value_or turns an unset number into an empty string, so each donor needs a telephone or
        // a mobile number.
        QVERIFY2(!d.donorTelephoneNumber.value_or(QString()).isEmpty() ||
                     !d.donorMobileNumber.value_or(QString()).isEmpty(),
                 qPrintable(who));
        // Donors other than natural persons need a trading name; trimming makes a name of spaces
        // count as empty.
        if (d.donorCategory != DonorCategory::naturalPerson)
            QVERIFY2(!d.donorTradingName.value_or(QString()).trimmed().isEmpty(), qPrintable(who));
        if (d.donorCategory == DonorCategory::naturalPerson || d.donorCategory == DonorCategory::parentGuardian)
            QVERIFY2(SaIdNumber::isValid(d.donorIDNumber), qPrintable(who + ": " + d.donorIDNumber));
        if (!d.donorIncomeTaxNumber.isEmpty())
            QVERIFY2(IncomeTaxNumber::isValid(d.donorIncomeTaxNumber), qPrintable(who + ": " + d.donorIncomeTaxNumber));
    }

    // Every year's run makes every certificate.
    const QList<int> years = TaxCertificateRun::taxYears(receipts);
    QVERIFY(!years.isEmpty());
    for (const int year : years) {
        QTemporaryDir out;
        TaxCertificateRun run(client, donors, receipts, year, out.path(), false);
        const TaxCertificateRun::Result result = test_support::await(run.run(), 300000);
        // On failure, the message lists failureLines so the donors at fault are named.
        QVERIFY2(result.failed == 0, qPrintable(TaxCertificateRun::failureLines(result).join(QLatin1Char('\n'))));
        // Created equal to the number of rows means no donor was skipped or failed.
        QCOMPARE(result.created, int(result.rows.size()));
        QVERIFY(result.created > 0);
        QCOMPARE(QDir(out.path()).entryList({"*.pdf"}, QDir::Files).size(), result.created);
    }
}

QTEST_MAIN(TestTaxCertificates)
#include "test_tax_certificates.moc"
