#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <coroutine>
#include <functional>
#include <memory>

class QStackedWidget;
class QWidget;

// Raised when a route name is in neither route table, or its argument has the wrong type.
class RouteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The navigation stack of the window, over a QStackedWidget: the top-most route is the page on
// show. push() yields a task that completes when the pushed page is popped, so a caller that
// reloads on return writes `co_await navigator->push(...); reload();`.
class Navigator : public QObject {
    Q_OBJECT
public:
    // Builds the page of a route from its name and argument; throws RouteError.
    using RouteBuilder = std::function<QWidget*(const QString& name, const QVariant& argument)>;

    Navigator(QStackedWidget* stack, RouteBuilder builder, QObject* parent = nullptr);
    ~Navigator() override;

    // The navigator of the window that holds `widget` (nullptr outside a navigated window).
    static Navigator* of(const QWidget* widget);

    // Opens the route on top; completes with the value given to pop() when it is popped, or
    // with an empty value when replaceAll/pushReplacement removes it.
    QCoro::Task<QVariant> push(QString name, QVariant argument = {});
    // Replaces the top-most route by the new one (the old one leaves the history).
    void pushReplacement(const QString& name, const QVariant& argument = {});
    // Opens the route and removes every route below it: it becomes the only one.
    void replaceAll(const QString& name, const QVariant& argument = {});
    // Closes the top-most route (never the last one) and resumes its push() with `result`; the
    // focus goes back to the control of the page below that had it when the route was pushed.
    void pop(const QVariant& result = {});
    bool canPop() const { return _entries.size() > 1; }

    QStringList routeNames() const;
    QWidget* currentPage() const;

Q_SIGNALS:
    void routesChanged();

private:
    struct Entry {
        QString name;
        QPointer<QWidget> page;
        std::shared_ptr<struct PopWaiter> waiter;
        // The control that had the focus when a route was pushed over this page; it gets the
        // focus back when this page is on show again.
        QPointer<QWidget> focusWhenCovered;
    };
    Entry open(const QString& name, const QVariant& argument);
    void discard(Entry& entry);
    // Completes the route's push() with `result`, from the event loop.
    void finish(const std::shared_ptr<PopWaiter>& waiter, const QVariant& result);
    // Shows the top-most page and gives it the focus: to the control that had it before the
    // page was covered, when `returning` and that control can still take it.
    void showTop(bool returning = false);

    QStackedWidget* _stack;
    RouteBuilder _builder;
    QList<Entry> _entries;
};

// Shared between a pushed route and the coroutine waiting for it to be popped.
struct PopWaiter {
    std::coroutine_handle<> handle;
    bool popped = false;
    QVariant result;
};
