// The organisation details form against the real dms-server: the check box, the rules, what is
// sent, the sign-in address confirmed before it changes, a refused update with the service's
// reason, the first fault brought into view, cancelling, the keyboard and accessible names, and
// a lost server.
#include "classes/providers/provider_client.h"
#include "classes/providers/provider_donor.h"
#include "constants_network.h"
#include "dms_server_fixture.h"
#include "main_providers.h"
#include "screens/client/client_edit_screen.h"
#include "task_wait.h"
#include "theme/input_decorations.h"
#include "theme/theme.h"
#include "ui_test_helpers.h"
#include "widgets/dialogs.h"
#include "widgets/floating_message.h"
#include "widgets/title_bar.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>

namespace {
// The address of the organisation that every case edits. initTestCase registers it and signs in
// with it, and serverClient signs in with it again, so a case that changes the stored address must
// restore it before it next calls serverClient.
const QString email = "edit@example.org";
// Registered as a second organisation in initTestCase, so typing it into the e-mail field makes
// the service refuse the update because the address is already in use.
const QString otherEmail = "taken@example.org";
const QString password = "secret1";
} // namespace

// Qt Test runs each private slot as a case, in declaration order, against one server started once
// in initTestCase. A slot ending in _data supplies rows, and its partner runs once per row,
// reading each column with QFETCH.
class TestClientEdit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    // Runs before every case and empties the recorded dialogs and floating messages, so each
    // case's counts of shown() and messages() start from zero.
    void init();
    void fieldsAreFilledFromTheClient();
    void checkBoxFollowsEqualAddresses_data();
    void checkBoxFollowsEqualAddresses();
    void tickingCopiesOnceUntickingEmptiesAndBlocksSave();
    void requiredFieldsShowRequiredAndSendNothing();
    void sendsEveryFieldAsTyped();
    void refusedUpdateSaysSoAndKeepsTheEntries_data();
    void refusedUpdateSaysSoAndKeepsTheEntries();
    void changedEmailIsConfirmedFirst();
    void firstFaultIsBroughtIntoView();
    void cancelAndBackCloseWithoutSending_data();
    void cancelAndBackCloseWithoutSending();
    void labelsAreAccessibleNamesAndTabFollowsTheLayout();
    void lostServerKeepsTheFormOpen();

private:
    // The window owns the profile screen and the form pushed above it. screen points into that
    // window's navigator, so it is valid only while window lives; it is null if the top page is
    // not a ClientEditScreen.
    struct Opened {
        std::unique_ptr<KVPLEODonor> window;
        ClientEditScreen* screen;
    };
    // The profile screen with the form pushed on top for `client`.
    Opened openFor(const KVClient& client);
    // Reads back what the server actually stored, through a separate session, so the provider
    // under test is not reloaded by the check.
    KVClient serverClient();
    // Tries a single-line field first and falls back to a text area, so one identifier list can
    // cover both the plain fields and the two address fields.
    QString textOf(QWidget* screen, const QString& identifier);

    DmsServerFixture _server;
    // A by-value snapshot of the client taken right after sign-in. Cases start their forms from it
    // and compare server values against it, and the cases that save use it to put the stored
    // details back.
    KVClient _original;
};

void TestClientEdit::initTestCase()
{
    // start returns an empty string on success and otherwise an explanation, which QVERIFY2 prints
    // when the check fails.
    const QString error = _server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(_server.addClient(email, password), QString());
    QCOMPARE(_server.addClient(otherEmail, password, true, "Other Org"), QString());
    // Comes before the login below, which goes through the application's shared client provider
    // rather than a local one.
    _server.pointApplicationHere();
    QVERIFY(test_support::await(Providers::client().login(email, password)));
    // Copied, so later saves that refresh the provider leave this snapshot as the account first
    // looked.
    _original = *Providers::client().client();
}

void TestClientEdit::init()
{
    Dialogs::Seam::clear();
    FloatingMessage::clearMessages();
}

TestClientEdit::Opened TestClientEdit::openFor(const KVClient& client)
{
    // The navigator stack starts at the profile screen, so Save, Cancel and back each pop to a
    // stack holding only "/ProfileScreen", which the cases check through routeNames.
    Opened opened{openWindowAt("/ProfileScreen"), nullptr};
    opened.window->navigator()->push("/ClientEditScreen", QVariant::fromValue(client));
    // qobject_cast yields null if the current page is not the edit screen;
    // fieldsAreFilledFromTheClient verifies this before using it.
    opened.screen = qobject_cast<ClientEditScreen*>(opened.window->navigator()->currentPage());
    return opened;
}

KVClient TestClientEdit::serverClient()
{
    // A session of its own: the store under test stays as the screen left it.
    ClientProvider reader(ConstantsNetwork::instance().apiWithVersion(), nullptr);
    // qFatal stops the whole run, not just the current case, because without a readable server
    // copy none of the later comparisons mean anything.
    if (!test_support::await(reader.login(email, password)))
        qFatal("cannot sign in");
    return *reader.client();
}

QString TestClientEdit::textOf(QWidget* screen, const QString& identifier)
{
    if (auto* line = findIn<QLineEdit>(screen, identifier))
        return line->text();
    return findIn<QPlainTextEdit>(screen, identifier)->toPlainText();
}

void TestClientEdit::fieldsAreFilledFromTheClient()
{
    // Two optional numbers are set only on the copy handed to the form, which shows that the
    // fields come from the passed client and not from the server; the other optional numbers stay
    // empty.
    KVClient client = _original;
    client.fundNumber = "F-1";
    client.incomeTaxNumber = "9000/123/45/6";
    auto opened = openFor(client);
    QVERIFY(opened.screen);
    QCOMPARE(opened.screen->findChild<KVTitleBar*>()->titleLabel()->text(), QString("Edit your details"));
    const QList<std::pair<QString, QString>> expected{{"client_name_text_form_field", "Helping Hands"},
                                                      {"client_name_af_text_form_field", "Helping Hands (af)"},
                                                      {"email_address_text_form_field", email},
                                                      {"telephone_text_form_field", "021 555 0100"},
                                                      {"physical_address_text_form_field", "1 Long Street\nCape Town"},
                                                      {"postal_address_text_form_field", "PO Box 1\nCape Town"},
                                                      {"fund_number_text_form_field", "F-1"},
                                                      {"npo_number_text_form_field", ""},
                                                      {"ngo_number_text_form_field", ""},
                                                      {"pbo_number_text_form_field", ""},
                                                      {"income_tax_number_text_form_field", "9000/123/45/6"}};
    for (const auto& [identifier, value] : expected)
        QCOMPARE(textOf(opened.screen, identifier), value);
    QVERIFY(findIn<QPushButton>(opened.screen, "save_button")->isVisible());
    QVERIFY(findIn<QPushButton>(opened.screen, "cancel_button")->isVisible());
}

void TestClientEdit::checkBoxFollowsEqualAddresses_data()
{
    QTest::addColumn<QString>("postal");
    QTest::addColumn<QString>("physical");
    QTest::addColumn<bool>("ticked");
    // Three rows: identical text ticks the box, different text does not, and "1 Long Street "
    // against "1 Long Street" also does not, so the comparison is exact and does not trim.
    QTest::newRow("equal") << "1 Long Street\nCape Town"
                           << "1 Long Street\nCape Town" << true;
    QTest::newRow("different") << "PO Box 1"
                               << "1 Long Street" << false;
    QTest::newRow("differ by a blank") << "1 Long Street "
                                       << "1 Long Street" << false;
}

void TestClientEdit::checkBoxFollowsEqualAddresses()
{
    QFETCH(QString, postal);
    QFETCH(QString, physical);
    QFETCH(bool, ticked);
    KVClient client = _original;
    client.postalAddress = postal;
    client.physicalAddress = physical;
    auto opened = openFor(client);
    auto* box = findIn<QCheckBox>(opened.screen, "same_as_physical_address_checkbox");
    QCOMPARE(box->text(), QString("Same as Physical Address?"));
    QCOMPARE(box->isChecked(), ticked);
    // The widget and the screen's own accessor must agree, since the screen keeps the state that
    // the click handling reads.
    QCOMPARE(opened.screen->sameAsPhysicalAddress(), ticked);
}

void TestClientEdit::tickingCopiesOnceUntickingEmptiesAndBlocksSave()
{
    auto opened = openFor(_original);
    auto* box = findIn<QCheckBox>(opened.screen, "same_as_physical_address_checkbox");
    auto* physical = findIn<QPlainTextEdit>(opened.screen, "physical_address_text_form_field");
    auto* postal = findIn<QPlainTextEdit>(opened.screen, "postal_address_text_form_field");
    QVERIFY(!box->isChecked());
    // Ticking copies the physical address into the postal field once, at the moment of the click.
    box->click();
    QVERIFY(opened.screen->sameAsPhysicalAddress());
    QCOMPARE(postal->toPlainText(), QString("1 Long Street\nCape Town"));
    // Later edits of the physical address are not copied; the postal field stays editable.
    physical->setPlainText("2 Short Street");
    QCOMPARE(postal->toPlainText(), QString("1 Long Street\nCape Town"));
    QVERIFY(!postal->isReadOnly());
    // Unticking empties the postal field, so the following Save hits the required rule on it while
    // the physical address still passes.
    box->click();
    QVERIFY(!opened.screen->sameAsPhysicalAddress());
    QCOMPARE(postal->toPlainText(), QString());
    findIn<QPushButton>(opened.screen, "save_button")->click();
    QCOMPARE(findIn<KVTextAreaField>(opened.screen, "postal_address_text_form_field")->errorText(),
             QString("Required."));
    QCOMPARE(findIn<KVTextAreaField>(opened.screen, "physical_address_text_form_field")->errorText(), QString());
    // The short wait gives any wrongly started save time to show a dialog or pop the form before
    // the checks below look for none.
    QTest::qWait(100);
    QVERIFY(Dialogs::Seam::shown().isEmpty());
    QCOMPARE(opened.window->navigator()->routeNames(), (QStringList{"/ProfileScreen", "/ClientEditScreen"}));
    QCOMPARE(serverClient().physicalAddress, _original.physicalAddress);
}

void TestClientEdit::requiredFieldsShowRequiredAndSendNothing()
{
    auto opened = openFor(_original);
    // The four single-line required fields are cleared here; the physical address is a text area,
    // so it is cleared separately. The postal address keeps its text.
    const QStringList required{"client_name_text_form_field", "client_name_af_text_form_field",
                               "email_address_text_form_field", "telephone_text_form_field"};
    for (const QString& identifier : required)
        findIn<QLineEdit>(opened.screen, identifier)->clear();
    findIn<QPlainTextEdit>(opened.screen, "physical_address_text_form_field")->clear();
    findIn<QPushButton>(opened.screen, "save_button")->click();
    for (const QString& identifier : required)
        QCOMPARE(findIn<KVTextField>(opened.screen, identifier)->errorText(), QString("Required."));
    QCOMPARE(findIn<KVTextAreaField>(opened.screen, "physical_address_text_form_field")->errorText(),
             QString("Required."));
    // The optional numbers have no rule.
    QCOMPARE(findIn<KVTextField>(opened.screen, "pbo_number_text_form_field")->errorText(), QString());
    // Waits so that a save started by mistake would have time to surface; the server's unchanged
    // name then confirms that nothing was sent.
    QTest::qWait(100);
    QVERIFY(Dialogs::Seam::shown().isEmpty());
    QCOMPARE(serverClient().clientName, _original.clientName);
}

void TestClientEdit::sendsEveryFieldAsTyped()
{
    auto opened = openFor(_original);
    QWidget* s = opened.screen;
    findIn<QLineEdit>(s, "client_name_text_form_field")->setText("Helping Hands NPC");
    findIn<QLineEdit>(s, "client_name_af_text_form_field")->setText("Helpende Hande");
    // Blanks alone satisfy the required rule and are stored untrimmed, as the read-back of
    // telephone as "   " shows.
    findIn<QLineEdit>(s, "telephone_text_form_field")->setText("   "); // blanks only pass and are sent
    findIn<QPlainTextEdit>(s, "physical_address_text_form_field")->setPlainText("3 Loop Street\nCape Town");
    findIn<QPlainTextEdit>(s, "postal_address_text_form_field")->setPlainText("PO Box 9\nCape Town");
    findIn<QLineEdit>(s, "fund_number_text_form_field")->setText("  ");
    findIn<QLineEdit>(s, "npo_number_text_form_field")->setText("123-456 NPO");
    findIn<QLineEdit>(s, "ngo_number_text_form_field")->setText(" N&G=O+1 ");
    // The PBO number stays empty (absent on the server): it is sent as empty text.
    findIn<QLineEdit>(s, "income_tax_number_text_form_field")->setText("9000/123/45/6");
    findIn<QLineEdit>(s, "sars_contact_name_text_form_field")->setText("Anna van Wyk");
    findIn<QLineEdit>(s, "sars_contact_telephone_text_form_field")->setText("021 555 0101");
    findIn<QLineEdit>(s, "sars_contact_email_text_form_field")->setText("anna@example.org");
    // The address is unchanged, so no confirmation question comes first, and this queued answer
    // closes the Success dialog, after which the form pops.
    Dialogs::Seam::answerNext(true);
    findIn<QPushButton>(s, "save_button")->click();
    // QTRY_COMPARE keeps polling while the update reply arrives and the dialog is answered.
    QTRY_COMPARE(opened.window->navigator()->routeNames(), QStringList{"/ProfileScreen"});
    QCOMPARE(Dialogs::Seam::shown().size(), 1);
    QCOMPARE(Dialogs::Seam::shown()[0].title, QString("Success"));
    QCOMPARE(Dialogs::Seam::shown()[0].text, QString("Successfully updated your details."));
    QCOMPARE(Dialogs::Seam::shown()[0].buttons, QStringList{"Ok"});

    const KVClient saved = serverClient();
    QCOMPARE(saved.clientName, QString("Helping Hands NPC"));
    QCOMPARE(saved.clientName_af, QString("Helpende Hande"));
    QCOMPARE(saved.emailAddress, email);
    QCOMPARE(saved.telephone, QString("   "));
    QCOMPARE(saved.physicalAddress, QString("3 Loop Street\nCape Town"));
    QCOMPARE(saved.postalAddress, QString("PO Box 9\nCape Town"));
    QCOMPARE(saved.fundNumber, std::optional<QString>("  "));
    QCOMPARE(saved.npoNumber, std::optional<QString>("123-456 NPO"));
    QCOMPARE(saved.ngoNumber, std::optional<QString>(" N&G=O+1 "));
    // The PBO field was left empty, and an empty value reads back from the server as an absent
    // optional.
    QCOMPARE(saved.pboNumber, std::optional<QString>());
    QCOMPARE(saved.incomeTaxNumber, std::optional<QString>("9000/123/45/6"));
    QCOMPARE(saved.sarsContactName, std::optional<QString>("Anna van Wyk"));
    QCOMPARE(saved.sarsContactTelephone, std::optional<QString>("021 555 0101"));
    QCOMPARE(saved.sarsContactEmail, std::optional<QString>("anna@example.org"));

    // Put the original details back for the other cases.
    const KVClient& o = _original;
    // Restores the details through the shared provider. The empty strings clear the optional
    // numbers, which the server then reports as absent, so later cases start from the initTestCase
    // state.
    QVERIFY(test_support::await(Providers::client().updateClient(
        *o.clientIdHash, *o.clientId, o.clientName, o.clientName_af, o.emailAddress, o.telephone, o.postalAddress,
        o.physicalAddress, "", "", "", "", "", ClientProvider::SarsSettings{})));
}

void TestClientEdit::refusedUpdateSaysSoAndKeepsTheEntries_data()
{
    // The service refuses with its reason, which the form shows instead of "Please try again".
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("reason");
    // Each row pairs a typed address with the exact reason the service returns, which the Error
    // dialog must show word for word.
    QTest::newRow("another organisation signs in with it")
        << otherEmail << "The e-mail address is used by another organisation.";
    QTest::newRow("not an address") << "edit@example."
                                    << "The e-mail address is not valid.";
}

void TestClientEdit::refusedUpdateSaysSoAndKeepsTheEntries()
{
    QFETCH(QString, typed);
    QFETCH(QString, reason);
    auto opened = openFor(_original);
    findIn<QLineEdit>(opened.screen, "email_address_text_form_field")->setText(typed);
    findIn<QLineEdit>(opened.screen, "client_name_text_form_field")->setText("Renamed");
    // Answers are used in order: first the question about changing the sign-in address, then the
    // error dialog.
    Dialogs::Seam::answerNext(true); // yes, change the sign-in address
    Dialogs::Seam::answerNext(true); // the error read
    findIn<QPushButton>(opened.screen, "save_button")->click();
    // Two dialogs mean the question was asked and answered before the request went out, and the
    // refusal came back afterwards.
    QTRY_COMPARE(Dialogs::Seam::shown().size(), 2);
    QCOMPARE(Dialogs::Seam::shown()[0].title, ClientEditScreen::signInChangeTitle);
    QCOMPARE(Dialogs::Seam::shown()[1].title, QString("Error"));
    QCOMPARE(Dialogs::Seam::shown()[1].text, reason);
    QTest::qWait(100);
    QCOMPARE(opened.window->navigator()->routeNames(), (QStringList{"/ProfileScreen", "/ClientEditScreen"}));
    QCOMPARE(findIn<QLineEdit>(opened.screen, "email_address_text_form_field")->text(), typed);
    QCOMPARE(findIn<QLineEdit>(opened.screen, "client_name_text_form_field")->text(), QString("Renamed"));
    // Polled because the button is enabled again only once the refused reply has been handled.
    QTRY_VERIFY(findIn<QPushButton>(opened.screen, "save_button")->isEnabled());
    QCOMPARE(serverClient().clientName, _original.clientName);
}

void TestClientEdit::changedEmailIsConfirmedFirst()
{
    const QString newEmail = "new-sign-in@example.org";
    auto opened = openFor(_original);
    auto* field = findIn<QLineEdit>(opened.screen, "email_address_text_form_field");
    // Case and blanks alone change nothing about the sign-in: no question.
    field->setText(" EDIT@example.org");
    Dialogs::Seam::answerNext(true);
    findIn<QPushButton>(opened.screen, "save_button")->click();
    QTRY_COMPARE(Dialogs::Seam::shown().size(), 1);
    QCOMPARE(Dialogs::Seam::shown()[0].title, QString("Success"));
    QTRY_COMPARE(opened.window->navigator()->routeNames(), QStringList{"/ProfileScreen"});

    Dialogs::Seam::clear();
    opened = openFor(serverClient());
    field = findIn<QLineEdit>(opened.screen, "email_address_text_form_field");
    field->setText(newEmail);
    // Answers "No" to the coming question, so nothing is sent.
    Dialogs::Seam::answerNext(false);
    findIn<QPushButton>(opened.screen, "save_button")->click();
    QTRY_COMPARE(Dialogs::Seam::shown().size(), 1);
    QCOMPARE(Dialogs::Seam::shown()[0].title, QString("Change the sign-in e-mail?"));
    QCOMPARE(Dialogs::Seam::shown()[0].text,
             QString("The e-mail address is also how your organisation signs in. After saving, sign in with "
                     "new-sign-in@example.org instead of EDIT@example.org. Save the new address?"));
    QCOMPARE(Dialogs::Seam::shown()[0].buttons, (QStringList{"No", "Yes"}));
    // "No": nothing sent, the typed address stays and has the focus.
    QTRY_COMPARE(field->window()->focusWidget(), static_cast<QWidget*>(field));
    QCOMPARE(field->text(), newEmail);
    QCOMPARE(serverClient().emailAddress, QString("EDIT@example.org"));
    QVERIFY(findIn<QPushButton>(opened.screen, "save_button")->isEnabled());

    // "Yes": saved, and the organisation signs in with the new address.
    Dialogs::Seam::answerNext(true);
    Dialogs::Seam::answerNext(true);
    findIn<QPushButton>(opened.screen, "save_button")->click();
    QTRY_COMPARE(Dialogs::Seam::shown().size(), 3);
    QCOMPARE(Dialogs::Seam::shown()[2].title, QString("Success"));
    // Signing in with the new address proves the change took effect. The same session then
    // restores the original address, so serverClient can sign in with `email` again.
    ClientProvider reader(ConstantsNetwork::instance().apiWithVersion(), nullptr);
    QVERIFY(test_support::await(reader.login(newEmail, password)));
    const KVClient& o = _original;
    QVERIFY(test_support::await(reader.updateClient(*reader.client()->clientIdHash, *o.clientId, o.clientName,
                                                    o.clientName_af, o.emailAddress, o.telephone, o.postalAddress,
                                                    o.physicalAddress, "", "", "", "", "")));
    QCOMPARE(serverClient().emailAddress, email);
}

void TestClientEdit::firstFaultIsBroughtIntoView()
{
    // At the smallest window the form scrolls; "Save" sits at its foot, the name at its head.
    auto opened = openFor(_original);
    // Resized after opening; the short wait lets the layout settle before the scroll bar's range
    // is read.
    opened.window->resize(1250, 700);
    QTest::qWait(50);
    auto* scroll = opened.screen->findChild<QScrollArea*>();
    auto* save = findIn<QPushButton>(opened.screen, "save_button");
    // Scrolling to the bottom puts "Save" in view and moves the name field at the top out of view.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QVERIFY2(scroll->verticalScrollBar()->value() > 0, "the form fits; nothing to scroll");
    auto* name = findIn<QLineEdit>(opened.screen, "client_name_text_form_field");
    name->clear();
    save->click();
    // The first field that breaks a rule receives focus; the scroll area must then show it whole.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(name));
    auto* field = findIn<KVTextField>(opened.screen, "client_name_text_form_field");
    QCOMPARE(field->errorText(), QString("Required."));
    // The field's rectangle is mapped into the viewport's coordinates and must lie entirely inside
    // the viewport's rectangle.
    const QRect shown(field->mapTo(scroll->viewport(), QPoint(0, 0)), field->size());
    QVERIFY(scroll->viewport()->rect().contains(shown));
    // Typing the name takes the message away at once.
    QTest::keyClicks(name, "H");
    QCOMPARE(field->errorText(), QString());
    QVERIFY(Dialogs::Seam::shown().isEmpty());
}

void TestClientEdit::cancelAndBackCloseWithoutSending_data()
{
    QTest::addColumn<QString>("button");
    // Cancel is a push button and back is a tool button; the QAbstractButton lookup in the case
    // covers both.
    QTest::newRow("Cancel") << "cancel_button";
    QTest::newRow("back") << "back_button";
}

void TestClientEdit::cancelAndBackCloseWithoutSending()
{
    QFETCH(QString, button);
    auto opened = openFor(_original);
    findIn<QLineEdit>(opened.screen, "client_name_text_form_field")->setText("Not Sent");
    findIn<QAbstractButton>(opened.screen, button)->click();
    QTRY_COMPARE(opened.window->navigator()->routeNames(), QStringList{"/ProfileScreen"});
    QVERIFY(Dialogs::Seam::shown().isEmpty());
    // The name typed before closing never reaches the server.
    QCOMPARE(serverClient().clientName, _original.clientName);
}

void TestClientEdit::labelsAreAccessibleNamesAndTabFollowsTheLayout()
{
    auto opened = openFor(_original);
    const QStringList inOrder{"Client Name (English)",
                              "Client Name (Afrikaans)",
                              "Email Address",
                              "Telephone",
                              "Physical Address",
                              "Postal Address",
                              "Same as Physical Address?",
                              "Fund Number (Optional)",
                              "NPO Number (Optional)",
                              "NGO Number (Optional)",
                              "PBO Number (Optional)",
                              "Income Tax Number (Optional)",
                              "SARS Contact Name (Optional)",
                              "SARS Contact Telephone (Optional)",
                              "SARS Contact Email (Optional)",
                              "SARS Source Identifier (Optional)",
                              "Save",
                              "Cancel"};
    QWidget* first = findIn<QLineEdit>(opened.screen, "client_name_text_form_field");
    // The form focuses its first field on opening; the Tab walk starts from there.
    QTRY_COMPARE(QApplication::focusWidget(), first);
    QStringList reached;
    QWidget* w = first;
    // One Tab per expected name: each step records the focused widget's accessible name, then
    // moves on. The last step tabs away from Cancel.
    for (int i = 0; i < inOrder.size(); ++i) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        reached << a->text(QAccessible::Name);
        QTest::keyClick(w, Qt::Key_Tab);
        // Polled because focus can change after keyClick returns; a Tab that does not move focus
        // fails the case here.
        QTRY_VERIFY(QApplication::focusWidget() != w);
        w = QApplication::focusWidget();
    }
    QCOMPARE(reached, inOrder);
    // The back button is named by its tooltip.
    auto* back = findIn<QToolButton>(opened.screen, "back_button");
    // The back button has no visible label, so its accessible name must match its tooltip.
    QCOMPARE(QAccessible::queryAccessibleInterface(back)->text(QAccessible::Name), back->toolTip());
}

void TestClientEdit::lostServerKeepsTheFormOpen()
{
    // The drawer of the profile below loads the donor list first, while the server is still up.
    QSignalSpy donorsLoaded(&Providers::donor(), &DonorProvider::changed);
    auto opened = openFor(_original);
    // Waiting for that load means the server stops only after it, so the single floating message
    // below can come only from the save.
    QTRY_VERIFY(donorsLoaded.count() > 0);
    findIn<QLineEdit>(opened.screen, "client_name_text_form_field")->setText("Typed");
    // With the server stopped, Save fails to connect rather than being refused, so a floating
    // message appears instead of an Error dialog.
    _server.stop();
    findIn<QPushButton>(opened.screen, "save_button")->click();
    QTRY_COMPARE(FloatingMessage::messages().size(), 1);
    QCOMPARE(FloatingMessage::lastMessage(),
             QString("Could not reach the server. Please check your connection and try again."));
    QVERIFY(Dialogs::Seam::shown().isEmpty());
    // The form stays on the stack with the typed name kept, so the user can retry.
    QCOMPARE(opened.window->navigator()->routeNames(), (QStringList{"/ProfileScreen", "/ClientEditScreen"}));
    QCOMPARE(findIn<QLineEdit>(opened.screen, "client_name_text_form_field")->text(), QString("Typed"));
}

int main(int argc, char** argv)
{
    // Widget tests need a QApplication; the theme is applied before qExec, so every screen opened
    // by a case uses it.
    QApplication app(argc, argv);
    Theme::apply(app);
    TestClientEdit test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_client_edit.moc"
