#pragma once

#include "screens/main/widgets/dashboard_bar_chart.h"

// "Active Donors": bars of "donorCount" (a fraction cut toward zero, numeric text parsed as an
// integer); left labels at whole numbers (the axis has no others).
class DashboardActiveDonors : public DashboardBarChart {
    Q_OBJECT
public:
    explicit DashboardActiveDonors(const QJsonArray& activeDonors, QWidget* parent = nullptr);

protected:
    double valueOf(const QJsonObject& entry) const override;
    QString axisLabel(double value) const override;
    QString tooltipFor(double value) const override;
};
