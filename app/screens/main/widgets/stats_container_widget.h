#pragma once

#include <QWidget>

class QLabel;

// One dashboard tile: the value in large bold type above a short rule, the title below.
class StatsContainerWidget : public QWidget {
    Q_OBJECT
public:
    StatsContainerWidget(const QString& title, const QString& value, QWidget* parent = nullptr);
    QString title() const;
    QString value() const;
    void setValue(const QString& value);

private:
    QLabel* _title;
    QLabel* _value;
};
