#pragma once

#include "mail/mail_message.h"
#include "mail/mail_settings.h"

#include <QString>
#include <atomic>
#include <memory>

#include <qcoro/qcorotask.h>

// Sends messages over SMTP with libcurl: STARTTLS required for "starttls" (never a fallback to
// plain text), smtps:// for "tls", certificates always verified. One sender keeps its
// connection open from one message to the next; it is used by one thread at a time.
class MailSender {
public:
    struct Outcome {
        enum class Kind {
            sent,
            messageFailed, // this message only (a refused recipient, an unreadable file): try the next
            serverDown,    // no connection, no answer, the server closing: stop and resume later
            loginFailed,   // the user or password is wrong: stop
            notSent,       // cancelled before the message went out, or nothing to send
        };
        Kind kind = Kind::notSent;
        long responseCode = 0; // the server's last reply code
        QString reply;         // the server's last reply line, "250 2.0.0 Ok: queued as 4F2"
        QString message;       // for the user: what went wrong and the server's answer; empty when sent

        bool ok() const { return kind == Kind::sent; }
        // Whether the next message would fail the same way.
        bool stopsRun() const { return kind == Kind::serverDown || kind == Kind::loginFailed; }
    };

    explicit MailSender(MailSettings settings);
    ~MailSender();
    MailSender(const MailSender&) = delete;
    MailSender& operator=(const MailSender&) = delete;

    // Sends one message. A message whose connection broke before any of it went out is tried
    // once more on a new connection; one that may have reached the server is never sent twice.
    Outcome send(const MailMessage& message);
    // One message on a connection of its own, sent on a worker thread so that the window keeps
    // answering while the server is slow.
    static QCoro::Task<Outcome> sendOnWorker(MailSettings settings, MailMessage message);
    // Stops a message that has not started going out; one under way is finished. Any thread.
    void cancel();
    // How many connections were opened so far.
    long connectionCount() const;

private:
    struct Handle;
    Outcome _attempt(const MailMessage& message, bool freshConnection);

    MailSettings _settings;
    std::unique_ptr<Handle> _handle;
    std::atomic_bool _cancelled{false};
};
