#pragma once

#include <QCoro/QCoroTask>
#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

// Runs `work` on the application's thread pool while the caller's event loop goes on, and yields
// its result on the caller's thread (or raises there what it raised). For decoding and indexing
// long replies off the window's thread. `work` owns everything it reads (capture by value): the
// caller's frame may be gone by the time the work ends.
template <typename Work> auto offThread(Work work) -> QCoro::Task<std::invoke_result_t<Work&>>
{
    using Result = std::invoke_result_t<Work&>;
    // Qt Concurrent passes on only QException; every other failure is carried by hand.
    struct Outcome {
        std::optional<Result> value;
        std::exception_ptr failure;
    };
    QFuture<Outcome> running = QtConcurrent::run([work = std::move(work)]() mutable {
        Outcome outcome;
        try {
            outcome.value.emplace(work());
        } catch (...) {
            outcome.failure = std::current_exception();
        }
        return outcome;
    });
    Outcome outcome = co_await running;
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
    co_return std::move(*outcome.value);
}
