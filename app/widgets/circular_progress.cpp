/*
 * Draws a spinning 270-degree arc that advances 12 degrees every 33 ms while the widget is shown.
 * The timer starts in showEvent and stops in hideEvent, so a hidden indicator does no work.
 */
#include "widgets/circular_progress.h"

#include <QPainter>
#include <QTimerEvent>

CircularProgress::CircularProgress(const QColor& colour, QWidget* parent, int diameter)
    : QWidget(parent), _colour(colour), _diameter(diameter)
{
    setObjectName(QStringLiteral("circular_progress"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
}

QSize CircularProgress::sizeHint() const
{
    return {_diameter, _diameter};
}

void CircularProgress::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A stroke a tenth of the diameter, with the box inset by half a stroke, keeps the round caps
    // inside: diameter 40 gives a 4-pixel pen and box (2, 2, 36, 36).
    const qreal pen = _diameter / 10.0;
    painter.setPen(QPen(_colour, pen, Qt::SolidLine, Qt::RoundCap));
    const QRectF box(pen / 2, pen / 2, _diameter - pen, _diameter - pen);
    // Angles are sixteenths of a degree, counterclockwise, so the negated start turns the arc
    // clockwise as _angle grows.
    painter.drawArc(box, -_angle * 16, 270 * 16);
}

void CircularProgress::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != _timer)
        return QWidget::timerEvent(event);
    // One turn takes 30 ticks, about a second; the modulo keeps the angle within 0..348.
    _angle = (_angle + 12) % 360;
    update();
}

void CircularProgress::showEvent(QShowEvent*)
{
    // Zero means no timer, so a repeated show starts no second one.
    if (!_timer)
        _timer = startTimer(33);
}

void CircularProgress::hideEvent(QHideEvent*)
{
    if (_timer)
        killTimer(_timer);
    _timer = 0;
}
