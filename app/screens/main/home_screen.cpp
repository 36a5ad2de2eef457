/*
 * Shows the dashboard: three figure tiles and two charts, all fed from the statistics store's JSON
 * object. The constructor builds the widgets with the texts for an empty object, then _rebuild()
 * copies whatever the store already holds; the store's changed signal repeats that copy on each
 * update. After the first show, and on each press of refresh, _refresh() asks the donor, receipt
 * and statistics stores to reload for the current client. The refresh button also rebuilds once
 * those requests end.
 */
#include "screens/main/home_screen.h"

#include "classes/display_formats.h"
#include "classes/providers/provider_client.h"
#include "classes/providers/provider_donor.h"
#include "classes/providers/provider_receipt.h"
#include "classes/providers/provider_statistics.h"
#include "kv_drawer.h"
#include "main_providers.h"
#include "screens/main/widgets/dashboard_active_donors.h"
#include "screens/main/widgets/dashboard_donations_per_month.h"
#include "screens/main/widgets/stats_container_widget.h"
#include "screens/screen_request.h"
#include "widgets/first_show.h"
#include "widgets/title_bar.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLocale>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Missing keys and non-numeric values read as 0, which is why the tile texts accept an empty
// object.
double number(const QJsonObject& statistics, const char* key)
{
    return statistics.value(QLatin1String(key)).toDouble(0);
}
} // namespace

HomeScreen::HomeScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("home_screen"));
    _loadProviders();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(new KVDrawer(this));

    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new KVTitleBar(QStringLiteral("Home"), page);
    QToolButton* refresh = bar->addAction(QStringLiteral("refresh_icon_button"),
                                          KVIcons::icon(KVIcons::Kind::refresh, Qt::white), tr("Refresh"));
    column->addWidget(bar);

    auto* scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab goes to the controls inside; the area follows them
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("home_body"));
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(24, 24, 24, 24);
    bodyLayout->setSpacing(24);

    auto* tileRow = new QHBoxLayout;
    tileRow->setSpacing(24);
    tileRow->addStretch(1);
    const QJsonObject empty;
    // The order of these appends fixes the indices _rebuild() uses: 0 is total donors, 1 is total
    // donations, 2 is the per-donor average.
    _tiles.append(new StatsContainerWidget(QStringLiteral("Total Donors"), donorsTotalText(empty), body));
    _tiles.append(new StatsContainerWidget(QStringLiteral("Total donations (12mo)"), donationsTotalText(empty), body));
    _tiles.append(
        new StatsContainerWidget(QStringLiteral("Avg. donations per donor"), donationsPerDonorText(empty), body));
    for (StatsContainerWidget* tile : _tiles)
        tileRow->addWidget(tile);
    tileRow->addStretch(1);
    bodyLayout->addLayout(tileRow);

    auto* charts = new QHBoxLayout;
    charts->setSpacing(24);
    _activeDonors = new DashboardActiveDonors(QJsonArray(), body);
    _donations = new DashboardDonationsPerMonth(QJsonArray(), body);
    charts->addWidget(_activeDonors, 1);
    charts->addWidget(_donations, 1);
    bodyLayout->addLayout(charts, 1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    row->addWidget(page, 1);

    // Runs before the connect so the screen shows the store's current figures at once, without
    // waiting for a change.
    _rebuild();
    connect(_statisticsStore, &StatisticsProvider::changed, this, &HomeScreen::_rebuild);
    connect(refresh, &QToolButton::clicked, this, [this] { _refreshAndRebuild(); });
    // The first reload waits until the screen is shown, so constructing the widget starts no
    // network requests.
    afterFirstShow(this, [this] { _refresh(); });
}

void HomeScreen::_loadProviders()
{
    _clientStore = &Providers::client();
    _donorStore = &Providers::donor();
    _receiptStore = &Providers::receipt();
    _statisticsStore = &Providers::statistics();
}

QCoro::Task<> HomeScreen::_refresh()
{
    // Guarded: a store closed during an earlier request (the application quitting) is not asked.
    const QPointer<DonorProvider> donors = _donorStore;
    const QPointer<ReceiptProvider> receipts = _receiptStore;
    const QPointer<StatisticsProvider> statistics = _statisticsStore;
    // On a failure the later calls are not made; the tiles and charts keep what the stores held.
    // Named: g++ 12 destroys a lambda temporary of an awaited call twice.
    const auto request = [=](const QString& clientIdHash) -> QCoro::Task<> {
        co_await donors->refreshDonors(clientIdHash);
        if (!receipts)
            co_return;
        co_await receipts->getAllReceiptsForClient(clientIdHash);
        if (!statistics)
            co_return;
        co_await statistics->getStatistics(clientIdHash);
    };
    // forClient calls request with the client's id hash; awaiting it keeps this coroutine alive
    // until the request ends.
    co_await ScreenRequest::forClient(this, request);
}

QCoro::Task<> HomeScreen::_refreshAndRebuild()
{
    // The screen may be destroyed while the reloads run; the rebuild happens only if it still
    // exists.
    QPointer<HomeScreen> self(this);
    co_await _refresh();
    if (self)
        self->_rebuild();
}

void HomeScreen::_rebuild()
{
    // The store's object is read afresh on each call. A member that is absent gives 0 for a tile
    // or an empty array for a chart.
    const QJsonObject& statistics = _statisticsStore->statistics();
    _tiles[0]->setValue(donorsTotalText(statistics));
    _tiles[1]->setValue(donationsTotalText(statistics));
    _tiles[2]->setValue(donationsPerDonorText(statistics));
    _activeDonors->setEntries(statistics.value(QStringLiteral("activeDonors")).toArray());
    _donations->setEntries(statistics.value(QStringLiteral("donationsPerMonth")).toArray());
}

QString HomeScreen::donorsTotalText(const QJsonObject& statistics)
{
    // The locale's plain decimal form: grouped thousands, at most three decimals.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    QString text = english.toString(number(statistics, "donorsTotal"), 'f', 3);
    // Example: 1234.5 is formatted as "1,234.500" and this loop trims it to "1,234.5"; 12 gives
    // "12.000", then "12.", and the next step trims it to "12".
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    // A tiny negative such as -0.0001 rounds to "-0.000", is trimmed to "-0", and is shown as "0".
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

QString HomeScreen::donationsTotalText(const QJsonObject& statistics)
{
    // If Money::fromRand cannot convert the figure, a default Money is shown instead of an empty
    // tile.
    return DisplayFormats::amountWhole(
        Money::fromRand(number(statistics, "donationsTotalAmountPast12Months")).value_or(Money()));
}

QString HomeScreen::donationsPerDonorText(const QJsonObject& statistics)
{
    return DisplayFormats::amountWhole(Money::fromRand(number(statistics, "donationsPerDonor")).value_or(Money()));
}
