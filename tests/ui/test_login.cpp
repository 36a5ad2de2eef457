// The sign-in screen against the real dms-server: validation, refusals, the keyboard, exact
// texts, and what the user sees when the server cannot be reached or fails.
#include "classes/assets.h"
#include "classes/providers/provider_client.h"
#include "client_fixture.h"
#include "constants_network.h"
#include "dms_server_fixture.h"
#include "main_providers.h"
#include "screens/client/login_screen.h"
#include "scripted_http_server.h"
#include "theme/input_decorations.h"
#include "theme/theme.h"
#include "ui_test_helpers.h"
#include "widgets/dialogs.h"
#include "widgets/floating_message.h"

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QToolButton>

namespace {
const QString okEmail = "ann@example.org";
const QString okPassword = "secret1";
const QString disabledEmail = "closed@example.org";
const QString oddEmail = "odd@example.org";
// The third account's password contains these characters, so signing in with it shows the password
// reaches the server unaltered by form encoding.
const QString oddPassword = "p&s=w+r% d"; // form separators, an escape sign and a blank
} // namespace

class TestLogin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void splashLoadsSettingsThenGivesWayToSignIn();
    void splashStaysWhenSettingsCannotLoad();
    void emailHasFocusAndTabReachesPassword();
    void invalidFieldsShowBothMessagesAndSendNothing_data();
    void invalidFieldsShowBothMessagesAndSendNothing();
    void enterInEmailDoesNotSignInEnterInPasswordDoes();
    void refusedReplyKeepsEverything();
    void serverFailureShowsFloatingMessageOnly();
    void wrongPasswordShowsInvalidCredentials();
    void disabledClientIsRefusedAndKeptInStore();
    void enabledClientOpensHomeAsOnlyRoute();
    void passwordWithFormCharactersSignsIn();
    void stoppedServerShowsTransportMessageOnly();

private:
    // Raw pointers to widgets owned by the window; they stay valid only while the window passed to
    // form() is alive.
    struct Form {
        QLineEdit* email;
        QLineEdit* password;
        QPushButton* login;
        LoginScreen* screen;
    };
    Form form(KVPLEODonor* window);
    // Switches the backend to the scripted server, which replies from a queue and records every
    // request it gets.
    void useScriptedServer();
    void useRealServer();

    // The real server is started once in initTestCase; after
    // stoppedServerShowsTransportMessageOnly stops it, it is not restarted, so that test must
    // remain the last slot.
    DmsServerFixture _server;
    ScriptedHttpServer _scripted;
};

// Creates three accounts: a normal one, one created with enabled set to false, and one whose
// password has form characters.
void TestLogin::initTestCase()
{
    const QString error = _server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(_server.addClient(okEmail, okPassword), QString());
    QCOMPARE(_server.addClient(disabledEmail, okPassword, false), QString());
    QCOMPARE(_server.addClient(oddEmail, oddPassword), QString());
}

// Points the backend back at the real server before every test, because some tests switch to the
// scripted one; without this reset, a later test would talk to whatever the previous test chose.
void TestLogin::init()
{
    Dialogs::Seam::clear();
    FloatingMessage::clearMessages();
    useRealServer();
}

void TestLogin::useRealServer()
{
    _server.pointApplicationHere();
}

// Clearing first drops replies and requests left from an earlier test, so the request counts begin
// at zero.
void TestLogin::useScriptedServer()
{
    _scripted.clear();
    test_support::useBackend(_scripted.baseUrl());
}

TestLogin::Form TestLogin::form(KVPLEODonor* window)
{
    // Looks each widget up by object name; the focus test checks the pointers are non-null before
    // they are used.
    Form f{findIn<QLineEdit>(window, "email_address_text_form_field"),
           findIn<QLineEdit>(window, "password_text_form_field"), findIn<QPushButton>(window, "login_elevated_button"),
           findIn<LoginScreen>(window, "login_screen")};
    return f;
}

namespace {
// An asset folder of the test's own holding one settings file.
void writeSettings(QTemporaryDir& dir, const QByteArray& content)
{
    // Creates constants_network/release.env under the temporary folder, then makes that folder the
    // asset root so the splash reads this file and not the packaged one.
    QDir(dir.path()).mkpath("constants_network");
    QFile file(dir.filePath("constants_network/release.env"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    Assets::setRootForTests(dir.path());
}
} // namespace

// useNoSettings clears any settings already loaded, so the splash has to load them from the file
// written here. The unknown "extra" key is accepted, and the version string is stored.
void TestLogin::splashLoadsSettingsThenGivesWayToSignIn()
{
    QTemporaryDir dir;
    test_support::useNoSettings();
    writeSettings(
        dir,
        (R"({"apiURL": ")" + _server.baseUrl() + R"(/api", "uploads": "u", "version": "9.8.7", "extra": 1})").toUtf8());
    auto window = openWindowAt("/");
    QCOMPARE(window->navigator()->routeNames(), QStringList{"/"});
    // The version label shows only its prefix before the settings have loaded.
    QCOMPARE(findIn<QLabel>(window.get(), "splash_version_text")->text(), QString("App Version: "));
    // QTRY waits for the splash to replace itself with the sign-in screen; afterwards that screen
    // is the only route.
    QTRY_COMPARE(window->navigator()->routeNames(), QStringList{"/LoginScreen"});
    QCOMPARE(ConstantsNetwork::instance().envVars->version, QString("9.8.7"));
    // An empty root restores the normal asset root for the tests that follow.
    Assets::setRootForTests(QString());
}

// Here the version is a number, not a string, so the settings fail to load: the splash stays put,
// no settings are held, and the failure shows neither a dialog nor a floating message.
void TestLogin::splashStaysWhenSettingsCannotLoad()
{
    QTemporaryDir dir;
    test_support::useNoSettings();
    writeSettings(dir, R"({"apiURL": "a", "uploads": "u", "version": 1})");
    auto window = openWindowAt("/");
    // Gives the splash 200 ms in which it could move on if it were going to, before the route is
    // checked.
    QTest::qWait(200);
    QCOMPARE(window->navigator()->routeNames(), QStringList{"/"});
    QVERIFY(!ConstantsNetwork::instance().envVars.has_value());
    QVERIFY(Dialogs::Seam::shown().isEmpty());
    QVERIFY(FloatingMessage::messages().isEmpty());
    Assets::setRootForTests(QString());
}

void TestLogin::emailHasFocusAndTabReachesPassword()
{
    auto window = openWindowAt("/LoginScreen");
    Form f = form(window.get());
    QVERIFY(f.email && f.password && f.login);
    QVERIFY(findIn<QToolButton>(window.get(), "password_visibility_icon_button"));
    // Focus is set after the window is shown, so QTRY polls for it.
    QTRY_COMPARE(QApplication::focusWidget(), f.email);
    QTest::keyClick(f.email, Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), f.password);
    QCOMPARE(f.password->echoMode(), QLineEdit::Password);
    // The toggle shows and hides the characters.
    auto* toggle = findIn<QToolButton>(window.get(), "password_visibility_icon_button");
    // Each click flips the echo mode, and the screen's passwordHidden() follows it.
    toggle->click();
    QCOMPARE(f.password->echoMode(), QLineEdit::Normal);
    QVERIFY(!f.screen->passwordHidden());
    toggle->click();
    QCOMPARE(f.password->echoMode(), QLineEdit::Password);
}

// An empty expected message means that field shows no error. The rows place the password limit
// between 5 and 6 characters: "12345" is too short, while "123456" passes. An address without a
// dot after the @, such as "ann@example", is not valid.
void TestLogin::invalidFieldsShowBothMessagesAndSendNothing_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("emailMessage");
    QTest::addColumn<QString>("passwordMessage");
    QTest::newRow("both empty") << ""
                                << ""
                                << "Email can't be empty"
                                << "Password can't be empty";
    QTest::newRow("no dot, short") << "ann@example"
                                   << "12345"
                                   << "Email not valid"
                                   << "Password is too short";
    QTest::newRow("bad email only") << "ann"
                                    << "123456"
                                    << "Email not valid"
                                    << "";
    QTest::newRow("short password only") << "ann@example.org"
                                         << "1"
                                         << ""
                                         << "Password is too short";
}

void TestLogin::invalidFieldsShowBothMessagesAndSendNothing()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, emailMessage);
    QFETCH(QString, passwordMessage);
    // The scripted server records any request, so an empty request list shows that validation
    // stopped the sign-in before anything was sent.
    useScriptedServer();
    auto window = openWindowAt("/LoginScreen");
    Form f = form(window.get());
    f.email->setText(email);
    f.password->setText(password);
    QTest::mouseClick(f.login, Qt::LeftButton);
    auto* emailField = findIn<KVTextField>(window.get(), "email_address_text_form_field");
    auto* passwordField = findIn<KVTextField>(window.get(), "password_text_form_field");
    QCOMPARE(emailField->errorText(), emailMessage);
    QCOMPARE(passwordField->errorText(), passwordMessage);
    // Gives any asynchronous request 100 ms to arrive before the test asserts there was none.
    QTest::qWait(100);
    QVERIFY(_scripted.requests().isEmpty());
    QVERIFY(Dialogs::Seam::shown().isEmpty());
    QCOMPARE(window->navigator()->routeNames(), QStringList{"/LoginScreen"});
}

void TestLogin::enterInEmailDoesNotSignInEnterInPasswordDoes()
{
    useScriptedServer();
    // A reply is queued in case Return in the email field did submit; the empty request list
    // checked after the wait shows it did not.
    _scripted.enqueueJson("null");
    auto window = openWindowAt("/LoginScreen");
    Form f = form(window.get());
    QTest::keyClicks(f.email, okEmail);
    QTest::keyClick(f.email, Qt::Key_Return);
    QTest::keyClick(f.email, Qt::Key_Enter);
    QTest::qWait(150);
    QVERIFY(_scripted.requests().isEmpty());
    QTest::keyClick(f.email, Qt::Key_Tab);
    QTest::keyClicks(f.password, okPassword);
    // Answers the credentials dialog that the queued null reply causes once the sign-in really
    // happens.
    Dialogs::Seam::answerNext(true);
    QTest::keyClick(f.password, Qt::Key_Return);
    QTRY_COMPARE(_scripted.requests().size(), 1);
    QCOMPARE(_scripted.requests()[0].target, QByteArray("/api/1.0.0/clients/login.php"));
    // The form body is percent-encoded, so the @ in the address becomes %40.
    QCOMPARE(_scripted.requests()[0].body, QByteArray("emailAddress=ann%40example.org&password=secret1"));
}

void TestLogin::refusedReplyKeepsEverything()
{
    // A JSON null: the credentials dialog; the texts and the hidden flag stay.
    useScriptedServer();
    _scripted.enqueueJson("null");
    auto window = openWindowAt("/LoginScreen");
    Form f = form(window.get());
    f.email->setText(okEmail);
    f.password->setText("wrongpass");
    Dialogs::Seam::answerNext(true);
    f.login->click();
    QTRY_COMPARE(Dialogs::Seam::shown().size(), 1);
    QCOMPARE(Dialogs::Seam::shown()[0].text, QString("Invalid login credentials entered. Please try again."));
    QCOMPARE(f.email->text(), okEmail);
    QCOMPARE(f.password->text(), QString("wrongpass"));
    // The password stays hidden after the refusal; the refusal also shows a dialog and no floating
    // message.
    QVERIFY(f.screen->passwordHidden());
    QVERIFY(FloatingMessage::messages().isEmpty());
}

void TestLogin::serverFailureShowsFloatingMessageOnly()
{
    // Replies a correct server does not send: a refusal status and a reply that is not JSON.
    for (const auto& reply :
         {ScriptedHttpServer::Reply{500, "text/plain; charset=utf-8", "boom", "Internal Server Error"},
          ScriptedHttpServer::Reply{200, "text/plain; charset=utf-8", "not json", "OK"}}) {
        // Each round gets a new scripted queue, a new window and no leftover floating messages, so
        // exactly one message is expected per reply.
        useScriptedServer();
        FloatingMessage::clearMessages();
        _scripted.enqueue(reply);
        auto window = openWindowAt("/LoginScreen");
        Form f = form(window.get());
        f.email->setText(okEmail);
        f.password->setText(okPassword);
        f.login->click();
        QTRY_COMPARE(FloatingMessage::messages().size(), 1);
        QCOMPARE(FloatingMessage::lastMessage(),
                 QString("The server could not complete the request. Please try again."));
        QVERIFY(findIn<QLabel>(window.get(), "floating_message"));
        QVERIFY(Dialogs::Seam::shown().isEmpty());
        QCOMPARE(window->navigator()->routeNames(), QStringList{"/LoginScreen"});
        QCOMPARE(f.email->text(), okEmail);
        QCOMPARE(f.password->text(), okPassword);
    }
}

void TestLogin::wrongPasswordShowsInvalidCredentials()
{
    auto window = openWindowAt("/LoginScreen");
    Form f = form(window.get());
    f.email->setText(okEmail);
    f.password->setText("secret2");
    // Answers the error dialog's single "Ok" button so it does not stay open after the test.
    Dialogs::Seam::answerNext(true);
    f.login->click();
    QTRY_COMPARE(Dialogs::Seam::shown().size(), 1);
    QCOMPARE(Dialogs::Seam::shown()[0].title, QString("Error"));
    QCOMPARE(Dialogs::Seam::shown()[0].text, QString("Invalid login credentials entered. Please try again."));
    QCOMPARE(Dialogs::Seam::shown()[0].buttons, QStringList{"Ok"});
    QCOMPARE(window->navigator()->routeNames(), QStringList{"/LoginScreen"});
    QCOMPARE(f.password->text(), QString("secret2"));
}

// No answer is queued, so the modal dialog stays open and its OK button can be found inside the
// window. The refused client is still held by the provider with enabled set to false. The final
// click closes the dialog so the next test does not start with a dialog open.
void TestLogin::disabledClientIsRefusedAndKeptInStore()
{
    auto window = openWindowAt("/LoginScreen");
    Form f = form(window.get());
    f.email->setText(disabledEmail);
    f.password->setText(okPassword);
    f.login->click();
    QTRY_COMPARE(Dialogs::Seam::shown().size(), 1);
    QCOMPARE(Dialogs::Seam::shown()[0].title, QString("Error"));
    QCOMPARE(Dialogs::Seam::shown()[0].text, QString("You are not permitted to log in, please contact Korvane."));
    // The dialog is open and modal over the unchanged screen.
    auto* ok = window->findChild<QPushButton*>("dialog_ok_button");
    QVERIFY(ok && ok->isVisible());
    const auto& held = Providers::client().client();
    QVERIFY(held.has_value());
    QCOMPARE(held->emailAddress, disabledEmail);
    QVERIFY(!held->enabled);
    QCOMPARE(window->navigator()->routeNames(), QStringList{"/LoginScreen"});
    QCOMPARE(f.email->text(), disabledEmail);
    ok->click();
}

void TestLogin::enabledClientOpensHomeAsOnlyRoute()
{
    auto window = openWindowAt("/LoginScreen");
    Form f = form(window.get());
    QTest::keyClicks(f.email, okEmail);
    QTest::keyClicks(f.password, okPassword);
    QTest::mouseClick(f.login, Qt::LeftButton);
    // After a successful sign-in, the home screen replaces the sign-in screen rather than being
    // pushed on top of it, which is why canPop() is false.
    QTRY_COMPARE(window->navigator()->routeNames(), QStringList{"/HomeScreen"});
    QVERIFY(window->findChild<QWidget*>("home_screen"));
    QVERIFY(!window->navigator()->canPop()); // nothing to go back to
    QVERIFY(Dialogs::Seam::shown().isEmpty());
    QCOMPARE(Providers::client().client()->emailAddress, okEmail);
}

// The characters are typed key by key and submitted with Return; reaching the home screen shows
// the real server accepted the password exactly as it was stored in initTestCase.
void TestLogin::passwordWithFormCharactersSignsIn()
{
    auto window = openWindowAt("/LoginScreen");
    Form f = form(window.get());
    QTest::keyClicks(f.email, oddEmail);
    QTest::keyClicks(f.password, oddPassword);
    QCOMPARE(f.password->text(), oddPassword);
    QTest::keyClick(f.password, Qt::Key_Return);
    QTRY_COMPARE(window->navigator()->routeNames(), QStringList{"/HomeScreen"});
    QVERIFY(Dialogs::Seam::shown().isEmpty());
}

void TestLogin::stoppedServerShowsTransportMessageOnly()
{
    auto window = openWindowAt("/LoginScreen");
    Form f = form(window.get());
    f.email->setText(okEmail);
    f.password->setText(okPassword);
    // The server is stopped after the form is filled in, so the click fails at the transport level
    // and not with a server reply; the message differs from the one for a failing server, and no
    // client is held afterwards.
    _server.stop();
    f.login->click();
    QTRY_COMPARE(FloatingMessage::messages().size(), 1);
    QCOMPARE(FloatingMessage::lastMessage(),
             QString("Could not reach the server. Please check your connection and try again."));
    QVERIFY(Dialogs::Seam::shown().isEmpty());
    QCOMPARE(window->navigator()->routeNames(), QStringList{"/LoginScreen"});
    QCOMPARE(f.email->text(), okEmail);
    QCOMPARE(f.password->text(), okPassword);
    QVERIFY(!Providers::client().client().has_value());
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The theme is applied once to the application before any test window is opened.
    Theme::apply(app);
    TestLogin test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_login.moc"
