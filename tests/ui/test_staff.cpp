// Staff accounts in the application against the real dms-server: what each role is offered,
// the password change a temporary password forces, and the Staff screen's actions.
#include "classes/providers/provider_client.h"
#include "classes/providers/provider_receipt.h"
#include "classes/providers/provider_staff.h"
#include "dms_server_fixture.h"
#include "donor_seed.h"
#include "kv_drawer.h"
#include "main_providers.h"
#include "screens/donors/donor_detail_screen.h"
#include "screens/donors/widgets/receipts_table.h"
#include "screens/receipts/receipt_edit_screen.h"
#include "screens/staff/staff_member_form.h"
#include "screens/staff/staff_screen.h"
#include "task_wait.h"
#include "theme/input_decorations.h"
#include "ui_test_helpers.h"
#include "widgets/dialogs.h"
#include "widgets/floating_message.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QSignalSpy>
#include <QTableView>
#include <QToolButton>

namespace {

// The administrator account that initTestCase registers and that signInAsAdministrator uses.
const QString adminEmail = "office@example.org";
const QString adminPassword = "office-pw";

// Looks through the top-level widgets for a visible QDialog whose title matches exactly. It
// returns nullptr when there is none, so callers wrap it in QTRY_VERIFY to wait for the dialog to
// appear.
QDialog* openDialog(const QString& title)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(w);
        if (dialog && dialog->isVisible() && dialog->windowTitle() == title)
            return dialog;
    }
    return nullptr;
}

// Reads the display text of column col for every row, in model order; an empty model gives an
// empty list.
QStringList column(QTableView* table, int col)
{
    QStringList out;
    for (int row = 0; row < table->model()->rowCount(); ++row)
        out << table->model()->index(row, col).data().toString();
    return out;
}

// Finds a member by the email in column 1. indexOf gives -1 when the member is absent, so callers
// test for >= 0; int() narrows the qsizetype.
int rowOf(QTableView* table, const QString& email)
{
    return int(column(table, 1).indexOf(email));
}

} // namespace

// All cases share one server and one administrator account. Qt Test runs the slots in declaration
// order, and each case signs in as the role it needs.
class TestStaff : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void viewerIsOfferedNoChanges();
    void capturerAddsAReceiptButSeesNoStaffOrProfile();
    void firstSignInForcesThePasswordChange();
    void staffScreenActions();

private:
    // Signs in as the organisation's administrator (the store then holds that session).
    void signInAsAdministrator();
    // A person of `role`, past the first password change, signed in in the client store.
    void signInAsNew(const QString& email, const QString& role);

    DmsServerFixture _server;
    // Seeded once in initTestCase with one receipt, so that the detail screen has a receipt row
    // whose buttons the role checks can inspect.
    KVDonor _donor;
};

// Starts the server, registers the administrator and signs in. It then seeds one donor and one
// receipt of 10000 cents through the providers, all before any case runs.
void TestStaff::initTestCase()
{
    const QString error = _server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(_server.addClient(adminEmail, adminPassword), QString());
    _server.pointApplicationHere();
    signInAsAdministrator();
    _donor = donor_seed::add(donor_seed::Seed{1, DonorCategory::naturalPerson, "Ann", "Smith", ""});
    KVReceipt receipt;
    receipt.donorId = *_donor.donorId;
    receipt.receiptNumber = 1;
    receipt.receiptDate = QDateTime(QDate(2025, 3, 3), QTime(0, 0));
    receipt.receiptAmount = Money::fromCents(10000);
    // The hash is taken from the client that the store holds after signInAsAdministrator.
    QVERIFY(test_support::await(Providers::receipt().addReceipt(*Providers::client().client()->clientIdHash, receipt))
                .has_value());
}

// Clears the recorded dialogs and floating messages, so that checks such as shown().size() == 1
// count only the current case.
void TestStaff::init()
{
    Dialogs::Seam::clear();
    FloatingMessage::clearMessages();
}

void TestStaff::signInAsAdministrator()
{
    // No reset of the stores: a closed window's requests may still be on their way in them.
    QVERIFY(test_support::await(Providers::client().login(adminEmail, adminPassword)));
}

// The administrator adds the person and receives a temporary password. Signing in with it sets
// mustChangePassword, and the password is then changed so that later screens do not open on the
// forced change. The store ends signed in as the new person.
void TestStaff::signInAsNew(const QString& email, const QString& role)
{
    signInAsAdministrator();
    const KVStaffMember added = test_support::await(
        Providers::staff().addStaffMember(*Providers::client().client()->clientIdHash, "Person " + email, email, role));
    QVERIFY(added.temporaryPassword);
    QVERIFY(test_support::await(Providers::client().login(email, *added.temporaryPassword)));
    const KVClient& c = *Providers::client().client();
    QVERIFY(c.mustChangePassword);
    // The arguments are the hash, the id, the new password and, last, the temporary password as
    // the current one.
    QVERIFY(test_support::await(
        Providers::client().changePassword(*c.clientIdHash, *c.clientId, "chosen-pw", *added.temporaryPassword)));
}

// For a viewer, the screens hide adding, editing and deleting, but keep the PDF and Excel buttons
// and the English receipt button. The service then refuses a direct addReceipt with 403.
void TestStaff::viewerIsOfferedNoChanges()
{
    signInAsNew("viewer@example.org", "viewer");
    QCOMPARE(Providers::client().client()->role(), KVUserRole::viewer);

    auto window = openWindowAt("/DonorsScreen");
    // Waits until the donors screen has built its button before checking its visibility.
    QTRY_VERIFY(findIn<QPushButton>(window.get(), "add_new_donor_button"));
    QVERIFY(findIn<QPushButton>(window.get(), "add_new_donor_button")->isHidden());
    // Documents and exports stay.
    QVERIFY(!findIn<QPushButton>(window.get(), "pdf_button")->isHidden());
    QVERIFY(!findIn<QPushButton>(window.get(), "excel_button")->isHidden());
    // The drawer names the person and offers no organisation pages.
    QCOMPARE(findIn<QLabel>(window.get(), "drawer_user_text")->text(), QString("Person viewer@example.org · Viewer"));
    QCOMPARE(findIn<QLabel>(window.get(), "drawer_client_name")->text(), QString("Helping Hands"));
    QVERIFY(findIn<QPushButton>(window.get(), "drawer_profile")->isHidden());
    QVERIFY(findIn<QPushButton>(window.get(), "drawer_staff")->isHidden());
    QVERIFY(findIn<QPushButton>(window.get(), "drawer_it3d_return")->isHidden());
    QVERIFY(!findIn<QPushButton>(window.get(), "drawer_change_password")->isHidden());

    auto pushed = window->navigator()->push("/DonorDetailScreen", QVariant::fromValue(_donor));
    auto* detail = qobject_cast<DonorDetailScreen*>(window->navigator()->currentPage());
    QVERIFY(detail);
    // The receipts come from the server, so this waits up to 10 s.
    QTRY_VERIFY_WITH_TIMEOUT(detail->receiptsTable()->isLoaded(), 10000);
    // The seeded receipt gives at least one row. Waiting for its buttons to exist keeps the loops
    // below from passing over an empty set.
    QTRY_VERIFY(!window->findChildren<QPushButton*>("receipt_english_button").isEmpty());
    QVERIFY(findIn<QPushButton>(detail, "edit_donor_details_button")->isHidden());
    QVERIFY(findIn<QPushButton>(detail, "add_new_receipt_button")->isHidden());
    for (auto* edit : detail->findChildren<QToolButton*>("receipt_edit_button"))
        QVERIFY(edit->isHidden());
    for (auto* remove : detail->findChildren<QToolButton*>("receipt_delete_button"))
        QVERIFY(remove->isHidden());
    for (auto* english : detail->findChildren<QPushButton*>("receipt_english_button"))
        QVERIFY(!english->isHidden());

    // And the service refuses what the screens do not offer.
    KVReceipt receipt;
    // This receipt differs from the seeded one in number, date and amount.
    receipt.donorId = *_donor.donorId;
    receipt.receiptNumber = 99;
    receipt.receiptDate = QDateTime(QDate(2025, 3, 4), QTime(0, 0));
    receipt.receiptAmount = Money::fromCents(500);
    // addReceipt must throw; reaching QFAIL means the service accepted the receipt.
    try {
        test_support::await(Providers::receipt().addReceipt(*Providers::client().client()->clientIdHash, receipt));
        QFAIL("a viewer added a receipt");
    } catch (const NVNetworkException& e) {
        QCOMPARE(e.statusCode(), 403);
        // RequestFailure::message turns the 403 into text that names the signed-in role.
        QCOMPARE(RequestFailure::message(std::current_exception()),
                 QString("Your role (Viewer) may not do this; ask an administrator of your organisation."));
    }
}

// A capturer is offered adding donors, editing donor details and adding receipts, but neither the
// profile nor the staff page. A receipt is added through the form and then read back from the
// service.
void TestStaff::capturerAddsAReceiptButSeesNoStaffOrProfile()
{
    signInAsNew("capturer@example.org", "capturer");
    auto window = openWindowAt("/DonorsScreen");
    QTRY_VERIFY(findIn<QPushButton>(window.get(), "add_new_donor_button"));
    QVERIFY(!findIn<QPushButton>(window.get(), "add_new_donor_button")->isHidden());
    auto pushed = window->navigator()->push("/DonorDetailScreen", QVariant::fromValue(_donor));
    auto* detail = qobject_cast<DonorDetailScreen*>(window->navigator()->currentPage());
    QVERIFY(detail);
    QTRY_VERIFY_WITH_TIMEOUT(detail->receiptsTable()->isLoaded(), 10000);
    QVERIFY(findIn<QPushButton>(window.get(), "drawer_profile")->isHidden());
    QVERIFY(findIn<QPushButton>(window.get(), "drawer_staff")->isHidden());
    QCOMPARE(findIn<QLabel>(window.get(), "drawer_user_text")->text(),
             QString("Person capturer@example.org · Capturer"));
    auto* add = findIn<QPushButton>(detail, "add_new_receipt_button");
    QVERIFY(!add->isHidden());
    QVERIFY(!findIn<QPushButton>(detail, "edit_donor_details_button")->isHidden());

    add->click();
    QTRY_VERIFY(qobject_cast<ReceiptEditScreen*>(window->navigator()->currentPage()));
    auto* form = qobject_cast<ReceiptEditScreen*>(window->navigator()->currentPage());
    // Waits until the form has filled in a receipt number, so that the value set next is not
    // replaced by that fill.
    QTRY_VERIFY(!findIn<QLineEdit>(form, "receipt_number_text_form_field")->text().isEmpty());
    findIn<QLineEdit>(form, "receipt_number_text_form_field")->setText("2");
    QTest::mouseClick(findIn<QLineEdit>(form, "receipt_date_text_form_field"), Qt::LeftButton);
    QDialog* picker = nullptr;
    // The lambda returns the visible date picker or nullptr, and QTRY_VERIFY retries it; the extra
    // parentheses let the assignment stand as the condition.
    QTRY_VERIFY((picker = [&]() -> QDialog* {
        for (QDialog* d : window->findChildren<QDialog*>("date_picker_dialog"))
            if (d->isVisible())
                return d;
        return nullptr;
    }()));
    picker->findChild<QCalendarWidget*>("date_picker_calendar")->setSelectedDate(QDate(2025, 3, 5));
    picker->findChild<QPushButton*>("date_picker_ok")->click();
    // The chosen date appears in the field as year/month/day with slashes.
    QTRY_COMPARE(findIn<QLineEdit>(form, "receipt_date_text_form_field")->text(), QString("2025/03/05"));
    // Typed as keystrokes; 250.50 must be stored as 25050 cents, which the end of the case checks.
    QTest::keyClicks(findIn<QLineEdit>(form, "receipt_amount_text_form_field"), "250.50");
    // The spy is created before the click so that the saved signal cannot be missed.
    QSignalSpy saved(form, &ReceiptEditScreen::saved);
    findIn<QPushButton>(form, "save_elevated_button")->click();
    QVERIFY(saved.wait(10000));
    // The first argument of saved is true when the save succeeded.
    QCOMPARE(saved.first().at(0).toBool(), true);

    // Refreshed from the service, so the check reads stored data rather than the form.
    test_support::await(
        Providers::receipt().refreshDonorReceipts(*Providers::client().client()->clientIdHash, *_donor.donorId));
    QStringList cents;
    for (const KVReceipt& r : Providers::receipt().donorReceipts())
        cents << QString::number(r.receiptAmount.cents());
    QVERIFY2(cents.contains("25050"), qPrintable(cents.join(',')));
}

// A new capturer signs in through the login screen with the temporary password. A Change Password
// dialog then opens that Escape and close() do not dismiss, and the route stays on the login
// screen until a new password is saved. A separate provider then confirms that only the new
// password works.
void TestStaff::firstSignInForcesThePasswordChange()
{
    signInAsAdministrator();
    const KVStaffMember added = test_support::await(Providers::staff().addStaffMember(
        *Providers::client().client()->clientIdHash, "Sipho Dlamini", "sipho@example.org", "capturer"));
    QVERIFY(added.temporaryPassword);

    auto window = openWindowAt("/LoginScreen");
    findIn<QLineEdit>(window.get(), "email_address_text_form_field")->setText("sipho@example.org");
    findIn<QLineEdit>(window.get(), "password_text_form_field")->setText(*added.temporaryPassword);
    findIn<QPushButton>(window.get(), "login_elevated_button")->click();
    QDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = openDialog("Change Password")));
    // Nothing but a new password leads on: no "Close", no current password to type again.
    QVERIFY(findIn<QPushButton>(dialog, "change_password_close_button")->isHidden());
    QVERIFY(findIn<KVTextField>(dialog, "current_password_text_form_field")->isHidden());
    // Escape and close() are both tried; after 100 ms the dialog must still be visible.
    QTest::keyClick(dialog, Qt::Key_Escape);
    dialog->close();
    QTest::qWait(100);
    QVERIFY(dialog->isVisible());
    QCOMPARE(window->navigator()->routeNames(), QStringList{"/LoginScreen"});

    findIn<QLineEdit>(dialog, "new_password_text_form_field")->setText("sipho-own-pw");
    findIn<QLineEdit>(dialog, "confirm_password_text_form_field")->setText("sipho-own-pw");
    findIn<QPushButton>(dialog, "change_password_button")->click();
    QTRY_COMPARE_WITH_TIMEOUT(window->navigator()->routeNames(), QStringList{"/HomeScreen"}, 10000);
    // Dialogs::Seam records every dialog shown, so a count of one means the form was the only one.
    QVERIFY(Dialogs::Seam::shown().size() == 1); // only the form: no "Are you sure?"

    // A second ClientProvider with its own base URL, so these sign-ins leave the application's
    // store untouched.
    ClientProvider other(_server.baseUrl() + "/api/1.0.0", nullptr);
    QVERIFY(!test_support::await(other.login("sipho@example.org", *added.temporaryPassword)));
    QVERIFY(test_support::await(other.login("sipho@example.org", "sipho-own-pw")));
    QVERIFY(!other.client()->mustChangePassword);
}

// The administrator's drawer offers the staff page. The case then goes through adding a member,
// editing a role, disabling and enabling, and resetting a password, and ends with the service
// refusing to demote the last administrator.
void TestStaff::staffScreenActions()
{
    signInAsAdministrator();
    auto window = openWindowAt("/HomeScreen");
    auto* entry = findIn<QPushButton>(window.get(), "drawer_staff");
    QVERIFY(entry && !entry->isHidden());
    QVERIFY(!findIn<QPushButton>(window.get(), "drawer_it3d_return")->isHidden());
    QCOMPARE(findIn<QLabel>(window.get(), "drawer_user_text")->text(), QString("Helping Hands · Administrator"));
    entry->click();
    QTRY_COMPARE(window->navigator()->routeNames(), QStringList{"/StaffScreen"});
    auto* screen = qobject_cast<StaffScreen*>(window->navigator()->currentPage());
    QTableView* table = screen->table();
    QTRY_VERIFY(rowOf(table, adminEmail) >= 0);
    // Editing the role needs a selected row, so the button starts disabled.
    QVERIFY(!findIn<QPushButton>(screen, "staff_edit_role_button")->isEnabled());

    // Add: the form, then the temporary password once.
    findIn<QPushButton>(screen, "staff_add_button")->click();
    QDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = openDialog("Add staff member")));
    // Saving the empty form keeps the dialog open and puts the error under the name field.
    findIn<QPushButton>(dialog, "staff_save_button")->click(); // empty: refused under the fields
    QVERIFY(dialog->isVisible());
    QCOMPARE(findIn<KVTextField>(dialog, "staff_name_text_form_field")->errorText(),
             QString("Enter the person's name"));
    findIn<QLineEdit>(dialog, "staff_name_text_form_field")->setText("Lerato Khumalo");
    findIn<QLineEdit>(dialog, "staff_email_text_form_field")->setText("lerato@example.org");
    auto* role = findIn<KVDropdownField>(dialog, "staff_role_dropdown")->comboBox();
    role->setCurrentIndex(role->findText("Viewer"));
    findIn<QPushButton>(dialog, "staff_save_button")->click();
    QTRY_VERIFY(!Dialogs::Seam::shown().isEmpty() && Dialogs::Seam::shown().last().title == "Temporary password");
    const QString text = Dialogs::Seam::shown().last().text;
    QVERIFY2(text.startsWith("Give Lerato Khumalo this temporary password:\n\n"), qPrintable(text));
    // The text is the greeting line, an empty line and then the password, so section('\n', 2, 2),
    // the third line, is the password itself.
    const QString temporary = text.section('\n', 2, 2);
    window->findChild<QPushButton*>("dialog_ok_button")->click();
    QTRY_VERIFY(rowOf(table, "lerato@example.org") >= 0);
    int row = rowOf(table, "lerato@example.org");
    // Columns 2, 3 and 4 hold the role, whether the member is enabled, and "Never" for a member
    // who has not yet signed in.
    QCOMPARE(table->model()->index(row, 2).data().toString(), QString("Viewer"));
    QCOMPARE(table->model()->index(row, 3).data().toString(), QString("Yes"));
    QCOMPARE(table->model()->index(row, 4).data().toString(), QString("Never"));
    {
        // The password shown is the one that signs her in.
        ClientProvider other(_server.baseUrl() + "/api/1.0.0", nullptr);
        QVERIFY(test_support::await(other.login("lerato@example.org", temporary)));
        QVERIFY(other.client()->mustChangePassword);
    }

    // Edit role.
    table->selectRow(row);
    findIn<QPushButton>(screen, "staff_edit_role_button")->click();
    QTRY_VERIFY((dialog = openDialog("Edit role of Lerato Khumalo")));
    // Editing a role offers no name field.
    QVERIFY(!findIn<KVTextField>(dialog, "staff_name_text_form_field"));
    role = findIn<KVDropdownField>(dialog, "staff_role_dropdown")->comboBox();
    QCOMPARE(role->currentText(), QString("Viewer"));
    role->setCurrentIndex(role->findText("Capturer"));
    findIn<QPushButton>(dialog, "staff_save_button")->click();
    // rowOf is evaluated again on each retry instead of reusing row, so the check follows the
    // member wherever the refreshed model puts the row.
    QTRY_COMPARE(table->model()->index(rowOf(table, "lerato@example.org"), 2).data().toString(), QString("Capturer"));

    // Disable, then enable again.
    table->selectRow(rowOf(table, "lerato@example.org"));
    auto* enable = findIn<QPushButton>(screen, "staff_enable_button");
    QCOMPARE(enable->text(), QString("Disable"));
    // The answer to the confirmation is set before the click that opens it.
    Dialogs::Seam::answerNext(true);
    enable->click();
    QTRY_COMPARE(table->model()->index(rowOf(table, "lerato@example.org"), 3).data().toString(), QString("No"));
    QCOMPARE(Dialogs::Seam::shown().last().title, QString("Disable staff member?"));
    // For a disabled member, the same button reads "Enable".
    QTRY_COMPARE(enable->text(), QString("Enable"));
    Dialogs::Seam::answerNext(true);
    enable->click();
    QTRY_COMPARE(table->model()->index(rowOf(table, "lerato@example.org"), 3).data().toString(), QString("Yes"));

    // Reset password: a new temporary one, shown once.
    Dialogs::Seam::answerNext(true);
    findIn<QPushButton>(screen, "staff_reset_password_button")->click();
    QTRY_VERIFY(Dialogs::Seam::shown().last().title == "Temporary password");
    const QString second = Dialogs::Seam::shown().last().text.section('\n', 2, 2);
    // A reset must give a password that is not empty and differs from the first one.
    QVERIFY(second != temporary && !second.isEmpty());
    window->findChild<QPushButton*>("dialog_ok_button")->click();

    // The last administrator keeps the role; the service's reason is shown.
    table->selectRow(rowOf(table, adminEmail));
    findIn<QPushButton>(screen, "staff_edit_role_button")->click();
    QTRY_VERIFY((dialog = openDialog("Edit role of Helping Hands")));
    role = findIn<KVDropdownField>(dialog, "staff_role_dropdown")->comboBox();
    role->setCurrentIndex(role->findText("Viewer"));
    findIn<QPushButton>(dialog, "staff_save_button")->click();
    QTRY_VERIFY(!FloatingMessage::messages().isEmpty());
    QVERIFY2(FloatingMessage::messages().last().contains("at least one enabled administrator"),
             qPrintable(FloatingMessage::messages().last()));
    QCOMPARE(table->model()->index(rowOf(table, adminEmail), 2).data().toString(), QString("Administrator"));
}

QTEST_MAIN(TestStaff)
#include "test_staff.moc"
