/*
 * Gives the Donations chart its bar value for a month's entry, its left axis labels and its
 * tooltip text. The shared bar chart calls all three while rebuilding, or for a hovered or picked
 * bar.
 */
#include "screens/main/widgets/dashboard_donations_per_month.h"

#include "classes/display_formats.h"

#include <QJsonValue>

DashboardDonationsPerMonth::DashboardDonationsPerMonth(const QJsonArray& donationsPerMonth, QWidget* parent)
    : DashboardBarChart(QStringLiteral("donations_per_month_container"), QStringLiteral("Donations"), parent)
{
    // Called here rather than in the base constructor, so rebuild reaches this class's overrides.
    setEntries(donationsPerMonth);
}

double DashboardDonationsPerMonth::valueOf(const QJsonObject& entry) const
{
    const QJsonValue total = entry.value(QStringLiteral("donationTotal"));
    if (total.isDouble())
        return total.toDouble();
    if (total.isString()) {
        bool ok = false;
        // Numeric text such as "1250.50" keeps its fraction; any other text gives 0.
        const double parsed = total.toString().toDouble(&ok);
        return ok ? parsed : 0;
    }
    return 0;
}

QString DashboardDonationsPerMonth::axisLabel(double value) const
{
    return QStringLiteral("R") + DisplayFormats::numberWhole(value);
}

QString DashboardDonationsPerMonth::tooltipFor(double value) const
{
    // When Money::fromRand gives no value, the tooltip shows a default Money instead.
    return DisplayFormats::amountWhole(Money::fromRand(value).value_or(Money()));
}
