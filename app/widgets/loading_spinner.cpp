#include "widgets/loading_spinner.h"

#include "theme/theme.h"
#include "widgets/circular_progress.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QPainter>

namespace {

// Covers its window and swallows every key and mouse event meant for that window, which makes
// it modal without a nested event loop.
class SpinnerOverlay : public QWidget {
public:
    explicit SpinnerOverlay(QWidget* window) : QWidget(window)
    {
        setObjectName(QStringLiteral("loading_spinner"));
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::StrongFocus);
        auto* grid = new QGridLayout(this);
        grid->addWidget(new CircularProgress(Theme::lightBlue, this), 0, 0, Qt::AlignCenter);
        setGeometry(window->rect());
        window->installEventFilter(this);
        qApp->installEventFilter(this);
        _previousFocus = QApplication::focusWidget();
        QWidget::show();
        raise();
        setFocus();
    }

    ~SpinnerOverlay() override
    {
        qApp->removeEventFilter(this);
        if (_previousFocus)
            _previousFocus->setFocus();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 138));
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            return false;
        }
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::TouchBegin: {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && widget->window() == window())
                return true;
            break;
        }
        default:
            break;
        }
        return false;
    }

private:
    QPointer<QWidget> _previousFocus;
};

} // namespace

LoadingSpinner LoadingSpinner::show(QWidget* parent)
{
    LoadingSpinner handle;
    if (parent)
        handle._overlay = new SpinnerOverlay(parent->window());
    return handle;
}

void LoadingSpinner::pop()
{
    if (_overlay)
        delete _overlay.data();
    _overlay.clear();
}

bool LoadingSpinner::isShownOver(QWidget* anyWidgetInWindow)
{
    if (!anyWidgetInWindow)
        return false;
    for (QObject* child : anyWidgetInWindow->window()->children()) {
        if (child->objectName() == QLatin1String("loading_spinner"))
            return true;
    }
    return false;
}
