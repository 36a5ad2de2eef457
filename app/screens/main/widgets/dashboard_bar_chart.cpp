/*
 * Draws twelve monthly bars with Qt Charts and shows one bar's value when the pointer hovers over
 * it or a key picks it. setEntries stores the JSON entries, and rebuild turns them into month
 * dates, bar values, month labels and a left scale. It asks the subclass for each value and text.
 * _values and _months are the state that hovering, the keys and the screen-reader text read from.
 * The event filter watches the view's viewport for pointer events and the view itself for keys and
 * focus. A date fixed with setTodayForTests is shared by every chart until it is reset to empty.
 */
#include "screens/main/widgets/dashboard_bar_chart.h"

#include "theme/theme.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCursor>
#include <QEasingCurve>
#include <QGraphicsLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>

namespace {
std::optional<QDate>& todayOverride()
{
    // A function-local static, so every chart reads the same override; when it is empty, today()
    // falls back to the real current date.
    static std::optional<QDate> value;
    return value;
}

// Year and month must be JSON numbers to match; a year given as text never does.
bool matches(const QJsonObject& entry, const QDate& month)
{
    const QJsonValue year = entry.value(QStringLiteral("receiptYear"));
    const QJsonValue number = entry.value(QStringLiteral("receiptMonth"));
    // The comparison is exact: a receiptMonth of 3.0 matches March, but 3.5 matches no month.
    return year.isDouble() && number.isDouble() && year.toDouble() == month.year() &&
           number.toDouble() == month.month();
}

// The left axis: whole-number steps of 1, 2 or 5 times a power of ten, at most six lines, the
// top one at or above the tallest bar. Every line gets a label, the top one too.
std::pair<double, double> scaleFor(double maximum)
{
    constexpr int lines = 5; // steps from 0 to the top
    // Zero, a negative maximum and NaN all fail this test, and each gives step 1 with top 1, so
    // the axis shows only 0 and 1.
    if (!(maximum > 0))
        return {1, 1};
    // Worked example: maximum 37 gives rough 7.4 and power 1. None of 1, 2 or 5 reaches 7.4, so
    // the step stays 10 and the top is ceil(3.7) * 10 = 40. Maximum 12000 gives rough 2400 and
    // power 1000, so 5000 is picked and the top is 15000.
    const double rough = maximum / lines;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    // This fallback applies when rough's leading digits are above 5, such as 7.4. Because the step
    // is never below rough, maximum / step is at most 5, which keeps the axis to six lines or
    // fewer.
    double step = 10 * power;
    for (const double factor : {1.0, 2.0, 5.0}) {
        if (factor * power >= rough) {
            step = factor * power;
            break;
        }
    }
    step = std::max(step, 1.0);
    return {step, std::ceil(maximum / step) * step};
}

// Label texts are laid out as HTML by Qt Charts: a line break puts the year under the month.
// The year is written short ("’24"): at the smallest window a month has about 30 pixels, and
// Qt Charts cuts "2024" there.
QString monthLabel(const QDate& month, bool withYear)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QString name = english.toString(month, QStringLiteral("MMM"));
    // For example, March 2024 with the year becomes "Mar<br>&rsquo;24", which monthLabels turns
    // back into plain text.
    return withYear ? name + QStringLiteral("<br>&rsquo;") + english.toString(month, QStringLiteral("yy")) : name;
}
} // namespace

void DashboardBarChart::setTodayForTests(std::optional<QDate> today)
{
    todayOverride() = today;
}

QDate DashboardBarChart::today()
{
    // Returns the override when one is set; otherwise it returns the real current date.
    return todayOverride().value_or(QDate::currentDate());
}

DashboardBarChart::DashboardBarChart(const QString& identifier, const QString& title, QWidget* parent) : QWidget(parent)
{
    setObjectName(identifier);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("chart_title"));
    heading->setAlignment(Qt::AlignCenter);
    heading->setStyleSheet(QStringLiteral("font-size: 24px; color: #212121;"));
    column->addWidget(heading);

    // The set, series, chart and axes start without a parent. The series takes the set, the chart
    // takes the series and the axes once they are added, and the chart view below takes the chart.
    _set = new QBarSet(title);
    _set->setColor(Theme::green);
    _set->setBorderColor(Theme::green);
    _series = new QBarSeries;
    _series->append(_set);
    // Each bar fills 0.6 of its month's column, which leaves a gap between neighbouring bars.
    _series->setBarWidth(0.6);

    _chart = new QChart;
    _chart->addSeries(_series);
    _chart->legend()->hide();
    _chart->setBackgroundRoundness(0);
    // Every pixel of width goes to the twelve month labels: at the minimum window size each bar
    // has about 30 pixels, and Qt Charts cuts a label that does not fit ("F..."). The top label
    // stands centred on the top grid line: the margin above is half a line of it and more.
    _chart->layout()->setContentsMargins(0, 0, 0, 0);
    _chart->setMargins(QMargins(0, 12, 4, 0));
    _chart->setAnimationOptions(QChart::SeriesAnimations);
    _chart->setAnimationDuration(150);
    _chart->setAnimationEasingCurve(QEasingCurve(QEasingCurve::Linear));

    _bottomAxis = new QBarCategoryAxis;
    _bottomAxis->setGridLineVisible(false);
    QFont labels = _bottomAxis->labelsFont();
    labels.setPointSizeF(7.5);
    _bottomAxis->setLabelsFont(labels);
    _chart->addAxis(_bottomAxis, Qt::AlignBottom);
    _series->attachAxis(_bottomAxis);

    _leftAxis = new QCategoryAxis;
    // Each left label is drawn at its own value rather than centred between two values, so "0"
    // sits on the baseline and the top label sits on the top grid line.
    _leftAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    _leftAxis->setGridLineVisible(true);
    _leftAxis->setGridLinePen(QPen(QColor(0xE0, 0xE0, 0xE0), 1));
    _leftAxis->setLineVisible(false);
    _leftAxis->setLabelsFont(labels);
    _chart->addAxis(_leftAxis, Qt::AlignLeft);
    _series->attachAxis(_leftAxis);

    // A bar picked with the keyboard is drawn in this colour through selectBar in setCurrentBar.
    _set->setSelectedColor(Theme::darkBlue);

    _view = new QChartView(_chart, this);
    _view->setObjectName(QStringLiteral("chart_view"));
    _view->setRenderHint(QPainter::Antialiasing);
    _view->setMinimumHeight(280);
    // Both Tab and a click give the view focus, so arrow keys reach the event filter and the focus
    // ring can show.
    _view->setFocusPolicy(Qt::StrongFocus);
    _view->setAccessibleName(title);
    _view->setStyleSheet(QStringLiteral("QChartView { border: 2px solid transparent; border-radius: 4px; }"
                                        "QChartView:focus { border-color: %1; }")
                             .arg(Theme::darkBlue.name()));
    heading->setBuddy(_view);
    // The value of the month under the pointer, anywhere in its column (a short bar is hard to
    // hit), shown at once rather than after the tooltip delay.
    _view->viewport()->setMouseTracking(true);
    // Two filters are needed: pointer and tooltip events arrive at the viewport, while key and
    // focus events arrive at the view itself.
    _view->viewport()->installEventFilter(this);
    _view->installEventFilter(this);
    column->addWidget(_view, 1);
}

bool DashboardBarChart::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _view->viewport()) {
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::ToolTip: {
            // A tooltip event carries its position as a QHelpEvent, and a mouse move carries it as
            // a QMouseEvent, so the cast depends on the type.
            const QPoint at = event->type() == QEvent::ToolTip ? static_cast<QHelpEvent*>(event)->pos()
                                                               : static_cast<QMouseEvent*>(event)->position().toPoint();
            const int bar = barAt(at);
            if (bar >= 0)
                showValue(bar, at);
            else
                QToolTip::hideText();
            // Only the ToolTip event is swallowed, which keeps Qt's own delayed tooltip from
            // replacing this one. Mouse moves go on to the view.
            return event->type() == QEvent::ToolTip;
        }
        case QEvent::Leave:
            QToolTip::hideText();
            break;
        default:
            break;
        }
    }
    if (watched == _view && event->type() == QEvent::KeyPress) {
        const int last = int(_values.size()) - 1;
        // With no bar picked, Left starts just past the last bar. With twelve bars and _current at
        // -1, Left picks bar 11 and Right picks bar 0. With no bars at all, setCurrentBar rejects
        // every index.
        const int from = _current < 0 ? last + 1 : _current;
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Left:
            setCurrentBar(std::max(0, from - 1));
            // Returning true consumes the key, so the view neither scrolls nor passes the arrow
            // on.
            return true;
        case Qt::Key_Right:
            setCurrentBar(_current < 0 ? 0 : std::min(last, _current + 1));
            return true;
        case Qt::Key_Home:
            setCurrentBar(0);
            return true;
        case Qt::Key_End:
            setCurrentBar(last);
            return true;
        default:
            break;
        }
    }
    if (watched == _view && event->type() == QEvent::FocusOut) {
        // Only the highlight and the tooltip go away on focus loss. _current is kept, so the next
        // FocusIn shows the same bar again.
        _set->deselectAllBars();
        QToolTip::hideText();
    }
    if (watched == _view && event->type() == QEvent::FocusIn && _current >= 0)
        setCurrentBar(_current);
    return QWidget::eventFilter(watched, event);
}

int DashboardBarChart::barAt(const QPoint& viewportPoint) const
{
    const QPointF scenePoint = _view->mapToScene(viewportPoint);
    const QPointF chartPoint = _chart->mapFromScene(scenePoint);
    if (!_chart->plotArea().contains(chartPoint) || _values.isEmpty())
        return -1;
    const QPointF value = _chart->mapToValue(chartPoint, _series);
    // Month i is centred on x = i and its column spans half a unit either side, so rounding covers
    // the whole column. For example, x = 3.4 gives bar 3 and x = 3.6 gives bar 4.
    const int bar = int(std::lround(value.x()));
    return bar >= 0 && bar < _values.size() ? bar : -1;
}

void DashboardBarChart::setCurrentBar(int barIndex)
{
    if (barIndex < 0 || barIndex >= _values.size())
        return;
    _current = barIndex;
    _set->deselectAllBars();
    _set->selectBar(barIndex);
    // The top of the bar is mapped from value to chart, then to scene, then to view coordinates.
    // The keyboard tooltip therefore appears where a pointer at the bar top would put it.
    const QPointF top = _chart->mapToPosition(QPointF(barIndex, _values[barIndex]), _series);
    const QPoint at = _view->mapFromScene(_chart->mapToScene(top));
    showValue(barIndex, at);
    // Screen readers hear the month and its value with the chart's name.
    _view->setAccessibleDescription(_months.value(barIndex) + QStringLiteral(": ") + tooltipText(barIndex));
}

void DashboardBarChart::showValue(int barIndex, const QPoint& viewportPoint)
{
    QToolTip::showText(_view->viewport()->mapToGlobal(viewportPoint), tooltipText(barIndex), _view->viewport());
}

void DashboardBarChart::setEntries(const QJsonArray& entries)
{
    // rebuild calls the pure virtual valueOf and axisLabel, so this must run only after a subclass
    // is fully constructed.
    _entries = entries;
    rebuild();
}

QList<QDate> DashboardBarChart::_buildMonths() const
{
    QList<QDate> months;
    const QDate now = today();
    // Counting from day 1 keeps addMonths from clamping. From 31 March, stepping back one month
    // would otherwise land on 28 or 29 February and drift.
    QDate month(now.year(), now.month(), 1);
    while (months.size() < 12) {
        months.append(month);
        month = month.addMonths(-1);
    }
    return months;
}

QList<std::pair<int, double>> DashboardBarChart::_buildBarGroups(const QList<QDate>& months) const
{
    QList<std::pair<int, double>> groups;
    for (int i = 0; i < months.size(); ++i) {
        double value = 0;
        for (const QJsonValue& item : _entries) {
            const QJsonObject entry = item.toObject();
            if (matches(entry, months[i])) {
                value = valueOf(entry); // only the first entry of a month counts
                break;
            }
        }
        // A month with no matching entry gets a bar of 0.
        groups.append({i, value});
    }
    // months[0] is the current month, so the groups run x = 0 to 11 until reversed. After
    // reversal, x = 11, the oldest month, comes first, which matches the left-to-right order.
    std::reverse(groups.begin(), groups.end());
    return groups;
}

void DashboardBarChart::rebuild()
{
    const QList<QDate> months = _buildMonths();
    const QList<std::pair<int, double>> groups = _buildBarGroups(months);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // The first and last months share a year only when the current month is December. From
    // December 2023 to November 2024, for example, every label gets its year.
    const bool twoYears = months.first().year() != months.last().year();

    QStringList categories;
    _values.clear();
    _months.clear();
    for (const auto& [x, value] : groups) {
        categories.append(monthLabel(months[x], twoYears));
        _months.append(english.toString(months[x], QStringLiteral("MMMM yyyy")));
        _values.append(value);
    }
    if (_bottomAxis->categories() != categories)
        _bottomAxis->setCategories(categories);
    // With an unchanged bar count, each bar keeps its slot and only its value is replaced;
    // otherwise the set is emptied and filled again.
    if (_set->count() != _values.size()) {
        _set->remove(0, _set->count());
        _set->append(_values);
    } else {
        for (int i = 0; i < _values.size(); ++i)
            _set->replace(i, _values[i]);
    }

    // The scale follows the data.
    double maximum = 0;
    for (double value : _values)
        maximum = std::max(maximum, value);
    const auto [step, top] = scaleFor(maximum);

    // The labels of the previous scale are removed first, so a smaller maximum leaves no stale
    // high labels.
    for (const QString& label : _leftAxis->categoriesLabels())
        _leftAxis->remove(label);
    _labels.clear();
    // The start sits just below zero so that the label at 0 can be appended: each category's end
    // value has to lie above the start value.
    _leftAxis->setStartValue(-top * 1e-9);
    // The half-step bound absorbs floating-point drift in value. With top 40 and step 10, the loop
    // appends 0, 10, 20, 30 and 40, then stops at 50, which is above 45.
    for (double value = 0; value <= top + step / 2; value += step) {
        const QString text = axisLabel(value);
        _labels.append({value, text});
        _leftAxis->append(text, value);
    }
    // The range ends exactly at top, so the last label falls on the top grid line.
    _leftAxis->setRange(0, top);
    // A picked bar beyond the new bar count is forgotten.
    if (_current >= _values.size())
        _current = -1;
}

QStringList DashboardBarChart::monthLabels() const
{
    // The labels are turned back from the axis's HTML into plain text, such as "Mar\n’24".
    QStringList labels = _bottomAxis->categories();
    labels.replaceInStrings(QStringLiteral("<br>"), QStringLiteral("\n"));
    labels.replaceInStrings(QStringLiteral("&rsquo;"), QStringLiteral("\u2019"));
    return labels;
}

QList<double> DashboardBarChart::barValues() const
{
    QList<double> values;
    for (int i = 0; i < _set->count(); ++i)
        values.append(_set->at(i));
    return values;
}

QList<std::pair<double, QString>> DashboardBarChart::leftAxisLabels() const
{
    QList<std::pair<double, QString>> labels;
    for (const QString& label : _leftAxis->categoriesLabels()) {
        // Labels that are empty or only whitespace are skipped, and the value of each remaining
        // label is read back from the axis as its end value.
        if (!label.trimmed().isEmpty())
            labels.append({_leftAxis->endValue(label), label});
    }
    return labels;
}

QString DashboardBarChart::tooltipText(int barIndex) const
{
    if (barIndex < 0 || barIndex >= _set->count())
        return QString();
    // The value is read from the drawn bar set, and an index outside it gives an empty string.
    return tooltipFor(_set->at(barIndex));
}
