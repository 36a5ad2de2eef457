/*
 * Installs a one-shot event filter owned by the widget. On the first Show event the filter removes
 * itself, hands the work to a zero-delay timer and deletes itself.
 */
#include "widgets/first_show.h"

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

namespace {

class FirstShowFilter : public QObject {
public:
    // The filter is parented to the widget, so it is destroyed with the widget even if the widget
    // is never shown.
    FirstShowFilter(QWidget* widget, std::function<void()> work) : QObject(widget), _work(std::move(work)) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            watched->removeEventFilter(this);
            // The timer belongs to the widget: a widget gone before its turn runs nothing.
            QTimer::singleShot(0, watched, std::move(_work));
            deleteLater();
        }
        // Returning false lets the Show event still reach the widget.
        return false;
    }

private:
    std::function<void()> _work;
};

} // namespace

void afterFirstShow(QWidget* widget, std::function<void()> work)
{
    widget->installEventFilter(new FirstShowFilter(widget, std::move(work)));
}
