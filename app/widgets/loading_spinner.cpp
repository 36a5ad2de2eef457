#include "widgets/loading_spinner.h"

#include "navigator.h"
#include "theme/theme.h"
#include "widgets/circular_progress.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QPainter>

const QString LoadingSpinner::routeName = QStringLiteral("/LoadingSpinner");

LoadingSpinner::LoadingSpinner(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("loading_spinner"));
    setAccessibleName(QStringLiteral("Loading"));
    setFocusPolicy(Qt::StrongFocus);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new CircularProgress(Theme::lightBlue, this), 0, 0, Qt::AlignCenter);
}

void LoadingSpinner::show(QWidget* screen)
{
    Navigator* navigator = Navigator::of(screen);
    if (!navigator)
        return;
    // The screen below is hidden by the route on top; its picture stays as the dimmed barrier.
    QWidget* below = navigator->currentPage();
    const QPixmap backdrop = below ? below->grab() : QPixmap();
    // The task completes when the caller pops the route; nobody waits for it.
    navigator->push(routeName);
    if (auto* spinner = qobject_cast<LoadingSpinner*>(navigator->currentPage()))
        spinner->setBackdrop(backdrop);
}

bool LoadingSpinner::isShownOver(QWidget* anyWidgetInWindow)
{
    const Navigator* navigator = anyWidgetInWindow ? Navigator::of(anyWidgetInWindow) : nullptr;
    if (!navigator) {
        // A widget on a route that is no longer on show has no path up to the navigator.
        return false;
    }
    return qobject_cast<LoadingSpinner*>(navigator->currentPage()) != nullptr;
}

void LoadingSpinner::setBackdrop(const QPixmap& backdrop)
{
    _backdrop = backdrop;
    update();
}

void LoadingSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!_backdrop.isNull())
        painter.drawPixmap(rect(), _backdrop);
    painter.fillRect(rect(), QColor(0, 0, 0, 138));
}

void LoadingSpinner::keyPressEvent(QKeyEvent* event)
{
    event->accept();
}

void LoadingSpinner::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

bool LoadingSpinner::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Claims every key, so no shortcut of the window (Escape included) fires meanwhile.
        event->accept();
        return true;
    case QEvent::KeyRelease:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        event->accept();
        return true;
    default:
        return QWidget::event(event);
    }
}
