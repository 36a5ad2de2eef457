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
#include <QLabel>
#include <QLocale>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>

namespace {
std::optional<QDate>& todayOverride()
{
    static std::optional<QDate> value;
    return value;
}

// Year and month must be JSON numbers to match; a year given as text never does.
bool matches(const QJsonObject& entry, const QDate& month)
{
    const QJsonValue year = entry.value(QStringLiteral("receiptYear"));
    const QJsonValue number = entry.value(QStringLiteral("receiptMonth"));
    return year.isDouble() && number.isDouble() && year.toDouble() == month.year() &&
           number.toDouble() == month.month();
}
} // namespace

void DashboardBarChart::setTodayForTests(std::optional<QDate> today)
{
    todayOverride() = today;
}

QDate DashboardBarChart::today()
{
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

    _set = new QBarSet(title);
    _set->setColor(Theme::green);
    _set->setBorderColor(Theme::green);
    _series = new QBarSeries;
    _series->append(_set);
    _series->setBarWidth(0.6);

    _chart = new QChart;
    _chart->addSeries(_series);
    _chart->legend()->hide();
    _chart->setBackgroundRoundness(0);
    // Every pixel of width goes to the twelve month labels: at the minimum window size each bar
    // has about 30 pixels, and Qt Charts cuts a label that does not fit ("F...").
    _chart->layout()->setContentsMargins(0, 0, 0, 0);
    _chart->setMargins(QMargins(0, 4, 4, 0));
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
    _leftAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    _leftAxis->setGridLineVisible(true);
    _leftAxis->setGridLinePen(QPen(QColor(0xE0, 0xE0, 0xE0), 1));
    _leftAxis->setLineVisible(false);
    _leftAxis->setLabelsFont(labels);
    _chart->addAxis(_leftAxis, Qt::AlignLeft);
    _series->attachAxis(_leftAxis);

    connect(_series, &QBarSeries::hovered, this, [this](bool status, int index, QBarSet*) {
        if (status)
            QToolTip::showText(QCursor::pos(), tooltipText(index), _view);
        else
            QToolTip::hideText();
    });

    _view = new QChartView(_chart, this);
    _view->setRenderHint(QPainter::Antialiasing);
    _view->setMinimumHeight(280);
    column->addWidget(_view, 1);
}

void DashboardBarChart::setEntries(const QJsonArray& entries)
{
    _entries = entries;
    rebuild();
}

QList<QDate> DashboardBarChart::_buildMonths() const
{
    QList<QDate> months;
    const QDate now = today();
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
        groups.append({i, value});
    }
    std::reverse(groups.begin(), groups.end());
    return groups;
}

void DashboardBarChart::rebuild()
{
    const QList<QDate> months = _buildMonths();
    const QList<std::pair<int, double>> groups = _buildBarGroups(months);
    const QLocale english(QLocale::English, QLocale::UnitedStates);

    QStringList categories;
    _values.clear();
    for (const auto& [x, value] : groups) {
        categories.append(english.toString(months[x], QStringLiteral("MMM")));
        _values.append(value);
    }
    if (_bottomAxis->categories() != categories)
        _bottomAxis->setCategories(categories);
    if (_set->count() != _values.size()) {
        _set->remove(0, _set->count());
        _set->append(_values);
    } else {
        for (int i = 0; i < _values.size(); ++i)
            _set->replace(i, _values[i]);
    }

    // The scale follows the data; the tick values come from Qt's nice-number rounding.
    double maximum = 0;
    for (double value : _values)
        maximum = std::max(maximum, value);
    QValueAxis scale;
    scale.setRange(0, maximum > 0 ? maximum : 1);
    scale.applyNiceNumbers();
    const double top = scale.max();
    const int ticks = std::max(2, scale.tickCount());

    for (const QString& label : _leftAxis->categoriesLabels())
        _leftAxis->remove(label);
    _labels.clear();
    // Labels must be unique on a category axis: an unlabelled tick gets its own run of blanks.
    _leftAxis->setStartValue(-top * 1e-9);
    for (int k = 0; k < ticks; ++k) {
        const double value = top * k / (ticks - 1);
        QString text = axisLabel(value, top);
        if (text.isEmpty())
            text = QString(k + 1, QLatin1Char(' '));
        else
            _labels.append({value, text});
        _leftAxis->append(text, value);
    }
    _leftAxis->setRange(0, top);
}

QStringList DashboardBarChart::monthLabels() const
{
    return _bottomAxis->categories();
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
        if (!label.trimmed().isEmpty())
            labels.append({_leftAxis->endValue(label), label});
    }
    return labels;
}

QString DashboardBarChart::tooltipText(int barIndex) const
{
    if (barIndex < 0 || barIndex >= _set->count())
        return QString();
    return tooltipFor(_set->at(barIndex));
}
