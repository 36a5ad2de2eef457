// The navigation drawer against the real dms-server: every entry replaces the whole stack,
// the version line, the groups, the password dialog, and logout through the exit seam.
#include "classes/providers/provider_client.h"
#include "dms_server_fixture.h"
#include "kv_drawer.h"
#include "main_providers.h"
#include "screens/main/widgets/receipts_report_panel.h"
#include "task_wait.h"
#include "theme/theme.h"
#include "ui_test_helpers.h"
#include "widgets/dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>

// Qt Test runs the private slots in declaration order: initTestCase once, init before each test
// function, and the _data slot feeds one run of its same-named test per row.
class TestDrawer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void entriesReplaceTheWholeStack_data();
    void entriesReplaceTheWholeStack();
    void versionLineAndGroups();
    void shortWindowShowsMostEntries();
    void changePasswordOpensItsDialog();
    void logoutNoKeepsEverythingYesExitsWithZero();

private:
    // Picks the drawer by visibility rather than keeping a pointer, because after a route
    // replacement a different drawer instance is expected to be the visible one.
    KVDrawer* visibleDrawer(QWidget* window);
    DmsServerFixture _server;
    // Statuses recorded by the exit handler installed in initTestCase, so a confirmed logout does
    // not end the test process; emptied before each test.
    QList<int> _exits;
};

void TestDrawer::initTestCase()
{
    // An empty string means the server started; otherwise the text becomes the failure message.
    const QString error = _server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(_server.addClient("drawer@example.org", "secret1"), QString());
    _server.pointApplicationHere();
    // Logged in once for the whole run, so every test function starts with a client session unless
    // the logout test removes it.
    QVERIFY(test_support::await(Providers::client().login("drawer@example.org", "secret1")));
    // Replaces the real exit with recording, which the last test relies on to observe status 0.
    KVDrawer::setExitHandler([this](int status) { _exits << status; });
}

void TestDrawer::init()
{
    // Resets the dialog seam so each test counts only the dialogs it caused itself.
    Dialogs::Seam::clear();
    _exits.clear();
}

KVDrawer* TestDrawer::visibleDrawer(QWidget* window)
{
    for (KVDrawer* drawer : window->findChildren<KVDrawer*>()) {
        if (drawer->isVisible())
            return drawer;
    }
    return nullptr;
}

void TestDrawer::entriesReplaceTheWholeStack_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("route");
    // Each row gives the button's object name and the only route expected on the stack after
    // clicking it.
    QTest::newRow("Home") << "drawer_home"
                          << "/HomeScreen";
    QTest::newRow("Donors") << "drawer_donors"
                            << "/DonorsScreen";
    QTest::newRow("Profile") << "drawer_profile"
                             << "/ProfileScreen";
    QTest::newRow("Import") << "drawer_import"
                            << "/ImportScreen";
    QTest::newRow("Staff") << "drawer_staff"
                           << "/StaffScreen";
}

void TestDrawer::entriesReplaceTheWholeStack()
{
    QFETCH(QString, entry);
    QFETCH(QString, route);
    auto window = openWindowAt("/HomeScreen");
    // Something pushed on top, so the replacement has more than one route to remove.
    auto pushed = window->navigator()->push("/DonorsScreen");
    QCOMPARE(window->navigator()->routeNames(), (QStringList{"/HomeScreen", "/DonorsScreen"}));
    KVDrawer* drawer = visibleDrawer(window.get());
    QVERIFY(drawer);
    findIn<QPushButton>(drawer, entry)->click();
    // A one-element list: for the Home and Donors rows too, the route must not be added or kept
    // beside the old ones, since the old stack is replaced as a whole.
    QCOMPARE(window->navigator()->routeNames(), QStringList{route});
    QVERIFY(!window->navigator()->canPop());
    // Polled, since the new screen's drawer can appear only after events run; it must differ from
    // the drawer that was clicked.
    QTRY_VERIFY(visibleDrawer(window.get()) && visibleDrawer(window.get()) != drawer);
}

void TestDrawer::versionLineAndGroups()
{
    auto window = openWindowAt("/HomeScreen");
    KVDrawer* drawer = visibleDrawer(window.get());
    QCOMPARE(findIn<QLabel>(drawer, "drawer_version_text")->text(), QString("App Version: 1.0.0"));

    KVExpandableGroup* exports = drawer->exportGroup();
    // The export group starts collapsed, so its body is hidden until the header is clicked.
    QVERIFY(!exports->body()->isVisible());
    exports->header()->click();
    QVERIFY(findIn<QPushButton>(drawer, "drawer_export_donors")->isVisible());
    QCOMPARE(findIn<QPushButton>(drawer, "drawer_export_donors")->text(), QString("Export Donors"));
    QCOMPARE(findIn<QPushButton>(drawer, "drawer_export_receipts")->text(), QString("Export Receipts"));

    // Opening the report group makes a panel; closing drops it, so reopening starts afresh.
    KVExpandableGroup* report = drawer->receiptsReportGroup();
    QCOMPARE(report->header()->text(), QString("Receipts Report"));
    report->header()->click();
    // receiptsReportPanel is null while the report group is closed.
    QVERIFY(drawer->receiptsReportPanel());
    QVERIFY(drawer->receiptsReportPanel()->isVisible());
    // A QPointer becomes null if the first panel is deleted, so the later comparison never reads a
    // dangling pointer.
    QPointer<QWidget> first = drawer->receiptsReportPanel();
    report->header()->click();
    QVERIFY(!drawer->receiptsReportPanel());
    report->header()->click();
    QVERIFY(qobject_cast<ReceiptsReportPanel*>(drawer->receiptsReportPanel()));
    QVERIFY(drawer->receiptsReportPanel() != first.data());
}

// On a window 700 pixels high the entries above the account block stay readable without
// scrolling: the logo gives way (at full size it left room for half of them).
void TestDrawer::shortWindowShowsMostEntries()
{
    auto window = openWindowAt("/HomeScreen");
    window->resize(1250, 700);
    // Lets the resize and the layout run before any position is measured.
    QApplication::processEvents();
    KVDrawer* drawer = visibleDrawer(window.get());
    QVERIFY(drawer);
    auto* list = findIn<QWidget>(drawer, "drawer_list");
    // The list's parent is taken as the scrolling viewport; an entry counts as shown only if its
    // whole rectangle lies inside it.
    QWidget* viewport = list->parentWidget();
    int entries = 0;
    int shown = 0;
    for (QPushButton* entry : list->findChildren<QPushButton*>()) {
        // Skips buttons hidden within the list itself, such as the entries of a collapsed group.
        if (!entry->isVisibleTo(list))
            continue;
        ++entries;
        const QRect area(entry->mapTo(viewport, QPoint(0, 0)), entry->size());
        shown += viewport->rect().contains(area) ? 1 : 0;
    }
    QVERIFY(entries >= 8);
    // Three quarters at least: with 10 entries, shown * 4 >= 30 holds for 8 shown and fails for 7.
    QVERIFY2(shown * 4 >= entries * 3, qPrintable(QString("%1 of %2 entries shown").arg(shown).arg(entries)));
    // A tall window has the logo at full size again.
    window->resize(1920, 1080);
    QApplication::processEvents();
    // 150 pixels is the logo's full height.
    QCOMPARE(findIn<QLabel>(drawer, "drawer_logo")->height(), 150);
}

void TestDrawer::changePasswordOpensItsDialog()
{
    auto window = openWindowAt("/HomeScreen");
    findIn<QPushButton>(visibleDrawer(window.get()), "drawer_change_password")->click();
    // Polled, because the dialog may be recorded only after the click returns.
    QTRY_COMPARE(Dialogs::Seam::shown().size(), 1);
    QCOMPARE(Dialogs::Seam::shown()[0].title, QString("Change Password"));
    auto* dialog = window->findChild<QDialog*>("kv_dialog");
    QVERIFY(dialog && dialog->isVisible());
    // Closed here so the dialog does not outlive this test.
    dialog->reject();
}

void TestDrawer::logoutNoKeepsEverythingYesExitsWithZero()
{
    auto window = openWindowAt("/HomeScreen");
    KVDrawer* drawer = visibleDrawer(window.get());
    auto* logout = findIn<QPushButton>(drawer, "drawer_logout_button");

    // The next confirmation is answered No.
    Dialogs::Seam::answerNext(false);
    logout->click();
    QTRY_COMPARE(Dialogs::Seam::shown().size(), 1);
    QCOMPARE(Dialogs::Seam::shown()[0].title, QString("Logout?"));
    QCOMPARE(Dialogs::Seam::shown()[0].text, QString("Are you sure you want to log out of your account?"));
    QCOMPARE(Dialogs::Seam::shown()[0].buttons, (QStringList{"No", "Yes"}));
    // The short wait gives any deferred exit or logout time to run before checking that none
    // happened.
    QTest::qWait(50);
    QVERIFY(_exits.isEmpty());
    // The session is still present, so declining logged nothing out.
    QVERIFY(Providers::client().client().has_value());
    QCOMPARE(window->navigator()->routeNames(), QStringList{"/HomeScreen"});

    Dialogs::Seam::answerNext(true);
    logout->click();
    // Polled until the handler records exactly one status, 0; afterwards the client session is
    // gone.
    QTRY_COMPARE(_exits, QList<int>{0});
    QVERIFY(!Providers::client().client().has_value());
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The theme is applied once, before any test opens a window.
    Theme::apply(app);
    TestDrawer test;
    // qExec returns 0 when every test passed and non-zero otherwise, which becomes the process's
    // exit status.
    return QTest::qExec(&test, argc, argv);
}

#include "test_drawer.moc"
