#pragma once

#include <QString>
#include <exception>
#include <utility>

// One log line for each request that came to nothing: its endpoint and its cause (the HTTP
// status, the network error or the decode error). Never a field value, a token, a password or
// a reply body: those may hold a donor's details.
class RequestLog {
public:
    // Under "dms.network": the request to `endpoint` got no usable reply.
    static void requestFailed(const QString& endpoint, const QString& cause);
    // Under "dms.store": the reply of `endpoint` arrived but could not be used.
    static void replyUnusable(const QString& endpoint, const QString& cause);

    // Runs `decode` on a reply of `endpoint`; when it throws, the cause is logged and the error
    // passed on unchanged.
    template <typename Decode> static auto decoded(const QString& endpoint, Decode&& decode) -> decltype(decode())
    {
        try {
            return std::forward<Decode>(decode)();
        } catch (...) {
            replyUnusable(endpoint, causeOf(std::current_exception()));
            throw;
        }
    }

    // Whether `reply` confirms the change ("SUCCESS"); any other reply is logged as unusable.
    static bool confirmed(const QString& endpoint, const QString& reply);

    // The cause of a failure as a loggable text: "HTTP status 404", "network error
    // ConnectionRefusedError (Connection refused)", "decode error: ...".
    static QString causeOf(std::exception_ptr error);
    // Whether `error` is one that NVNetwork or a store logs where it arises (a refusal, a
    // transport, charset, address or file error, a decode error), so that a caller does not
    // log it again.
    static bool loggedWhereItArose(std::exception_ptr error);
};
