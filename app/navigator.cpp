#include "navigator.h"

#include <QApplication>
#include <QMetaObject>
#include <QStackedWidget>

namespace {
constexpr const char* navigatorProperty = "dms_navigator";

// Holds a plain pointer: the push() frame keeps the waiter alive. g++ 12 may destroy the
// temporaries of a co_await expression twice, which released a shared_ptr held here once too
// often (a use after free once the pop resumed the caller).
struct PopAwaiter {
    PopWaiter* waiter;
    bool await_ready() const noexcept { return waiter->popped; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { waiter->handle = handle; }
    QVariant await_resume() const { return waiter->result; }
};
} // namespace

Navigator::Navigator(QStackedWidget* stack, RouteBuilder builder, QObject* parent)
    : QObject(parent), _stack(stack), _builder(std::move(builder))
{
    _stack->setProperty(navigatorProperty, QVariant::fromValue(static_cast<QObject*>(this)));
}

Navigator::~Navigator() = default;

Navigator* Navigator::of(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(navigatorProperty);
        if (value.isValid())
            return qobject_cast<Navigator*>(value.value<QObject*>());
    }
    return nullptr;
}

Navigator::Entry Navigator::open(const QString& name, const QVariant& argument)
{
    // Build first: an unknown route leaves the stack as it was.
    QWidget* page = _builder(name, argument);
    if (!page)
        throw RouteError("no route named " + name.toStdString());
    page->setProperty("dms_route", name);
    _stack->addWidget(page);
    return Entry{name, page, std::make_shared<PopWaiter>()};
}

void Navigator::discard(Entry& entry)
{
    if (entry.page) {
        _stack->removeWidget(entry.page);
        entry.page->deleteLater();
    }
}

void Navigator::showTop(bool returning)
{
    if (!_entries.isEmpty() && _entries.last().page) {
        Entry& top = _entries.last();
        QWidget* page = top.page;
        _stack->setCurrentWidget(page);
        QWidget* control = returning ? top.focusWhenCovered.data() : nullptr;
        top.focusWhenCovered = nullptr;
        if (control && control->isVisible() && control->isEnabled() && control->focusPolicy() != Qt::NoFocus)
            control->setFocus(Qt::OtherFocusReason);
        else
            page->setFocus();
    }
    Q_EMIT routesChanged();
}

QCoro::Task<QVariant> Navigator::push(QString name, QVariant argument)
{
    Entry entry = open(name, argument);
    std::shared_ptr<PopWaiter> waiter = entry.waiter;
    if (!_entries.isEmpty() && _entries.last().page) {
        QWidget* covered = _entries.last().page;
        QWidget* focused = QApplication::focusWidget();
        _entries.last().focusWhenCovered = focused && covered->isAncestorOf(focused) ? focused : covered->focusWidget();
    }
    _entries.append(entry);
    showTop();
    PopAwaiter awaiter{waiter.get()};
    QVariant result = co_await awaiter;
    co_return result;
}

void Navigator::pushReplacement(const QString& name, const QVariant& argument)
{
    Entry entry = open(name, argument);
    QList<Entry> removed;
    if (!_entries.isEmpty()) {
        removed.append(_entries.takeLast());
        discard(removed.last());
    }
    _entries.append(entry);
    showTop();
    for (const Entry& old : removed)
        finish(old.waiter, {});
}

void Navigator::replaceAll(const QString& name, const QVariant& argument)
{
    Entry entry = open(name, argument);
    QList<Entry> removed;
    while (!_entries.isEmpty()) {
        removed.append(_entries.takeLast());
        discard(removed.last());
    }
    _entries.append(entry);
    showTop();
    // A caller still waiting on a removed route is resumed, so its frame ends; its pages were
    // handed to deleteLater first, so a guard it holds on them reads null by then.
    for (const Entry& old : removed)
        finish(old.waiter, {});
}

void Navigator::pop(const QVariant& result)
{
    if (_entries.size() <= 1)
        return;
    Entry top = _entries.takeLast();
    discard(top);
    showTop(true);
    finish(top.waiter, result);
}

void Navigator::finish(const std::shared_ptr<PopWaiter>& waiter, const QVariant& result)
{
    waiter->popped = true;
    waiter->result = result;
    if (waiter->handle) {
        // Resume the caller after the pop has finished, from the event loop.
        QMetaObject::invokeMethod(
            this,
            [waiter] {
                auto handle = std::exchange(waiter->handle, nullptr);
                if (handle)
                    handle.resume();
            },
            Qt::QueuedConnection);
    }
}

QStringList Navigator::routeNames() const
{
    QStringList names;
    for (const Entry& entry : _entries)
        names.append(entry.name);
    return names;
}

QWidget* Navigator::currentPage() const
{
    return _entries.isEmpty() ? nullptr : _entries.last().page.data();
}
