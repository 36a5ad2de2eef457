// The donor detail screen against the real dms-server: after "Edit Donor Details" the title,
// the panel, the receipts table and the documents made from it use the saved record (read back
// with pdftotext); the refresh action reloads the receipts table; organisations are titled and
// listed as organisations; read-only values are named by their own text and labelled by their
// title for screen readers (also on the profile tiles).
#include "classes/providers/provider_client.h"
#include "classes/providers/provider_donor.h"
#include "classes/providers/provider_receipt.h"
#include "dms_server_fixture.h"
#include "donor_seed.h"
#include "main_providers.h"
#include "nv_helper.h"
#include "pdf/helper/pdf_helper.h"
#include "screens/donors/donor_detail_screen.h"
#include "screens/donors/donor_edit_screen.h"
#include "screens/donors/widgets/donor_details.h"
#include "screens/donors/widgets/receipts_table.h"
#include "screens/main/widgets/profile_list_tile.h"
#include "task_wait.h"
#include "theme/theme.h"
#include "ui_test_helpers.h"
#include "widgets/dialogs.h"
#include "widgets/file_opener.h"
#include "widgets/floating_message.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

using donor_seed::Seed;

namespace {

// Returns the client id hash of the logged-in client, which every provider call below passes
// along; it dereferences the optional, so it needs the login done in initTestCase first.
QString hash()
{
    return *Providers::client().client()->clientIdHash;
}

QString pdfText(const QString& file)
{
    QProcess process;
    // Runs pdftotext with layout kept and output sent to stdout ("-"), so the PDF's text is read
    // straight from the process without a temporary text file.
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    // On a timeout of sixty seconds or a non-zero exit, the stderr text is returned instead, so a
    // later contains() check fails and its QVERIFY2 message shows why.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("pdftotext failed: ") + QString::fromUtf8(process.readAllStandardError());
    // simplified() folds runs of spaces and newlines from the layout mode into single spaces, so
    // checks such as "Tel: " followed by a number match however wide the columns were.
    return QString::fromUtf8(process.readAllStandardOutput()).simplified();
}

// What a screen reader says for a widget: its name, and the name of the label that labels it.
QString accessibleName(QWidget* widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}
QString labelledBy(QWidget* widget)
{
    // Only the first Label relation is read; the loop returns on its first pass and an unlabelled
    // widget gives an empty string.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    for (const auto& [label, relation] : face->relations(QAccessible::Label))
        return label->text(QAccessible::Name);
    return QString();
}

// Clicks `button` of the first row and waits until the table's action has ended; the client has
// no logo, so "No logo found" is answered.
bool clickAndWait(ReceiptsTable* table, const char* button)
{
    // The answer is queued before the click so that the "No logo found" question raised during the
    // action is answered at once and does not block the test.
    Dialogs::Seam::answerNext(true);
    // The spy is made before the click so an actionFinished emitted during click() is still
    // counted.
    QSignalSpy finished(table, &ReceiptsTable::actionFinished);
    // Only the first receipt row (index 0) is used; a missing row or button returns false, failing
    // the caller's QVERIFY without a click.
    auto* actions = table->findChild<QWidget*>(QStringLiteral("receipt_actions_0"));
    auto* push = actions ? actions->findChild<QPushButton*>(QString::fromLatin1(button)) : nullptr;
    if (!push)
        return false;
    push->click();
    // True only if the table reports the action ended within thirty seconds.
    return finished.wait(30000);
}

} // namespace

class TestDonorDetail : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void documentsPrintTheDonorAsSaved();
    void sarsProblemsAreMarked();
    void refreshReloadsTheReceiptsTable();
    void organisationsLookLikeOrganisations_data();
    void organisationsLookLikeOrganisations();
    void valuesAreNamedByTheirOwnText();

private:
    // Builds a fresh main window into the caller's pointer, so the window and its screens live
    // until the test method returns.
    DonorDetailScreen* open(std::unique_ptr<KVPLEODonor>& window, const KVDonor& donor);
    // The dms-server started once for the whole run and shared by every test method; donors added
    // by one test stay in it for the next.
    DmsServerFixture _server;
    // Folder the generated PDFs are written to; QTemporaryDir removes it when the test object is
    // destroyed.
    QTemporaryDir _docs;
};

void TestDonorDetail::initTestCase()
{
    // start() returns an empty string on success and an error text otherwise, which QVERIFY2
    // prints.
    const QString error = _server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(_server.addClient("detail@example.org", "secret1"), QString());
    // After this, the application's providers talk to this server, so the login and every later
    // provider call reach it.
    _server.pointApplicationHere();
    QVERIFY(test_support::await(Providers::client().login("detail@example.org", "secret1")));
    // Documents are written into the temporary folder so documentsPrintTheDonorAsSaved can find
    // them by name with _docs.filePath.
    PDFHelper::setDocumentsFolderOverride(_docs.path());
    // Opened files are recorded as paths rather than handed on, and init clears that record before
    // each test.
    FileOpener::setRecording(true);
}

void TestDonorDetail::init()
{
    // Clears queued answers and the list of shown dialogs, so Dialogs::Seam::shown() in a test
    // holds only that test's dialogs.
    Dialogs::Seam::clear();
    FileOpener::clearOpenedPaths();
    FloatingMessage::clearMessages();
}

DonorDetailScreen* TestDonorDetail::open(std::unique_ptr<KVPLEODonor>& window, const KVDonor& donor)
{
    window = std::make_unique<KVPLEODonor>();
    window->resize(1250, 700);
    window->show();
    // The login route is put at the bottom of the stack first, so the detail screen is pushed on
    // top as it is in the application.
    window->startAt("/LoginScreen");
    auto pushed = window->navigator()->push("/DonorDetailScreen", QVariant::fromValue(donor));
    auto* detail = qobject_cast<DonorDetailScreen*>(window->navigator()->currentPage());
    if (!detail)
        return nullptr;
    QSignalSpy refreshed(detail, &DonorDetailScreen::refreshed);
    QSignalSpy loaded(detail->receiptsTable(), &ReceiptsTable::refreshed);
    // Waits for the screen's own load, then for the receipts table; if the table already loaded
    // before the spy existed, isLoaded() skips the wait that would otherwise time out. A timeout
    // returns nullptr, which the caller's QVERIFY turns into a failure.
    if (!refreshed.wait(10000) || (!detail->receiptsTable()->isLoaded() && !loaded.wait(10000)))
        return nullptr;
    return detail;
}

void TestDonorDetail::documentsPrintTheDonorAsSaved()
{
    KVDonor person = donor_seed::toDonor(Seed{11, DonorCategory::naturalPerson, "Ann", "Botha", ""});
    person.donorTitle = QStringLiteral("Ms");
    person.donorInitials = QStringLiteral("A.");
    person.donorIDNumber = QStringLiteral("8001015009087");
    person.donorTelephoneNumber = QStringLiteral("021 555 0101");
    person.donorMobileNumber = QStringLiteral("082 555 0101");
    // addDonor returns the stored donor, whose donorId the receipt below needs; the local copy is
    // replaced by it.
    person = test_support::await(Providers::donor().addDonor(hash(), person));
    KVReceipt receipt;
    receipt.donorId = *person.donorId;
    receipt.receiptNumber = 501;
    receipt.receiptDate = NVHelper::dateTimeFromMySQLDateTime(QStringLiteral("2025-06-02 00:00:00"));
    receipt.receiptAmount = Money::fromCents(12345);
    // The donor starts with one receipt so that row 0 of the receipts table exists for
    // clickAndWait.
    QVERIFY(test_support::await(Providers::receipt().addReceipt(hash(), receipt)).has_value());

    std::unique_ptr<KVPLEODonor> window;
    DonorDetailScreen* detail = open(window, person);
    QVERIFY(detail);
    Navigator* navigator = window->navigator();

    // The telephone and mobile numbers are corrected and the last name changed in the form.
    findIn<QPushButton>(detail, "edit_donor_details_button")->click();
    // QTRY_COMPARE polls because the edit screen may be pushed after the click returns.
    QTRY_COMPARE(navigator->routeNames().last(), QString("/DonorEditScreen"));
    auto* form = qobject_cast<DonorEditScreen*>(navigator->currentPage());
    QVERIFY(form);
    findIn<QLineEdit>(form, "donor_telephone_number_field")->setText("021 999 0000");
    findIn<QLineEdit>(form, "donor_mobile_number_field")->setText("083 777 1111");
    findIn<QLineEdit>(form, "donor_last_name_field")->setText("Botha-Smit");
    // The spy is set up before saving; the panel's refresh is the sign that the screen has
    // reloaded the saved record.
    QSignalSpy panelRefreshed(detail->details(), &DonorDetails::refreshed);
    Dialogs::Seam::answerNext(true); // "Success"
    findIn<QPushButton>(form, "donor_save_button")->click();
    QVERIFY(panelRefreshed.wait(10000));
    // After the save the navigator has returned to the detail screen.
    QCOMPARE(navigator->routeNames().last(), QString("/DonorDetailScreen"));

    // The title, the panel and the receipts table all hold the saved record.
    QCOMPARE(detail->title(), QString("Ms Ann Botha-Smit's details"));
    // Each part is checked separately because the title, the panel tile and the receipts table
    // hold their own copies of the donor.
    QCOMPARE(detail->details()->tile("Telephone")->value(), QString("021 999 0000"));
    QCOMPARE(detail->receiptsTable()->donor().donorTelephoneNumber, std::optional<QString>("021 999 0000"));
    // The screen and its panel must hold an identical donor.
    QCOMPARE(detail->donor(), detail->details()->donor());

    // A receipt made right away prints the new mobile number and name; a certificate the new
    // telephone number.
    ReceiptsTable* table = detail->receiptsTable();
    // Receipt 501 leads to a PDF whose name is built from the receipt number and the donor's
    // title, initials and edited last name, so finding the file already shows the new name was
    // used.
    QVERIFY(clickAndWait(table, "receipt_english_button"));
    const QString receiptText = pdfText(_docs.filePath("501-Ms A. Botha-Smit-20250602.pdf"));
    // The old mobile number must be absent, so a document built from the donor as first opened
    // fails here.
    QVERIFY2(receiptText.contains("Tel: 083 777 1111") && !receiptText.contains("082 555 0101"),
             qPrintable(receiptText));
    QVERIFY(clickAndWait(table, "tax_certificate_button"));
    // The certificate's file name has the donor number 11, the donor's name and receipt 501; its
    // text must carry the telephone number, not the mobile number.
    const QString certificateText = pdfText(_docs.filePath("18A-11-Ms A. Botha-Smit-2025-2026-501.pdf"));
    QVERIFY2(certificateText.contains("CONTACT NUMBER: 021 999 0000"), qPrintable(certificateText));
    QVERIFY2(certificateText.contains("NAME OF DONOR: Ms A. Botha-Smit"), qPrintable(certificateText));
    // Any dialog other than the save confirmation and the logo question, such as an error, fails
    // the test with its text shown.
    for (const auto& shown : Dialogs::Seam::shown())
        QVERIFY2(shown.title == QString("Success") || shown.title == QString("No logo found"), qPrintable(shown.text));
}

void TestDonorDetail::sarsProblemsAreMarked()
{
    // A natural person with a South African ID but no income tax number; only the tax number tile
    // should report a problem.
    KVDonor person = donor_seed::toDonor(Seed{912, DonorCategory::naturalPerson, "Sipho", "Dube", ""});
    person.natureOfPerson = QStringLiteral("INDIVIDUAL");
    person.donorIDType = QStringLiteral("South African ID");
    person.countryOfIssue = QStringLiteral("South Africa");
    person.donorIDNumber = QStringLiteral("8003015000082");
    person = test_support::await(Providers::donor().addDonor(hash(), person));
    std::unique_ptr<KVPLEODonor> window;
    DonorDetailScreen* detail = open(window, person);
    QVERIFY(detail);
    DonorDetails* panel = detail->details();
    QCOMPARE(panel->tile("Tax Number")->problem(),
             QString("The income tax number is missing; the SARS return needs it"));
    // The problem must also be visible on screen, not only held by the tile.
    auto* shown = panel->tile("Tax Number")->findChild<QLabel*>(QStringLiteral("tile_problem"));
    QVERIFY(shown && shown->isVisible());
    // These tiles have their data filled in and must report no problem.
    for (const char* clean : {"ID Number", "ID Type", "Country Of Issue", "Category", "Postal Address"})
        QCOMPARE(panel->tile(clean)->problem(), QString());

    // An organisation stored without a nature of person: marked on its category.
    KVDonor company = donor_seed::toDonor(Seed{913, DonorCategory::company, "", "", "Dube Holdings"});
    // The company has a registration and tax number but no nature of person set, so its only
    // problem is on the Category tile.
    company.donorIDNumber = QStringLiteral("2015/123456/07");
    company.donorIncomeTaxNumber = QStringLiteral("9001234567");
    company = test_support::await(Providers::donor().addDonor(hash(), company));
    std::unique_ptr<KVPLEODonor> companyWindow;
    DonorDetailScreen* companyDetail = open(companyWindow, company);
    QVERIFY(companyDetail);
    QCOMPARE(companyDetail->details()->tile("Category")->problem(), QString("Choose the nature of person"));
    QCOMPARE(companyDetail->details()->tile("Tax Number")->problem(), QString());
}

void TestDonorDetail::refreshReloadsTheReceiptsTable()
{
    const KVDonor donor = donor_seed::add(Seed{12, DonorCategory::naturalPerson, "Ben", "Nel", ""});
    std::unique_ptr<KVPLEODonor> window;
    DonorDetailScreen* detail = open(window, donor);
    QVERIFY(detail);
    // A new donor starts with no receipts, so the single row below can only come from the refresh.
    QCOMPARE(detail->receiptsTable()->rowCount(), 0);

    // A receipt added elsewhere shows after the refresh action.
    KVReceipt receipt;
    receipt.donorId = *donor.donorId;
    receipt.receiptNumber = 601;
    receipt.receiptDate = NVHelper::dateTimeFromMySQLDateTime(QStringLiteral("2025-07-01 00:00:00"));
    receipt.receiptAmount = Money::fromCents(500);
    QVERIFY(test_support::await(Providers::receipt().addReceipt(hash(), receipt)).has_value());
    // The spy exists before the click so the table's refresh is not missed.
    QSignalSpy tableRefreshed(detail->receiptsTable(), &ReceiptsTable::refreshed);
    findIn<QToolButton>(detail, "refresh_icon_button")->click();
    QVERIFY(tableRefreshed.wait(10000));
    QCOMPARE(detail->receiptsTable()->rowCount(), 1);
}

void TestDonorDetail::organisationsLookLikeOrganisations_data()
{
    QTest::addColumn<DonorCategory>("category");
    QTest::addColumn<QString>("trading");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("organisation");
    // Titles are the trading name with "'s details" appended, even after a trailing apostrophe as
    // in the church row; the organisation column picks which tiles are expected.
    QTest::newRow("company") << DonorCategory::company << "Karoo Koffie (Edms) Bpk"
                             << "Karoo Koffie (Edms) Bpk's details" << true;
    QTest::newRow("church") << DonorCategory::church << "St. Mary's"
                            << "St. Mary's's details" << true;
    QTest::newRow("school") << DonorCategory::school << "Laerskool Généve"
                            << "Laerskool Généve's details" << true;
    QTest::newRow("trust") << DonorCategory::trust << "Siyakhula Trust"
                           << "Siyakhula Trust's details" << true;
    // Without a trading name the title keeps its spaces, giving "  's details"; the parent row
    // likewise starts with a space.
    QTest::newRow("company without a trading name") << DonorCategory::company << ""
                                                    << "  's details" << true;
    QTest::newRow("parent") << DonorCategory::parentGuardian << "Jan Botha"
                            << " Jan Botha's details" << false;
}

void TestDonorDetail::organisationsLookLikeOrganisations()
{
    QFETCH(DonorCategory, category);
    QFETCH(QString, trading);
    QFETCH(QString, title);
    QFETCH(bool, organisation);
    // Static, so it keeps counting across data rows: the six rows get donor numbers 21 to 26 and
    // never collide in the shared server.
    static qint64 number = 20;
    // Organisations are seeded with empty first and last names, persons with a first and last name
    // and no trading name.
    Seed seed{++number, category, organisation ? "" : "Jan", organisation ? "" : "Botha", trading};
    KVDonor donor = donor_seed::toDonor(seed);
    donor.donorIDNumber = QStringLiteral("2019/123456/07");
    donor = test_support::await(Providers::donor().addDonor(hash(), donor));
    std::unique_ptr<KVPLEODonor> window;
    DonorDetailScreen* detail = open(window, donor);
    QVERIFY(detail);
    QCOMPARE(detail->title(), title);
    DonorDetails* panel = detail->details();
    // The same stored number is shown under a different label depending on whether the donor is an
    // organisation.
    const QString numberLabel = organisation ? "Registration Number" : "ID Number";
    QVERIFY(panel->tile(numberLabel));
    QCOMPARE(panel->tile(numberLabel)->value(), QString("2019/123456/07"));
    // These eight person-only tiles must exist for persons and be absent for organisations.
    for (const QString label :
         {"ID Type", "Country Of Issue", "Title", "Initials", "First Name", "Last Name", "Gender", "Birth Date"})
        QCOMPARE(panel->tile(label) != nullptr, !organisation);
    // 22 person tiles minus the 8 person-only ones leaves the 14 an organisation shows.
    QCOMPARE(panel->tiles().size(), organisation ? 14 : 22);
    for (DonorDetailsListTile* tile : panel->tiles())
        QVERIFY2(tile->isVisible(), qPrintable(tile->label()));

    // Saved as a natural person, the panel shows a person's lines again, in order.
    if (organisation) {
        // The copy keeps the donor id, so updateDonor changes the same stored record the screen
        // shows.
        KVDonor person = donor;
        person.donorCategory = DonorCategory::naturalPerson;
        person.donorFirstName = QStringLiteral("Ina");
        person.donorLastName = QStringLiteral("Nel");
        QVERIFY(test_support::await(Providers::donor().updateDonor(hash(), person)));
        QSignalSpy refreshed(detail, &DonorDetailScreen::refreshed);
        // The screen is not told of the update; only the refresh action makes it reload.
        findIn<QToolButton>(detail, "refresh_icon_button")->click();
        QVERIFY(refreshed.wait(10000));
        QCOMPARE(detail->title(), QString(" Ina Nel's details"));
        QCOMPARE(panel->tiles().size(), 22);
        // Checks that the person tiles come back in their usual order after the panel was built
        // for an organisation: ID Number at index 3, First Name at 10.
        QCOMPARE(panel->tiles()[3]->label(), QString("ID Number"));
        QCOMPARE(panel->tiles()[10]->label(), QString("First Name"));
        QCOMPARE(panel->tiles()[10]->value(), QString("Ina"));
        // Tile object names follow their index, so index 9 is named "donor_detail_9".
        QCOMPARE(panel->tiles()[9]->objectName(), QString("donor_detail_9"));
        // Polled, since a tile added back by the reload may become visible only after the layout
        // has been processed.
        QTRY_VERIFY(panel->tiles()[9]->isVisible());
    }
}

void TestDonorDetail::valuesAreNamedByTheirOwnText()
{
    KVDonor donor = donor_seed::toDonor(Seed{9001, DonorCategory::naturalPerson, "Ann", "Smith", ""});
    donor.donorTelephoneNumber = QStringLiteral("021 555 0199");
    donor = test_support::await(Providers::donor().addDonor(hash(), donor));
    std::unique_ptr<KVPLEODonor> window;
    DonorDetailScreen* detail = open(window, donor);
    QVERIFY(detail);
    // "Donor Number, 9001": the value says its number and is labelled by its title.
    int named = 0;
    // Every tile's value label must be labelled by the tile's title, whatever its value.
    for (DonorDetailsListTile* tile : detail->details()->tiles()) {
        auto* value = tile->findChild<QLabel*>(QStringLiteral("tile_value"));
        QVERIFY(value);
        QCOMPARE(labelledBy(value), tile->label());
        // An empty value has no text of its own; Qt then names it by its label.
        if (!tile->value().isEmpty()) {
            QCOMPARE(accessibleName(value), tile->value());
            ++named;
        }
    }
    // At least eight tiles of this donor carry a value, so the name check above ran on real text.
    QVERIFY(named >= 8);
    auto* number = detail->details()->tile("Donor Number")->findChild<QLabel*>(QStringLiteral("tile_value"));
    QCOMPARE(accessibleName(number), QString("9001"));
    QCOMPARE(labelledBy(number), QString("Donor Number"));

    // The profile screen's tiles: the same.
    ProfileListTile profile(QStringLiteral("telephone_tile"), QIcon(), QStringLiteral("Telephone"),
                            QStringLiteral("021 555 0199"));
    profile.show();
    QCOMPARE(accessibleName(profile.subtitleLabel()), QString("021 555 0199"));
    QCOMPARE(labelledBy(profile.subtitleLabel()), QString("Telephone"));
    // The accessible name must follow a changed subtitle, not stay at the text the tile was built
    // with.
    profile.setSubtitle(QStringLiteral("021 555 0200"));
    QCOMPARE(accessibleName(profile.subtitleLabel()), QString("021 555 0200"));
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The application theme is applied before any widget is built, so the screens are laid out as
    // in the application.
    Theme::apply(app);
    TestDonorDetail test;
    // qExec runs initTestCase once, then init before each test slot, each data row included.
    return QTest::qExec(&test, argc, argv);
}

#include "test_donor_detail.moc"
