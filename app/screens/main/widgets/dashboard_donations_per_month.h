#pragma once

#include "screens/main/widgets/dashboard_bar_chart.h"

// "Donations": bars of "donationTotal" in Rand; left labels "R" + whole Rand, the top one too.
class DashboardDonationsPerMonth : public DashboardBarChart {
    Q_OBJECT
public:
    explicit DashboardDonationsPerMonth(const QJsonArray& donationsPerMonth, QWidget* parent = nullptr);

protected:
    double valueOf(const QJsonObject& entry) const override;
    QString axisLabel(double value) const override;
    QString tooltipFor(double value) const override;
};
