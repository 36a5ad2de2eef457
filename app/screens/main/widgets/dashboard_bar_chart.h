#pragma once

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

class QBarCategoryAxis;
class QBarSeries;
class QBarSet;
class QCategoryAxis;
class QChart;
class QChartView;

// One dashboard bar chart over the current month and the eleven before it, oldest on the left.
// The two charts differ only in the value read from a month's entry and in their labels.
class DashboardBarChart : public QWidget {
    Q_OBJECT
public:
    // The local date the month window is built from; tests fix it.
    static void setTodayForTests(std::optional<QDate> today);
    static QDate today();

    // Gives the chart a new list of month entries and redraws (animated, 150 ms, linear).
    void setEntries(const QJsonArray& entries);

    // The 12 month starts: position 0 the current month, 11 eleven months ago.
    QList<QDate> _buildMonths() const;
    // Bar groups (x, value), x from 11 down to 0 (oldest first).
    QList<std::pair<int, double>> _buildBarGroups(const QList<QDate>& months) const;

    // What the user sees, left to right.
    QStringList monthLabels() const;
    QList<double> barValues() const;
    // (value, text) of every drawn left axis label, bottom to top.
    QList<std::pair<double, QString>> leftAxisLabels() const;
    QString tooltipText(int barIndex) const;
    QChart* chart() const { return _chart; }

protected:
    DashboardBarChart(const QString& identifier, const QString& title, QWidget* parent);
    // The bar value of a month's entry.
    virtual double valueOf(const QJsonObject& entry) const = 0;
    // The label at a left axis value (axis from 0 to `maximum`); empty for none.
    virtual QString axisLabel(double value, double maximum) const = 0;
    virtual QString tooltipFor(double value) const = 0;

private:
    void rebuild();

    QJsonArray _entries;
    QChart* _chart;
    QChartView* _view;
    QBarSeries* _series;
    QBarSet* _set;
    QBarCategoryAxis* _bottomAxis;
    QCategoryAxis* _leftAxis;
    QList<double> _values;
    QList<std::pair<double, QString>> _labels;
};
