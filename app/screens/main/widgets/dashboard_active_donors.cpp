/*
 * Gives the Active Donors chart its bar value for a month's entry, its left axis labels and its
 * tooltip text. The shared bar chart calls all three while it rebuilds from the entries, or when a
 * bar is hovered or picked.
 */
#include "screens/main/widgets/dashboard_active_donors.h"

#include <QJsonValue>
#include <cmath>

DashboardActiveDonors::DashboardActiveDonors(const QJsonArray& activeDonors, QWidget* parent)
    : DashboardBarChart(QStringLiteral("active_donors_container"), QStringLiteral("Active Donors"), parent)
{
    // Called here rather than in the base constructor, so that rebuild reaches this class's
    // valueOf and axisLabel overrides.
    setEntries(activeDonors);
}

double DashboardActiveDonors::valueOf(const QJsonObject& entry) const
{
    const QJsonValue count = entry.value(QStringLiteral("donorCount"));
    if (count.isDouble())
        return std::trunc(count.toDouble());
    if (count.isString()) {
        // Numeric text is an integer count; anything else shows no bar.
        bool ok = false;
        const qlonglong parsed = count.toString().toLongLong(&ok);
        return ok ? double(parsed) : 0;
    }
    return 0;
}

QString DashboardActiveDonors::axisLabel(double value) const
{
    return QString::number(qlonglong(value));
}

QString DashboardActiveDonors::tooltipFor(double value) const
{
    return QString::number(value, 'f', 0);
}
