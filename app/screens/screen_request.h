#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

// What came of a request a screen made through ScreenRequest. True only when the request
// succeeded and the screen is still there: only then may the caller touch the screen.
template <typename T> class ScreenReply {
public:
    enum class Outcome { done, failed, notSignedIn, screenGone };
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    ScreenReply() = default;
    ScreenReply(Outcome outcome, std::exception_ptr error = nullptr) : _outcome(outcome), _error(std::move(error)) {}
    explicit ScreenReply(Value value) : _outcome(Outcome::done), _value(std::move(value)) {}

    explicit operator bool() const { return _outcome == Outcome::done; }
    Value& operator*() { return *_value; }
    const Value& operator*() const { return *_value; }
    Value* operator->() { return &*_value; }
    // The request failed and the screen is still there; the failure is told and logged already.
    bool failed() const { return _outcome == Outcome::failed; }
    // What the request threw (only when failed()), for a screen that tells a refusal it expects.
    std::exception_ptr error() const { return _error; }
    Outcome outcome() const { return _outcome; }

private:
    Outcome _outcome = Outcome::notSignedIn;
    std::exception_ptr _error;
    std::optional<Value> _value;
};

// The one road from a screen to the service. It holds the screen's guard across the request,
// shows RequestFailure::message as the floating message when the request throws, logs the cause
// (the request's own line comes from NVNetwork or the store; anything else is logged here), and
// yields a ScreenReply that is true only when the request succeeded and the screen is still there:
//
//     DonorProvider* store = _donorStore;
//     const ScreenReply<KVDonor> donor = co_await ScreenRequest::forClient(
//         this, [store, id](const QString& clientIdHash) { return store->getSpecificDonor(clientIdHash, id); });
//     if (donor)
//         _show(*donor);
//
// A request lambda that captures a QString or a record is named before the co_await: g++ 12
// can free a temporary of the awaited call twice.
class ScreenRequest {
public:
    // Whether the failure is shown as the floating message, or left to the caller (which shows
    // its own text, e.g. in a dialog, from ScreenReply::error()).
    enum class Failure { floatingMessage, leftToCaller };

    // The signed-in client's session hash, or nothing when no one is signed in.
    static std::optional<QString> clientIdHash();

    // Runs `request(clientIdHash)` for the signed-in client; yields notSignedIn without asking
    // anything when no one is signed in.
    template <typename Request>
    static auto forClient(QWidget* screen, Request request, Failure shown = Failure::floatingMessage)
        -> QCoro::Task<ScreenReply<typename std::invoke_result_t<Request&, const QString&>::value_type>>
    {
        using T = typename std::invoke_result_t<Request&, const QString&>::value_type;
        const std::optional<QString> hash = clientIdHash();
        if (!hash)
            co_return ScreenReply<T>(ScreenReply<T>::Outcome::notSignedIn);
        // The lambda refers to this frame, which lives until run() is done.
        co_return co_await run(
            screen, [&request, &hash] { return request(*hash); }, shown);
    }

    // Runs `request()`, which needs no signed-in client (signing in, or a client given to the screen).
    template <typename Request>
    static auto run(QWidget* screen, Request request, Failure shown = Failure::floatingMessage)
        -> QCoro::Task<ScreenReply<typename std::invoke_result_t<Request&>::value_type>>
    {
        using T = typename std::invoke_result_t<Request&>::value_type;
        const QPointer<QWidget> guard(screen);
        const char* const screenName = screen->metaObject()->className();
        std::exception_ptr error;
        std::optional<typename ScreenReply<T>::Value> value;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await request();
                value.emplace();
            } else {
                value.emplace(co_await request());
            }
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            failed(screenName, guard, error, shown);
            co_return ScreenReply<T>(guard ? ScreenReply<T>::Outcome::failed : ScreenReply<T>::Outcome::screenGone,
                                     error);
        }
        if (!guard)
            co_return ScreenReply<T>(ScreenReply<T>::Outcome::screenGone);
        co_return ScreenReply<T>(std::move(*value));
    }

private:
    // Logs the failure and, when the screen is still there and `shown` asks for it, shows it.
    static void failed(const char* screenName, QWidget* stillThere, std::exception_ptr error, Failure shown);
};
