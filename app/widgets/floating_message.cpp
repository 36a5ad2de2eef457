/*
 * Logs every text, then replaces any toast on the widget's window with a new one. A toast is a
 * label that is a child of the window; it follows the window's resizes through an event filter and
 * is deleted when its timer fires. The log is a process-wide static that tests read back.
 */
#include "widgets/floating_message.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QTimer>

namespace {

QStringList& messageLog()
{
    static QStringList log;
    return log;
}

constexpr int shownForMs = 4000;

// The toast follows its window's size so it stays at the bottom centre.
class Toast : public QLabel {
public:
    Toast(QWidget* window, const QString& text) : QLabel(text, window)
    {
        setObjectName(QStringLiteral("floating_message"));
        setProperty("role", "floatingMessage");
        setWordWrap(true);
        setAlignment(Qt::AlignCenter);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        window->installEventFilter(this);
        place();
    }

    void place()
    {
        QWidget* window = parentWidget();
        // At most 560 px and 40 px narrower than the window, but never under 120 px. A window 400
        // wide gives 360, 1000 gives 560, and 100 gives 120.
        const int width = qMin(560, window->width() - 40);
        setFixedWidth(qMax(width, 120));
        adjustSize();
        // Centred across the window, with its bottom edge 24 px above the window's bottom edge.
        move((window->width() - this->width()) / 2, window->height() - height() - 24);
        // Raised above the window's other children so it is not hidden behind them.
        raise();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            place();
        return QLabel::eventFilter(watched, event);
    }
};

} // namespace

void FloatingMessage::show(QWidget* anyWidgetInWindow, const QString& text)
{
    show(anyWidgetInWindow, text, QColor(), shownForMs);
}

void FloatingMessage::show(QWidget* anyWidgetInWindow, const QString& text, const QColor& background, int shownFor)
{
    messageLog().append(text);
    // With a null widget the text is logged but nothing is shown.
    if (!anyWidgetInWindow)
        return;
    QWidget* window = anyWidgetInWindow->window();
    // Only direct children of the window are searched; deleteLater removes the old toast on a
    // later turn of the event loop.
    for (QObject* child : window->children()) {
        if (child->objectName() == QLatin1String("floating_message"))
            child->deleteLater();
    }
    auto* toast = new Toast(window, text);
    // The two-argument show passes an invalid QColor, which keeps the look that comes from the
    // "role" property.
    if (background.isValid()) {
        toast->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 22px; padding: 12px 24px;")
                                 .arg(background.name()));
        // The padding changes the size, so the toast is placed again.
        toast->place();
    }
    toast->show();
    QPointer<Toast> guard(toast);
    // The timer's context is the toast, so a toast already replaced and deleted takes its timer
    // with it.
    QTimer::singleShot(shownFor, toast, [guard] {
        if (guard)
            guard->deleteLater();
    });
}

QStringList FloatingMessage::messages()
{
    return messageLog();
}

QString FloatingMessage::lastMessage()
{
    return messageLog().isEmpty() ? QString() : messageLog().last();
}

void FloatingMessage::clearMessages()
{
    messageLog().clear();
}
