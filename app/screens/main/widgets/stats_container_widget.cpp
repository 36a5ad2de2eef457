/*
 * Builds a fixed-size dashboard tile in its constructor: a white rounded box holding a column of
 * the value label, a short green rule and the title label. The accessors afterwards read and
 * replace the label texts directly, so the tile keeps no copy of its own.
 */
#include "screens/main/widgets/stats_container_widget.h"

#include "theme/theme.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

StatsContainerWidget::StatsContainerWidget(const QString& title, const QString& value, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("stats_container"));
    // Without WA_StyledBackground a plain QWidget does not paint its style sheet background, so
    // the "#stats_container" rule's white fill and rounded border would not show.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("#stats_container { background: white; border: 1px solid #e0e0e0; border-radius: 8px; }"));
    // The tile keeps 260 by 130 pixels whatever the texts are; setValue changes only the label,
    // never the tile's size.
    setFixedSize(260, 130);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    _value = new QLabel(value, this);
    _value->setObjectName(QStringLiteral("stats_value"));
    _value->setAlignment(Qt::AlignCenter);
    _value->setStyleSheet(
        QStringLiteral("font-size: 30px; font-weight: bold; color: %1; border: none;").arg(Theme::darkBlue.name()));
    column->addWidget(_value);
    auto* rule = new QFrame(this);
    rule->setFixedSize(60, 2);
    rule->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(Theme::green.name()));
    column->addWidget(rule, 0, Qt::AlignHCenter);
    _title = new QLabel(title, this);
    _title->setObjectName(QStringLiteral("stats_title"));
    _title->setAlignment(Qt::AlignCenter);
    _title->setStyleSheet(QStringLiteral("font-size: 14px; color: #424242; border: none;"));
    column->addWidget(_title);
}

QString StatsContainerWidget::title() const
{
    return _title->text();
}
QString StatsContainerWidget::value() const
{
    return _value->text();
}
// Replaces only the shown text; title() and value() return whatever the labels hold at that
// moment.
void StatsContainerWidget::setValue(const QString& value)
{
    _value->setText(value);
}
