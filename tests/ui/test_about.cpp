// The drawer's "About": version, server and log file, keyboard and names, and "Copy
// diagnostics" after a screen's request failed against the real dms-server.
#include "classes/providers/provider_client.h"
#include "core/log_file.h"
#include "core/nv_network.h"
#include "dms_server_fixture.h"
#include "kv_drawer.h"
#include "main_providers.h"
#include "screens/main/widgets/about_panel.h"
#include "task_wait.h"
#include "theme/theme.h"
#include "ui_test_helpers.h"
#include "widgets/dialogs.h"
#include "widgets/floating_message.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QTemporaryDir>

// QTest runs the slots in declaration order; the server and its one client are set up once in
// initTestCase, and init signs in afresh before each test.
class TestAbout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void showsVersionServerAndLogFile();
    void keyboardAndAccessibleNames();
    void screenFailureIsLoggedAndCopied();

private:
    // Opens "About" from the drawer of a home screen and hands back its panel.
    AboutPanel* openAbout(KVPLEODonor* window);
    // XDG_STATE_HOME points here, so the log file is expected at <path>/dms/dms.log.
    QTemporaryDir _state;
    // Declared after _state, so the server is stopped before the state directory is removed.
    DmsServerFixture _server;
};

void TestAbout::initTestCase()
{
    // Set before the log is installed, so the log file lands under this temporary directory rather
    // than the user's own.
    qputenv("XDG_STATE_HOME", _state.path().toUtf8());
    LogFile::install();
    const QString error = _server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // An empty string from addClient means the client was added.
    QCOMPARE(_server.addClient("about@example.org", "secret1"), QString());
    _server.pointApplicationHere();
}

void TestAbout::cleanupTestCase()
{
    LogFile::uninstall();
}

void TestAbout::init()
{
    // Clears the recorded dialogs and messages so each test counts only its own.
    Dialogs::Seam::clear();
    FloatingMessage::clearMessages();
    // A fresh sign-in restores a valid session, which screenFailureIsLoggedAndCopied replaces with
    // a token the server rejects.
    QVERIFY(test_support::await(Providers::client().login("about@example.org", "secret1")));
}

void TestAbout::cleanup()
{
    // Closes a dialog left open by a failed check, so the next test does not start under a modal.
    if (QWidget* modal = QApplication::activeModalWidget())
        modal->close();
}

AboutPanel* TestAbout::openAbout(KVPLEODonor* window)
{
    KVDrawer* drawer = nullptr;
    // Keeps the last visible drawer in findChildren order; hidden ones are skipped.
    for (KVDrawer* d : window->findChildren<KVDrawer*>())
        if (d->isVisible())
            drawer = d;
    if (!drawer)
        return nullptr;
    auto* entry = findIn<QPushButton>(drawer, "drawer_about");
    // A missing entry, or one with other text, yields null and the caller's QVERIFY fails.
    if (!entry || entry->text() != QString("About"))
        return nullptr;
    entry->click();
    // The panel can appear after click returns, so this waits up to five seconds for it by object
    // name.
    if (!QTest::qWaitFor([window] { return window->findChild<AboutPanel*>("about_panel") != nullptr; }, 5000))
        return nullptr;
    return window->findChild<AboutPanel*>("about_panel");
}

void TestAbout::showsVersionServerAndLogFile()
{
    auto window = openWindowAt("/HomeScreen");
    AboutPanel* about = openAbout(window.get());
    QVERIFY(about);
    QCOMPARE(Dialogs::Seam::shown().last().title, QString("About"));
    QCOMPARE(findIn<QLabel>(about, "about_version_text")->text(), QString("1.0.0"));
    QCOMPARE(findIn<QLabel>(about, "about_backend_text")->text(), _server.baseUrl() + "/api/1.0.0");
    QCOMPARE(findIn<QLabel>(about, "about_log_file_text")->text(), _state.path() + "/dms/dms.log");
}

void TestAbout::keyboardAndAccessibleNames()
{
    auto window = openWindowAt("/HomeScreen");
    AboutPanel* about = openAbout(window.get());
    QVERIFY(about);
    auto* dialog = qobject_cast<QDialog*>(about->window());
    QVERIFY(dialog);
    auto* copy = findIn<QPushButton>(about, "about_copy_button");
    auto* close = findIn<QPushButton>(about, "about_close_button");
    // Focus lands on "Copy diagnostics" when the dialog opens.
    QTRY_COMPARE(QApplication::focusWidget(), copy);

    // Each value is named by its own text and labelled by its title.
    for (const char* id : {"about_version", "about_backend", "about_log_file"}) {
        auto* value = findIn<QLabel>(about, QString(id) + "_text");
        auto* title = findIn<QLabel>(about, QString(id) + "_title");
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(value);
        QVERIFY(face);
        QCOMPARE(face->text(QAccessible::Name), value->text());
        bool labelled = false;
        // Passes when the title label is among the value's Label relations.
        for (const auto& [other, relation] : face->relations(QAccessible::Label))
            labelled = labelled || other->object() == title;
        QVERIFY2(labelled, id);
    }
    for (QPushButton* button : {copy, close}) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
        QCOMPARE(face->text(QAccessible::Name), button->text());
    }

    // Tab goes on to "Close" and round to the values in their visual order.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), close);
    // Tab from "Close" wraps to the first value label, so the value labels take focus.
    QTest::keyClick(close, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), findIn<QLabel>(about, "about_version_text"));

    // Enter on "Copy diagnostics" copies; Escape closes.
    copy->setFocus();
    QTest::keyClick(copy, Qt::Key_Return);
    QCOMPARE(findIn<QLabel>(about, "about_copied_text")->text(), AboutPanel::copiedText);
    // Escape sent to the copy button closes the whole dialog.
    QTest::keyClick(copy, Qt::Key_Escape);
    QTRY_VERIFY(!dialog->isVisible());
}

void TestAbout::screenFailureIsLoggedAndCopied()
{
    // The session as the screens hold it, but with a token the service no longer knows.
    const QString bogus = QStringLiteral("bogus-7f3a-token-never-logged");
    // Copies the current session, swaps only its id hash and feeds it back as JSON, so the
    // screens' next request carries a token the server answers with 401.
    KVClient client = *Providers::client().client();
    client.clientIdHash = bogus;
    QVERIFY(Providers::client().processClient(QString::fromUtf8(client.toJson())));

    auto window = openWindowAt("/HomeScreen");
    // Opening the home screen asks for the donor list; the failure surfaces as the request-failure
    // message, allowed ten seconds.
    QTRY_VERIFY_WITH_TIMEOUT(FloatingMessage::messages().contains(RequestFailure::requestText), 10000);
    const QStringList lines = LogFile::lastLines(20);
    const QString failed =
        "dms.network: request to donors/get_all_donors_for_client_redacted.php failed: HTTP status 401";
    // Only the last 20 log lines are searched, and a line need only end with the failure text, so
    // whatever precedes it on the line is not checked.
    QVERIFY2(std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.endsWith(failed); }),
             qPrintable(lines.join('\n')));
    // The rejected token must not be written to the log.
    QVERIFY(!lines.join('\n').contains(bogus));

    AboutPanel* about = openAbout(window.get());
    QVERIFY(about);
    // Clearing first ensures the text read back came from this click.
    QApplication::clipboard()->clear();
    findIn<QPushButton>(about, "about_copy_button")->click();
    const QString copied = QApplication::clipboard()->text();
    // Each part must appear in the copied diagnostics, the logged failure line included; on a miss
    // the message shows the part and the whole copied text.
    for (const QString& part :
         {QString("Version: 1.0.0"), "Server: " + _server.baseUrl() + "/api/1.0.0", QString("Qt: ") + qVersion(),
          QString("Operating system: "), "Log file: " + _state.path() + "/dms/dms.log", failed})
        QVERIFY2(copied.contains(part), qPrintable(part + "\n---\n" + copied));
    // Neither the token nor the password may reach the clipboard.
    QVERIFY(!copied.contains(bogus));
    QVERIFY(!copied.contains("secret1"));
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Theme::apply(app);
    TestAbout test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_about.moc"
