// The home dashboard: tiles, month window, bars, axis labels (drawn whole) and the values on
// hover and from the keyboard, against the real dms-server with seeded receipts and a fixed
// "today"; replies a correct server never sends (counts as text, fractions) come from the
// scripted reply server.
#include "classes/providers/provider_client.h"
#include "classes/providers/provider_donor.h"
#include "classes/providers/provider_receipt.h"
#include "client_fixture.h"
#include "constants_network.h"
#include "dms_server_fixture.h"
#include "main_providers.h"
#include "screens/main/home_screen.h"
#include "screens/main/widgets/dashboard_active_donors.h"
#include "screens/main/widgets/dashboard_donations_per_month.h"
#include "screens/main/widgets/stats_container_widget.h"
#include "scripted_http_server.h"
#include "task_wait.h"
#include "theme/theme.h"
#include "ui_test_helpers.h"
#include "widgets/floating_message.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QJsonDocument>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

namespace {
const QDateTime fixedNow(QDate(2025, 3, 15), QTime(12, 0));

QStringList tileTexts(HomeScreen* home)
{
    QStringList texts;
    for (StatsContainerWidget* tile : home->tiles())
        texts << tile->title() + "=" + tile->value();
    return texts;
}

QList<double> zeros()
{
    return QList<double>(12, 0.0);
}

// The twelve bottom labels from the month `firstMonth` of `firstYear` on, each the month above
// its year ("Apr" above "’24").
QStringList withYears(int firstMonth, int firstYear)
{
    QStringList labels;
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    for (QDate month(firstYear, firstMonth, 1); labels.size() < 12; month = month.addMonths(1))
        labels << english.toString(month, "MMM") + QString::fromUtf8("\n’") + english.toString(month, "yy");
    return labels;
}

// The texts Qt Charts actually drew in the chart: an elided label shows as "F…", not as what the
// axis holds.
QStringList drawnTexts(QChart* chart)
{
    QStringList texts;
    for (QGraphicsItem* item : chart->scene()->items())
        if (auto* label = qgraphicsitem_cast<QGraphicsTextItem*>(item); label && label->isVisible())
            texts << label->toPlainText();
    return texts;
}

const QByteArray scriptedClient =
    R"({"clientId":7,"clientIdHash":"abc","clientName":"N","clientName_af":"N","emailAddress":"a@b.org",)"
    R"("password":"","telephone":"1","postalAddress":"P","physicalAddress":"Q","fundNumber":null,"npoNumber":null,)"
    R"("ngoNumber":null,"pboNumber":null,"incomeTaxNumber":null,"logoFileName":null,"enabled":true})";
} // namespace

class TestDashboard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void monthWindow_data();
    void monthWindow();
    void figuresFromTheRealServer();
    void scriptedValuesEmptyStatisticsAndRefresh();
    void windowOpensAtASizeForTheScreen_data();
    void windowOpensAtASizeForTheScreen();
    void monthLabelsReadableAtEverySize_data();
    void monthLabelsReadableAtEverySize();
    void topLabelDrawnInFull_data();
    void topLabelDrawnInFull();
    void barValuesOnHoverAndFromTheKeyboard();
    void storesClosedDuringARefreshAreNotAskedAgain();

private:
    void checkFiguresFromTheRealServer();
    DmsServerFixture _server;
};

void TestDashboard::initTestCase()
{
    DashboardBarChart::setTodayForTests(fixedNow.date());
}

void TestDashboard::cleanupTestCase()
{
    DashboardBarChart::setTodayForTests(std::nullopt);
}

void TestDashboard::monthWindow_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QStringList>("labels");
    // Twelve months in two years carry their year under the month; within one year they do not.
    QTest::newRow("March 2025") << QDate(2025, 3, 31) << withYears(4, 2024);
    QTest::newRow("January") << QDate(2025, 1, 1) << withYears(2, 2024);
    QTest::newRow("December") << QDate(2025, 12, 10) << QStringList{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}

void TestDashboard::monthWindow()
{
    QFETCH(QDate, today);
    QFETCH(QStringList, labels);
    DashboardBarChart::setTodayForTests(today);
    const QDate first(today.year(), today.month(), 1);
    const QDate oldest = first.addMonths(-11);
    const QDate outside = first.addMonths(-12);
    // One entry at each end of the window and one just outside it.
    QJsonArray entries;
    for (const auto& [date, count] : {std::pair{oldest, 3}, std::pair{first, 5}, std::pair{outside, 9}})
        entries.append(
            QJsonObject{{"receiptYear", date.year()}, {"receiptMonth", date.month()}, {"donorCount", count}});
    DashboardActiveDonors chart(entries);
    QCOMPARE(chart.monthLabels(), labels);
    // Home and End pick the oldest and the current month of the window, as a screen reader says them.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    QCOMPARE(chart.monthLabels().size(), 12);
    QTest::keyClick(chart.view(), Qt::Key_End);
    QCOMPARE(chart.view()->accessibleDescription(), english.toString(first, "MMMM yyyy") + ": 5");
    QTest::keyClick(chart.view(), Qt::Key_Home);
    QCOMPARE(chart.view()->accessibleDescription(), english.toString(oldest, "MMMM yyyy") + ": 3");
    QList<double> expected = zeros();
    expected.first() = 3;
    expected.last() = 5;
    QCOMPARE(chart.barValues(), expected);
    DashboardBarChart::setTodayForTests(fixedNow.date());
}

void TestDashboard::figuresFromTheRealServer()
{
    try {
        checkFiguresFromTheRealServer();
    } catch (const std::exception& e) {
        QFAIL(e.what());
    }
}

void TestDashboard::checkFiguresFromTheRealServer()
{
    const QString error = _server.start(QDateTime::currentDateTime().secsTo(fixedNow));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(_server.addClient("dash@example.org", "secret1"), QString());
    _server.pointApplicationHere();
    QVERIFY(test_support::await(Providers::client().login("dash@example.org", "secret1")));
    const QString hash = *Providers::client().client()->clientIdHash;

    QList<qint64> donorIds;
    for (const char* first : {"Ann", "Ben", "Cat"}) {
        const QString name = QString::fromLatin1(first);
        KVDonor donor;
        donor.clientId = *Providers::client().client()->clientId;
        donor.donorFirstName = name;
        donor.donorLastName = "Smith";
        donor.donorLanguage = "english";
        donor.donorNumber = donorIds.size() + 1;
        donor.donorPhysicalAddress = "1 Street";
        donor.donorPostalAddress = "1 Street";
        donor.donorEmailAddress = name.toLower() + "@example.org";
        const KVDonor added = test_support::await(Providers::donor().addDonor(hash, donor));
        QVERIFY(added.donorId.has_value());
        donorIds << *added.donorId;
    }
    struct Seed {
        int donor;
        QDate date;
        double amount;
    };
    int number = 1;
    for (const Seed& seed : {Seed{0, {2025, 3, 2}, 100.50}, Seed{1, {2025, 3, 10}, 200.25},
                             Seed{0, {2024, 4, 5}, 1000.0}, Seed{2, {2024, 3, 20}, 5000.0}}) {
        KVReceipt receipt;
        receipt.donorId = donorIds[seed.donor];
        receipt.receiptNumber = number++;
        receipt.receiptDate = QDateTime(seed.date, QTime(0, 0));
        receipt.receiptAmount = *Money::fromRand(seed.amount);
        receipt.receiptDescription = "Gift";
        QVERIFY(test_support::await(Providers::receipt().addReceipt(hash, receipt)).has_value());
    }

    auto window = openWindowAt("/HomeScreen");
    auto* home = findIn<HomeScreen>(window.get(), "home_screen");
    QVERIFY(home);
    // 12 months from April 2024: 1 300.75 over two donors; March 2024 lies outside.
    QTRY_COMPARE(tileTexts(home),
                 (QStringList{"Total Donors=3", "Total donations (12mo)=R 1,301", "Avg. donations per donor=R 650"}));
    auto* active = findIn<DashboardActiveDonors>(window.get(), "active_donors_container");
    auto* donations = findIn<DashboardDonationsPerMonth>(window.get(), "donations_per_month_container");
    QVERIFY(active && donations);
    const QStringList months = withYears(4, 2024);
    QCOMPARE(active->monthLabels(), months);
    QCOMPARE(donations->monthLabels(), months);
    QList<double> activeBars = zeros();
    activeBars[0] = 1;
    activeBars[11] = 2;
    QCOMPARE(active->barValues(), activeBars);
    QList<double> donationBars = zeros();
    donationBars[0] = 1000;
    donationBars[11] = 300.75;
    QCOMPARE(donations->barValues(), donationBars);
    QCOMPARE(donations->tooltipText(11), QString("R 301"));
    QCOMPARE(active->tooltipText(11), QString("2"));
    // The stores the drawer's exports read were reloaded too.
    QCOMPARE(Providers::donor().donors().size(), 3);
    QCOMPARE(Providers::receipt().clientReceipts().size(), 4);

    // Donations axis: "R" + whole Rand at every grid line, the top one (at or above the tallest
    // bar) too.
    using Labels = QList<std::pair<double, QString>>;
    QCOMPARE(donations->leftAxisLabels(),
             (Labels{{0, "R0"}, {200, "R200"}, {400, "R400"}, {600, "R600"}, {800, "R800"}, {1000, "R1,000"}}));
    // Active donors axis: whole numbers only, up to the top line.
    QCOMPARE(active->leftAxisLabels(), (Labels{{0, "0"}, {1, "1"}, {2, "2"}}));
    _server.stop();
}

void TestDashboard::scriptedValuesEmptyStatisticsAndRefresh()
{
    test_support::ScopedScriptedBackend scripted;
    {
        // No one signed in: the dashboard shows its empty figures and asks for nothing.
        auto idle = openWindowAt("/HomeScreen");
        QTest::qWait(150);
        QVERIFY(scripted.requests().isEmpty());
        QCOMPARE(findIn<HomeScreen>(idle.get(), "home_screen")->tiles().size(), 3);
    }
    scripted.enqueueJson(scriptedClient);
    QVERIFY(test_support::await(Providers::client().login("a@b.org", "secret1")));

    // First load: an empty statistics object.
    scripted.enqueueJson("[]");
    scripted.enqueueJson("[]");
    scripted.enqueueJson("{}");
    auto window = openWindowAt("/HomeScreen");
    auto* home = findIn<HomeScreen>(window.get(), "home_screen");
    QTRY_COMPARE(scripted.requests().size(), 4);
    QTRY_COMPARE(tileTexts(home),
                 (QStringList{"Total Donors=0", "Total donations (12mo)=R 0", "Avg. donations per donor=R 0"}));
    QCOMPARE(home->activeDonorsChart()->barValues(), zeros());
    QCOMPARE(home->donationsChart()->barValues(), zeros());
    QCOMPARE(home->activeDonorsChart()->monthLabels().size(), 12);

    // Refresh: counts as a fraction and as text, a total as text, a year as text (never
    // matches), a second entry for one month (ignored).
    const QJsonObject statistics{
        {"donorsTotal", 1234},
        {"donationsTotalAmountPast12Months", 612.7},
        {"donationsPerDonor", 0.4},
        {"activeDonors", QJsonArray{QJsonObject{{"receiptYear", 2025}, {"receiptMonth", 3}, {"donorCount", 4.9}},
                                    QJsonObject{{"receiptYear", 2025}, {"receiptMonth", 3}, {"donorCount", 8}},
                                    QJsonObject{{"receiptYear", 2025}, {"receiptMonth", 2}, {"donorCount", "7"}},
                                    QJsonObject{{"receiptYear", "2025"}, {"receiptMonth", 1}, {"donorCount", 6}},
                                    QJsonObject{{"receiptYear", 2024}, {"receiptMonth", 3}, {"donorCount", 9}}}},
        {"donationsPerMonth",
         QJsonArray{QJsonObject{{"receiptYear", 2025}, {"receiptMonth", 3}, {"donationTotal", "150.25"}},
                    QJsonObject{{"receiptYear", 2024}, {"receiptMonth", 4}, {"donationTotal", 80}}}}};
    scripted.enqueueJson("[]");
    scripted.enqueueJson("[]");
    scripted.enqueueJson(QJsonDocument(statistics).toJson(QJsonDocument::Compact));
    findIn<QToolButton>(window.get(), "refresh_icon_button")->click();
    QTRY_COMPARE(tileTexts(home),
                 (QStringList{"Total Donors=1,234", "Total donations (12mo)=R 613", "Avg. donations per donor=R 0"}));
    QList<double> active = zeros();
    active[10] = 7;
    active[11] = 4;
    QCOMPARE(home->activeDonorsChart()->barValues(), active);
    QList<double> donations = zeros();
    donations[0] = 80;
    donations[11] = 150.25;
    QCOMPARE(home->donationsChart()->barValues(), donations);
    QCOMPARE(home->donationsChart()->tooltipText(11), QString("R 150"));
    QCOMPARE(home->activeDonorsChart()->tooltipText(10), QString("7"));
    QCOMPARE(home->activeDonorsChart()->chart()->animationDuration(), 150);
    QCOMPARE(home->activeDonorsChart()->chart()->animationEasingCurve().type(), QEasingCurve::Linear);

    // A failing refresh keeps the figures and says why.
    FloatingMessage::clearMessages();
    scripted.enqueue(500, "text/plain; charset=utf-8", "no");
    findIn<QToolButton>(window.get(), "refresh_icon_button")->click();
    QTRY_COMPARE(FloatingMessage::messages(),
                 QStringList{"The server could not complete the request. Please try again."});
    QCOMPARE(home->activeDonorsChart()->barValues(), active);
    QCOMPARE(tileTexts(home)[0], QString("Total Donors=1,234"));
}

// The stores close (as when the application quits) while the donor list is decoded on a worker:
// the dashboard's refresh goes no further, and the closed receipt store is never touched.
void TestDashboard::storesClosedDuringARefreshAreNotAskedAgain()
{
    test_support::ScopedScriptedBackend scripted;
    QVERIFY(test_support::signInAs(QString::fromUtf8(scriptedClient)));
    QJsonArray donors;
    for (int i = 1; i <= 20000; ++i)
        donors.append(QJsonObject{{"donorId", i},
                                  {"donorIdHash", QString::number(i, 16)},
                                  {"clientId", 7},
                                  {"donorNumber", i},
                                  {"donorLastName", "Smith"},
                                  {"donorFirstName", "Jan"},
                                  {"donorCategory", "naturalPerson"},
                                  {"donorStatus", "active"},
                                  {"donorLanguage", "english"},
                                  {"donorGender", "notSpecified"},
                                  {"donorEmailAddress", ""}});
    scripted.enqueueJson(QJsonDocument(donors).toJson(QJsonDocument::Compact));
    // Closed as soon as the reply is being decoded on the thread pool (looked at on every turn of
    // the event loop).
    bool closed = false;
    QTimer watch;
    watch.setInterval(0);
    connect(&watch, &QTimer::timeout, this, [&] {
        if (scripted.requests().size() == 1 && QThreadPool::globalInstance()->activeThreadCount() > 0) {
            watch.stop();
            Providers::resetForTests();
            closed = true;
        }
    });
    watch.start();
    auto window = openWindowAt("/HomeScreen");
    QTRY_VERIFY(closed);
    QTest::qWait(500);
    QCOMPARE(scripted.requests().size(), 1);
    QVERIFY(scripted.requests().first().target.endsWith("donors/get_all_donors_for_client_redacted.php"));
}

// At the minimum window size (also the size it opens at without a window manager) and above,
// both charts draw all twelve month labels in full, also when the left axis carries wide
// amounts.
void TestDashboard::monthLabelsReadableAtEverySize_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("minimum 1250 x 700") << QSize(1250, 700);
    QTest::newRow("1400 x 900") << QSize(1400, 900);
    QTest::newRow("1920 x 1080") << QSize(1920, 1080);
}

void TestDashboard::monthLabelsReadableAtEverySize()
{
    QFETCH(QSize, size);
    test_support::ScopedScriptedBackend scripted;
    auto window = openWindowAt("/HomeScreen");
    window->resize(size);
    auto* home = findIn<HomeScreen>(window.get(), "home_screen");
    QVERIFY(home);
    home->donationsChart()->setEntries(
        QJsonArray{QJsonObject{{"receiptYear", 2025}, {"receiptMonth", 3}, {"donationTotal", 12345678.0}}});
    const QStringList months = withYears(4, 2024);
    for (DashboardBarChart* chart : {static_cast<DashboardBarChart*>(home->activeDonorsChart()),
                                     static_cast<DashboardBarChart*>(home->donationsChart())}) {
        QCOMPARE(chart->monthLabels(), months);
        QTRY_VERIFY2(chart->chart()->plotArea().width() > 0 && window->size() == size, "laid out");
        QTest::qWait(50);
        const QStringList drawn = drawnTexts(chart->chart());
        for (const QString& month : months)
            QVERIFY2(drawn.contains(month), qPrintable(QString("%1 missing at %2x%3, drawn: %4")
                                                           .arg(month)
                                                           .arg(size.width())
                                                           .arg(size.height())
                                                           .arg(drawn.join(" | "))));
    }
}

// The label of the top grid line stands centred on it: the chart leaves room above, so the
// view shows it whole ("60" of Active Donors was cut in half).
void TestDashboard::topLabelDrawnInFull_data()
{
    QTest::addColumn<QString>("chart");
    QTest::addColumn<double>("tallest");
    QTest::addColumn<QString>("top");
    QTest::newRow("active donors") << "active" << 56.0 << "60";
    QTest::newRow("donations") << "donations" << 1234.5 << "R1,500";
}

void TestDashboard::topLabelDrawnInFull()
{
    QFETCH(QString, chart);
    QFETCH(double, tallest);
    QFETCH(QString, top);
    test_support::ScopedScriptedBackend scripted;
    auto window = openWindowAt("/HomeScreen");
    window->resize(1250, 700);
    auto* home = findIn<HomeScreen>(window.get(), "home_screen");
    DashboardBarChart* shown = chart == "active" ? static_cast<DashboardBarChart*>(home->activeDonorsChart())
                                                 : static_cast<DashboardBarChart*>(home->donationsChart());
    const QString key = chart == "active" ? "donorCount" : "donationTotal";
    shown->setEntries(QJsonArray{QJsonObject{{"receiptYear", 2025}, {"receiptMonth", 3}, {key, tallest}}});
    QTRY_VERIFY(shown->chart()->plotArea().width() > 0 && window->size() == QSize(1250, 700));
    QTest::qWait(200); // the bars' animation
    QCOMPARE(shown->leftAxisLabels().last().second, top);
    QGraphicsTextItem* label = nullptr;
    for (QGraphicsItem* item : shown->chart()->scene()->items())
        if (auto* text = qgraphicsitem_cast<QGraphicsTextItem*>(item); text && text->isVisible())
            label = text->toPlainText() == top ? text : label;
    QVERIFY2(label, qPrintable(drawnTexts(shown->chart()).join(" | ")));
    const QRect onView = shown->view()->mapFromScene(label->sceneBoundingRect()).boundingRect();
    QVERIFY2(shown->view()->viewport()->rect().contains(onView),
             qPrintable(QString("%1 drawn at y %2, cut by the view").arg(top).arg(onView.top())));
}

void TestDashboard::barValuesOnHoverAndFromTheKeyboard()
{
    test_support::ScopedScriptedBackend scripted;
    auto window = openWindowAt("/HomeScreen");
    window->resize(1250, 700);
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    auto* home = findIn<HomeScreen>(window.get(), "home_screen");
    DashboardActiveDonors* chart = home->activeDonorsChart();
    chart->setEntries(QJsonArray{QJsonObject{{"receiptYear", 2025}, {"receiptMonth", 3}, {"donorCount", 4}},
                                 QJsonObject{{"receiptYear", 2025}, {"receiptMonth", 2}, {"donorCount", 7}}});
    QTRY_VERIFY(chart->chart()->plotArea().width() > 0 && window->size() == QSize(1250, 700));
    QTest::qWait(200);

    // The pointer over a month's column, also above a short bar, shows that month's value.
    QWidget* viewport = chart->view()->viewport();
    const QRectF plot = chart->chart()->plotArea();
    for (const auto& [bar, value] : {std::pair{10, QString("7")}, std::pair{11, QString("4")}}) {
        const QPointF inChart(plot.left() + plot.width() * (bar + 0.5) / 12, plot.top() + 5);
        const QPoint at = chart->view()->mapFromScene(chart->chart()->mapToScene(inChart));
        QCOMPARE(chart->barAt(at), bar);
        QTest::mouseMove(viewport, at);
        QTRY_COMPARE(QToolTip::text(), value);
    }
    QTest::mouseMove(viewport, QPoint(2, 2)); // outside the plot area: no value
    QTRY_VERIFY(QToolTip::text().isEmpty());

    // Tab reaches the chart, which shows a ring; the arrow keys walk the months.
    QWidget* view = chart->view();
    const QImage unfocused = view->grab().toImage();
    view->setFocus(Qt::TabFocusReason);
    QVERIFY(view->hasFocus());
    QVERIFY(view->grab().toImage() != unfocused);
    QCOMPARE(chart->currentBar(), -1);
    QTest::keyClick(view, Qt::Key_End);
    QCOMPARE(chart->currentBar(), 11);
    QTRY_COMPARE(QToolTip::text(), QString("4"));
    QCOMPARE(view->accessibleDescription(), QString("March 2025: 4"));
    QTest::keyClick(view, Qt::Key_Left);
    QCOMPARE(chart->currentBar(), 10);
    QTRY_COMPARE(QToolTip::text(), QString("7"));
    QCOMPARE(view->accessibleDescription(), QString("February 2025: 7"));
    QTest::keyClick(view, Qt::Key_Home);
    QTest::keyClick(view, Qt::Key_Left); // stays at the first month
    QCOMPARE(chart->currentBar(), 0);
    QCOMPARE(view->accessibleDescription(), QString("April 2024: 0"));
    QCOMPARE(view->accessibleName(), QString("Active Donors"));
}

void TestDashboard::windowOpensAtASizeForTheScreen_data()
{
    QTest::addColumn<QSize>("available");
    QTest::addColumn<QSize>("opens");
    QTest::newRow("large screen") << QSize(1920, 1040) << QSize(1400, 900);
    QTest::newRow("laptop") << QSize(1366, 728) << QSize(1366, 728);
    QTest::newRow("smaller than the minimum") << QSize(1024, 600) << QSize(1250, 700);
}

void TestDashboard::windowOpensAtASizeForTheScreen()
{
    QFETCH(QSize, available);
    QFETCH(QSize, opens);
    QCOMPARE(KVPLEODonor::initialSize(available), opens);
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Theme::apply(app);
    TestDashboard test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_dashboard.moc"
