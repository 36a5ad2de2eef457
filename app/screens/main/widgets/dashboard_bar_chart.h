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
// Hovering over a month shows its bar's value; the chart takes the keyboard focus (a ring
// shows it), and Left/Right/Home/End pick a month and show its value the same way.
class DashboardBarChart : public QWidget {
    Q_OBJECT
public:
    // The local date the month window is built from; tests fix it.
    static void setTodayForTests(std::optional<QDate> today);
    static QDate today();

    // Gives the chart a new list of month entries and redraws (animated, 150 ms, linear).
    void setEntries(const QJsonArray& entries);

    // What the user sees, left to right: "MMM", or "MMM" above "’yy" when the twelve months
    // reach into two years.
    QStringList monthLabels() const;
    QList<double> barValues() const;
    // (value, text) of every drawn left axis label, bottom to top; the top grid line has one.
    QList<std::pair<double, QString>> leftAxisLabels() const;
    QString tooltipText(int barIndex) const;
    // The bar under a point of the chart view's viewport (its whole month column), or -1.
    int barAt(const QPoint& viewportPoint) const;
    // The bar picked with the keyboard, or -1.
    int currentBar() const { return _current; }
    QChart* chart() const { return _chart; }
    QChartView* view() const { return _view; }

protected:
    DashboardBarChart(const QString& identifier, const QString& title, QWidget* parent);
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The bar value of a month's entry.
    virtual double valueOf(const QJsonObject& entry) const = 0;
    // The label at a left axis value (a whole number).
    virtual QString axisLabel(double value) const = 0;
    virtual QString tooltipFor(double value) const = 0;

private:
    // The 12 month starts: position 0 the current month, 11 eleven months ago.
    QList<QDate> _buildMonths() const;
    // Bar groups (x, value), x from 11 down to 0 (oldest first).
    QList<std::pair<int, double>> _buildBarGroups(const QList<QDate>& months) const;
    void rebuild();
    // Picks a bar with the keyboard: highlights it and shows its value.
    void setCurrentBar(int barIndex);
    void showValue(int barIndex, const QPoint& viewportPoint);

    QJsonArray _entries;
    QChart* _chart;
    QChartView* _view;
    QBarSeries* _series;
    QBarSet* _set;
    QBarCategoryAxis* _bottomAxis;
    QCategoryAxis* _leftAxis;
    QList<double> _values;
    QStringList _months; // "MMMM yyyy" of each bar, for screen readers
    QList<std::pair<double, QString>> _labels;
    int _current = -1;
};
