/*
 * Declares the spinning-arc indicator, whose fixed square size equals its diameter (40 by default)
 * and whose colour is fixed at construction.
 */
#pragma once

#include <QColor>
#include <QWidget>

// An indeterminate circular progress indicator: a rotating arc in one colour.
class CircularProgress : public QWidget {
    Q_OBJECT
public:
    explicit CircularProgress(const QColor& colour, QWidget* parent = nullptr, int diameter = 40);
    QSize sizeHint() const override;
    QColor colour() const { return _colour; }

protected:
    void paintEvent(QPaintEvent*) override;
    void timerEvent(QTimerEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    QColor _colour;
    int _diameter;
    int _angle = 0;
    // Id of the animation timer, 0 while hidden.
    int _timer = 0;
};
