#pragma once

#include "screens/main/widgets/dashboard_bar_chart.h"

// "Donations": bars of "donationTotal" in Rand; left labels "R" + whole Rand, none at the
// axis maximum.
class DashboardDonationsPerMonth : public DashboardBarChart {
    Q_OBJECT
public:
    explicit DashboardDonationsPerMonth(const QJsonArray& donationsPerMonth, QWidget* parent = nullptr);

protected:
    double valueOf(const QJsonObject& entry) const override;
    QString axisLabel(double value, double maximum) const override;
    QString tooltipFor(double value) const override;
};
