#pragma once

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <exception>
#include <optional>
#include <stdexcept>

// Runs the event loop until the task is done and hands back its result or rethrows its
// exception (QCoro::waitFor would never return when the task throws). Gives up after
// `timeoutMs` so a hung request fails the test instead of the whole run.
namespace test_support {

class TaskTimeout : public std::runtime_error {
public:
    TaskTimeout() : std::runtime_error("the task did not complete in time") {}
};

template <typename T> T await(QCoro::Task<T>&& task, int timeoutMs = 10000)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, int, T>> result;
    auto runner = [&](QCoro::Task<T> t) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
                result = 0;
            } else {
                result = co_await std::move(t);
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto wrapper = runner(std::move(task));
    if (!done) {
        QTimer::singleShot(timeoutMs, &loop, [&] { loop.quit(); });
        loop.exec();
    }
    if (!done) {
        throw TaskTimeout();
    }
    if (error) {
        std::rethrow_exception(error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*result);
    }
}

} // namespace test_support
