// The password change form in the drawer's dialog: the current password and the new one twice,
// against the real dms-server for the change itself and a wrong current password, and against
// the scripted reply server for the replies a correct server does not send (a refusal without
// a reason, a failed request).
#include "classes/providers/provider_client.h"
#include "client_fixture.h"
#include "constants_network.h"
#include "dms_server_fixture.h"
#include "kv_drawer.h"
#include "main_providers.h"
#include "screens/main/widgets/change_password_widget.h"
#include "scripted_http_server.h"
#include "task_wait.h"
#include "theme/input_decorations.h"
#include "theme/theme.h"
#include "ui_test_helpers.h"
#include "widgets/dialogs.h"
#include "widgets/floating_message.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLabel>

namespace {
// One client serves the whole run; changeThenSignInWithTheNewPassword changes its password to
// newPassword, and later tests rely on that.
const QString email = "password@example.org";
const QString firstPassword = "secret1";
// Holds a space and a non-ASCII letter; changeThenSignInWithTheNewPassword types the letter as a
// key event of its own.
const QString newPassword = "n3w pässword";
} // namespace

// Slots run in declaration order and the real server keeps its state between them, so
// wrongCurrentPasswordKeepsTheDialog, which signs in with newPassword, must stay after the change
// test.
class TestChangePassword : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void opensFocusedMaskedAndNamed();
    void escapeAndCloseButtonCloseTheDialog();
    void invalidPasswordsAskNothing_data();
    void invalidPasswordsAskNothing();
    void noKeepsTheDialogAndThePassword();
    void changeThenSignInWithTheNewPassword();
    void refusalClosesTheDialogWithTheRedMessage();
    void wrongCurrentPasswordKeepsTheDialog();
    void failedRequestKeepsTheDialogOpen_data();
    void failedRequestKeepsTheDialogOpen();

private:
    // dialog and form are null when the drawer did not open them; the dialog is looked up among
    // the window's children.
    struct Opened {
        std::unique_ptr<KVPLEODonor> window;
        QDialog* dialog;
        ChangePasswordWidget* form;
    };
    Opened openFromDrawer();
    // The form in its dialog over a bare window, as the drawer shows it, for the scripted server
    // (a drawer would ask that server for the donor list first).
    QDialog* openOver(QWidget* window);
    // Types the current password and the new one twice.
    static void fill(QWidget* form, const QString& current, const QString& next);
    void useScriptedServer();
    void signInRealServer(const QString& password);
    // The colour the floating message is drawn on, sampled just inside its top edge.
    static QColor toastColour(QWidget* window);

    // The real server, started once for the whole run.
    DmsServerFixture _server;
    // Answers with queued replies and records the requests it receives, for the cases the real
    // server does not produce.
    ScriptedHttpServer _scripted;
};

void TestChangePassword::initTestCase()
{
    // The real server starts once for every test; a failure aborts the run with the server's log.
    const QString error = _server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(_server.addClient(email, firstPassword), QString());
}

void TestChangePassword::init()
{
    Dialogs::Seam::clear();
    FloatingMessage::clearMessages();
    // Each test starts pointed at the real server; tests that need scripted replies switch away in
    // useScriptedServer.
    _server.pointApplicationHere();
}

void TestChangePassword::signInRealServer(const QString& password)
{
    QVERIFY(test_support::await(Providers::client().login(email, password)));
}

void TestChangePassword::useScriptedServer()
{
    _scripted.clear();
    // The fixed client record supplies the clientIdHash "abc" and clientId 7 that
    // refusalClosesTheDialogWithTheRedMessage finds in the request body.
    test_support::useBackend(_scripted.baseUrl());
    QVERIFY(test_support::signInAs(test_support::clientRecord()));
}

TestChangePassword::Opened TestChangePassword::openFromDrawer()
{
    // Opens the profile screen and then the drawer's entry, which shows the form in the dialog
    // named kv_dialog.
    Opened opened{openWindowAt("/ProfileScreen"), nullptr, nullptr};
    KVDrawer* drawer = opened.window->findChild<KVDrawer*>();
    findIn<QPushButton>(drawer, "drawer_change_password")->click();
    opened.dialog = opened.window->findChild<QDialog*>("kv_dialog");
    opened.form = opened.dialog ? opened.dialog->findChild<ChangePasswordWidget*>() : nullptr;
    return opened;
}

QDialog* TestChangePassword::openOver(QWidget* window)
{
    // Shows the form the way the drawer does but over a plain window, so no screen asks the
    // scripted server for the donor list.
    Dialogs::content(window, "Change Password", new ChangePasswordWidget);
    return window->findChild<QDialog*>("kv_dialog");
}

void TestChangePassword::fill(QWidget* form, const QString& current, const QString& next)
{
    // Sets the text directly, with no key events, for tests that care only about the values.
    findIn<QLineEdit>(form, "current_password_text_form_field")->setText(current);
    findIn<QLineEdit>(form, "new_password_text_form_field")->setText(next);
    findIn<QLineEdit>(form, "confirm_password_text_form_field")->setText(next);
}

QColor TestChangePassword::toastColour(QWidget* window)
{
    auto* toast = window->findChild<QLabel*>("floating_message");
    if (!toast)
        return QColor();
    // Samples the middle column four pixels below the top edge, e.g. x = 150 for a label 300
    // pixels wide.
    const QImage image = toast->grab().toImage();
    return image.pixelColor(image.width() / 2, 4);
}

void TestChangePassword::opensFocusedMaskedAndNamed()
{
    signInRealServer(firstPassword);
    Opened o = openFromDrawer();
    QVERIFY(o.dialog && o.form);
    QVERIFY(o.dialog->isVisible());
    QCOMPARE(o.dialog->windowTitle(), QString("Change Password"));
    // The dialog seam records the form's dialog as the first one shown.
    QCOMPARE(Dialogs::Seam::shown()[0].title, QString("Change Password"));
    auto* current = findIn<QLineEdit>(o.form, "current_password_text_form_field");
    auto* field = findIn<QLineEdit>(o.form, "new_password_text_form_field");
    auto* confirm = findIn<QLineEdit>(o.form, "confirm_password_text_form_field");
    // All three fields keep what is typed hidden.
    for (QLineEdit* edit : {current, field, confirm})
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
    // The current password field has focus when the dialog opens.
    QTRY_COMPARE(QApplication::focusWidget(), current);
    QCOMPARE(QAccessible::queryAccessibleInterface(current)->text(QAccessible::Name), QString("Current Password"));
    QCOMPARE(QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name), QString("New Password"));
    QCOMPARE(QAccessible::queryAccessibleInterface(confirm)->text(QAccessible::Name), QString("Confirm New Password"));
    // The minimum is said before anyone runs into it.
    QCOMPARE(findIn<QLabel>(o.form, "new_password_hint")->text(), QString("At least 6 characters."));
    QVERIFY(findIn<QLabel>(o.form, "new_password_hint")->isVisible());
    auto* change = findIn<QPushButton>(o.form, "change_password_button");
    QCOMPARE(change->text(), QString("Change Password"));
    QCOMPARE(QAccessible::queryAccessibleInterface(change)->text(QAccessible::Name), QString("Change Password"));
    // Tab runs down the fields, then through the buttons.
    QTest::keyClick(current, Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), field);
    QTest::keyClick(field, Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), confirm);
    QTest::keyClick(confirm, Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), findIn<QPushButton>(o.form, "change_password_close_button"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), change);
    // Closing here keeps an open modal from carrying into the next test.
    o.dialog->reject();
}

void TestChangePassword::escapeAndCloseButtonCloseTheDialog()
{
    signInRealServer(firstPassword);
    {
        Opened o = openFromDrawer();
        // QPointer turns null if the dialog is deleted on closing, so the check below holds
        // whether it is hidden or gone.
        QPointer<QDialog> dialog(o.dialog);
        QTest::keyClick(findIn<QLineEdit>(o.form, "new_password_text_form_field"), Qt::Key_Escape);
        QTRY_VERIFY(!dialog || !dialog->isVisible());
    }
    {
        Opened o = openFromDrawer();
        QPointer<QDialog> dialog(o.dialog);
        auto* close = findIn<QPushButton>(o.form, "change_password_close_button");
        QCOMPARE(close->text(), QString("Close"));
        close->click();
        QTRY_VERIFY(!dialog || !dialog->isVisible());
    }
    // Both entries are the form's own dialogs; no confirmation was asked.
    QCOMPARE(Dialogs::Seam::shown().size(), 2); // the two dialogs themselves, nothing asked
    QVERIFY(FloatingMessage::messages().isEmpty());
}

void TestChangePassword::invalidPasswordsAskNothing_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("confirmed");
    // The error text is read from this field's KVTextField.
    QTest::addColumn<QString>("field"); // the first field in fault, which takes the focus
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << "old-one"
                           << ""
                           << ""
                           << "new_password_text_form_field"
                           << "Password can't be empty";
    // Five characters are one short of the six-character minimum the hint states.
    QTest::newRow("five characters") << "old-one"
                                     << "abcde"
                                     << "abcde"
                                     << "new_password_text_form_field"
                                     << "Password is too short";
    // The mismatch is reported on the confirmation field, not on the new password.
    QTest::newRow("typed differently twice")
        << "old-one"
        << "abcdef"
        << "abcdeg"
        << "confirm_password_text_form_field" << ChangePasswordWidget::mismatchText;
    QTest::newRow("not confirmed") << "old-one"
                                   << "abcdef"
                                   << ""
                                   << "confirm_password_text_form_field"
                                   << "Required.";
    // A missing current password faults the first field, which takes focus ahead of the others.
    QTest::newRow("no current password") << ""
                                         << "abcdef"
                                         << "abcdef"
                                         << "current_password_text_form_field"
                                         << "Required.";
}

void TestChangePassword::invalidPasswordsAskNothing()
{
    QFETCH(QString, current);
    QFETCH(QString, typed);
    QFETCH(QString, confirmed);
    QFETCH(QString, field);
    QFETCH(QString, message);
    // The scripted server records requests, so the check below proves validation sent none.
    useScriptedServer();
    QWidget window;
    window.resize(600, 400);
    window.show();
    QDialog* dialog = openOver(&window);
    // The dialog has put its focus on the first field before anything is typed.
    QTRY_COMPARE(dialog->focusWidget(), findIn<QLineEdit>(dialog, "current_password_text_form_field"));
    findIn<QLineEdit>(dialog, "current_password_text_form_field")->setText(current);
    auto* edit = findIn<QLineEdit>(dialog, "new_password_text_form_field");
    // Typed as key events so the field sees input the way it would from a user.
    QTest::keyClicks(edit, typed);
    findIn<QLineEdit>(dialog, "confirm_password_text_form_field")->setText(confirmed);
    // Return in the new password field submits the form.
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(findIn<KVTextField>(dialog, field)->errorText(), message);
    QTRY_COMPARE(dialog->focusWidget(), static_cast<QWidget*>(findIn<QLineEdit>(dialog, field)));
    // Gives any request or confirmation started by the submit time to appear before the checks.
    QTest::qWait(100);
    QCOMPARE(Dialogs::Seam::shown().size(), 1); // only the form's own dialog
    QVERIFY(_scripted.requests().isEmpty());
    QVERIFY(dialog->isVisible());
    dialog->reject();
}

void TestChangePassword::noKeepsTheDialogAndThePassword()
{
    signInRealServer(firstPassword);
    Opened o = openFromDrawer();
    auto* field = findIn<QLineEdit>(o.form, "new_password_text_form_field");
    fill(o.form, firstPassword, newPassword);
    // The next confirmation is answered "No".
    Dialogs::Seam::answerNext(false);
    findIn<QPushButton>(o.form, "change_password_button")->click();
    // The second dialog is the confirmation asked before any request.
    QTRY_COMPARE(Dialogs::Seam::shown().size(), 2);
    QCOMPARE(Dialogs::Seam::shown()[1].title, QString("Change password?"));
    QCOMPARE(Dialogs::Seam::shown()[1].text, QString("Are you sure you want to change your password?"));
    QCOMPARE(Dialogs::Seam::shown()[1].buttons, (QStringList{"No", "Yes"}));
    QTest::qWait(100);
    QVERIFY(o.dialog->isVisible());
    // Declining keeps what was typed.
    QCOMPARE(field->text(), newPassword);
    QVERIFY(FloatingMessage::messages().isEmpty());
    // Nothing changed on the server.
    ClientProvider other(ConstantsNetwork::instance().apiWithVersion(), nullptr);
    QVERIFY(test_support::await(other.login(email, firstPassword)));
    o.dialog->reject();
}

void TestChangePassword::changeThenSignInWithTheNewPassword()
{
    signInRealServer(firstPassword);
    Opened o = openFromDrawer();
    QPointer<QDialog> dialog(o.dialog);
    // Typed key by key, as a user would; the non-ASCII letter goes in as a key event of its own.
    QTest::keyClicks(findIn<QLineEdit>(o.form, "current_password_text_form_field"), firstPassword);
    auto* field = findIn<QLineEdit>(o.form, "new_password_text_form_field");
    QTest::keyClicks(field, "n3w p");
    // Key_unknown with the text "ä" delivers the letter as text alone, as a layout without a
    // dedicated key would.
    QTest::sendKeyEvent(QTest::KeyAction::Click, field, Qt::Key_unknown, QString("ä"), Qt::NoModifier);
    QTest::keyClicks(field, "ssword");
    QCOMPARE(field->text(), newPassword);
    findIn<QLineEdit>(o.form, "confirm_password_text_form_field")->setText(newPassword);
    Dialogs::Seam::answerNext(true);
    // Return in the new password field submits, and the queued "Yes" confirms.
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_COMPARE(FloatingMessage::messages(), QStringList{"Successfully changed your password"});
    QTRY_VERIFY(!dialog || !dialog->isVisible());
    // Success is shown on the green toast.
    QCOMPARE(toastColour(o.window.get()), Theme::green);

    ClientProvider other(ConstantsNetwork::instance().apiWithVersion(), nullptr);
    // The new password signs in and yields a session.
    QVERIFY(test_support::await(other.login(email, newPassword)));
    QVERIFY(other.client()->clientIdHash.has_value());
    ClientProvider old(ConstantsNetwork::instance().apiWithVersion(), nullptr);
    // The old password is refused after the change.
    QVERIFY(!test_support::await(old.login(email, firstPassword)));
}

void TestChangePassword::refusalClosesTheDialogWithTheRedMessage()
{
    // A refusal without a reason to show: the dialog closes with the red message.
    useScriptedServer();
    // The change request gets the plain text "FAILED", a refusal with no reason attached.
    _scripted.enqueueText("FAILED");
    QWidget window;
    window.resize(600, 400);
    window.show();
    QPointer<QDialog> dialog = openOver(&window);
    fill(dialog, "old-one", "abcdef");
    Dialogs::Seam::answerNext(true);
    findIn<QPushButton>(dialog, "change_password_button")->click();
    QTRY_COMPARE(FloatingMessage::messages(), QStringList{"Failed to change your password"});
    QTRY_VERIFY(!dialog || !dialog->isVisible());
    // A refusal is shown on the red toast, and unlike a wrong current password it closes the
    // dialog.
    QCOMPARE(toastColour(&window), Theme::red);
    QCOMPARE(_scripted.requests().size(), 1);
    // Exactly one request went out, to the versioned change_password path.
    QCOMPARE(_scripted.requests()[0].target, QByteArray("/api/1.0.0/clients/change_password.php"));
    // The current password always goes along, after the fields an older service knows.
    QCOMPARE(_scripted.requests()[0].body,
             QByteArray("clientIdHash=abc&clientId=7&password=abcdef&currentPassword=old-one"));
}

void TestChangePassword::wrongCurrentPasswordKeepsTheDialog()
{
    signInRealServer(newPassword); // changed by changeThenSignInWithTheNewPassword
    Opened o = openFromDrawer();
    // A wrong current password with a valid new one, so only the server can refuse it.
    fill(o.form, "not-the-one", "third-password");
    Dialogs::Seam::answerNext(true);
    findIn<QPushButton>(o.form, "change_password_button")->click();
    // The server's reason appears in the form's own refusal label, not as a floating message.
    auto* refusal = findIn<QLabel>(o.form, "change_password_refusal");
    QTRY_VERIFY(refusal->isVisible());
    QCOMPARE(refusal->text(), QString("The current password is not correct."));
    // Nothing typed is lost; the current password is selected for typing again.
    QTest::qWait(100);
    QVERIFY(o.dialog->isVisible());
    auto* current = findIn<QLineEdit>(o.form, "current_password_text_form_field");
    QCOMPARE(o.dialog->focusWidget(), static_cast<QWidget*>(current));
    // The wrong current password is selected, so typing replaces it.
    QCOMPARE(current->selectedText(), QString("not-the-one"));
    QCOMPARE(findIn<QLineEdit>(o.form, "new_password_text_form_field")->text(), QString("third-password"));
    QVERIFY(FloatingMessage::messages().isEmpty());
    // The password in use is still the one in use.
    ClientProvider other(ConstantsNetwork::instance().apiWithVersion(), nullptr);
    // The refused change left the password as it was.
    QVERIFY(!test_support::await(other.login(email, "third-password")));
    QVERIFY(test_support::await(other.login(email, newPassword)));
    o.dialog->reject();
}

void TestChangePassword::failedRequestKeepsTheDialogOpen_data()
{
    QTest::addColumn<bool>("serverAnswers");
    // A queued status 500 reply, or a loopback port with no listener.
    QTest::newRow("status 500") << true;
    QTest::newRow("no server") << false;
}

void TestChangePassword::failedRequestKeepsTheDialogOpen()
{
    QFETCH(bool, serverAnswers);
    useScriptedServer();
    if (serverAnswers) {
        // The server answers the change request with status 500 and a plain-text body.
        _scripted.enqueue(500, "text/plain; charset=utf-8", "boom");
    } else {
        // A port nobody listens on: the stores are rebuilt for it.
        test_support::useBackend(QStringLiteral("http://127.0.0.1:9"));
        // Signing in again after the switch gives the rebuilt stores a session.
        QVERIFY(test_support::signInAs(test_support::clientRecord()));
    }
    QWidget window;
    window.resize(600, 400);
    window.show();
    QDialog* dialog = openOver(&window);
    auto* field = findIn<QLineEdit>(dialog, "new_password_text_form_field");
    fill(dialog, "old-one", "abcdef");
    Dialogs::Seam::answerNext(true);
    findIn<QPushButton>(dialog, "change_password_button")->click();
    // Both failure kinds show the same red message.
    QTRY_COMPARE(FloatingMessage::messages(), QStringList{"Failed to change your password"});
    QCOMPARE(toastColour(&window), Theme::red);
    QTest::qWait(100);
    // Unlike the plain refusal, a failed request keeps the dialog open with what was typed.
    QVERIFY(dialog->isVisible());
    QCOMPARE(field->text(), QString("abcdef"));
    // The form can be used again.
    QVERIFY(findIn<QPushButton>(dialog, "change_password_button")->isEnabled());
    dialog->reject();
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Theme::apply(app);
    TestChangePassword test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_change_password.moc"
