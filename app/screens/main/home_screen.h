#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QWidget>

class ClientProvider;
class DonorProvider;
class ReceiptProvider;
class StatisticsProvider;
class StatsContainerWidget;
class DashboardActiveDonors;
class DashboardDonationsPerMonth;

// "/HomeScreen": the drawer at the left; at the right the title bar "Home" with its refresh
// button, three tiles and the two bar charts. Every figure comes from the statistics store.
class HomeScreen : public QWidget {
    Q_OBJECT
public:
    explicit HomeScreen(QWidget* parent = nullptr);

    QList<StatsContainerWidget*> tiles() const { return _tiles; }
    DashboardActiveDonors* activeDonorsChart() const { return _activeDonors; }
    DashboardDonationsPerMonth* donationsChart() const { return _donations; }

    // The tile texts for a statistics map (missing members count as 0).
    static QString donorsTotalText(const QJsonObject& statistics);
    static QString donationsTotalText(const QJsonObject& statistics);
    static QString donationsPerDonorText(const QJsonObject& statistics);

private:
    // Reloads the donor list, the client's receipts and the statistics, in this order.
    QCoro::Task<> _refresh();
    void _loadProviders();
    void _rebuild();
    QCoro::Task<> _refreshAndRebuild();

    ClientProvider* _clientStore = nullptr;
    DonorProvider* _donorStore = nullptr;
    ReceiptProvider* _receiptStore = nullptr;
    StatisticsProvider* _statisticsStore = nullptr;
    QList<StatsContainerWidget*> _tiles;
    DashboardActiveDonors* _activeDonors;
    DashboardDonationsPerMonth* _donations;
};
