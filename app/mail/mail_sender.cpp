/*
 * Sends one MailMessage over SMTP through a libcurl easy handle that a MailSender keeps for its
 * lifetime, so later messages can reuse the open connection. send checks the recipient address and
 * the attachment, then calls _attempt. _attempt configures the handle on first use, builds this
 * message's recipient list, header list and MIME body, runs the transfer, and turns the libcurl
 * code and the server's last reply into an Outcome with a Kind and a text for the user. During the
 * transfer the Handle's callbacks collect the reply lines and the upload progress. The progress
 * callback reads the sender's cancel flag, so cancel stops a message only before any byte of it
 * was uploaded. sendOnWorker runs a sender of its own on a thread-pool thread.
 */
#include "mail/mail_sender.h"

#include <QFileInfo>
#include <QFuture>
#include <QRegularExpression>
#include <QSysInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <curl/curl.h>

#include <mutex>

#include <qcoro/qcorofuture.h>

namespace {

using Kind = MailSender::Outcome::Kind;

// curl_global_init must run before any easy handle exists, and call_once runs it once per process
// however many senders are built, from whichever thread.
void initialiseCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Owns a curl list or MIME structure for one attempt.
struct SList {
    curl_slist* list = nullptr;
    ~SList() { curl_slist_free_all(list); }
    // libcurl copies the line, so a temporary QByteArray is fine; the returned head replaces list,
    // so the destructor frees every appended line.
    void append(const QByteArray& line) { list = curl_slist_append(list, line.constData()); }
};

struct Mime {
    curl_mime* mime = nullptr;
    // Freeing the MIME structure also frees every part added to it with curl_mime_addpart.
    ~Mime() { curl_mime_free(mime); }
};

// Gives the body CRLF line ends and a final line break, as SMTP needs. CRLF and bare CR are first
// folded to LF, so no CRLF is doubled. Example: "a\r\nb\rc" becomes "a\nb\nc", gains a final "\n",
// and leaves as "a\r\nb\r\nc\r\n".
QByteArray withCrLf(const QString& text)
{
    QString body = text;
    body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    body.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (!body.endsWith(QLatin1Char('\n')))
        body += QLatin1Char('\n');
    body.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return body.toUtf8();
}

// libcurl takes the EHLO name from the path of the SMTP URL. The machine's host name is used when
// it has only letters, digits, dots and hyphens and is 1 to 253 characters long; otherwise
// "localhost" is used.
QByteArray ehloName()
{
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9.-]{1,253}$"));
    const QString host = QSysInfo::machineHostName();
    return name.match(host).hasMatch() ? host.toLatin1() : QByteArrayLiteral("localhost");
}

} // namespace

// Holds the state shared by _attempt and libcurl's callbacks. Its address is registered as
// callback data, so it stays behind the unique_ptr at one address for the sender's whole lifetime.
struct MailSender::Handle {
    CURL* curl = nullptr;
    // Connections libcurl opened across all attempts of this sender. send compares it before and
    // after an attempt to tell a reused connection from a new one.
    long connections = 0;
    QString lastReply;   // the server's last reply line in this attempt
    QString lastRefusal; // its last reply of 400 or more: the goodbye after it is no answer
    // Highest upload byte count the progress callback saw in the current attempt; set back to zero
    // before each transfer.
    curl_off_t uploaded = 0;
    // Points at the owning sender's _cancelled, set in the constructor.
    std::atomic_bool* cancelled = nullptr;
    // Registered as CURLOPT_ERRORBUFFER, so libcurl writes its detailed failure text here. It is
    // emptied before each transfer so that an earlier message's text is not shown.
    char error[CURL_ERROR_SIZE] = {};

    ~Handle()
    {
        if (curl)
            curl_easy_cleanup(curl);
    }

    // libcurl hands every SMTP reply line to the header callback.
    static size_t onReply(char* data, size_t size, size_t count, void* self)
    {
        const QString line = QString::fromUtf8(data, qsizetype(size * count)).trimmed();
        // The full byte count is returned on every path, because a shorter return makes libcurl
        // fail the transfer; trimming drops the CRLF, and blank lines are skipped.
        if (line.isEmpty())
            return size * count;
        auto* handle = static_cast<Handle*>(self);
        handle->lastReply = line;
        // Example: "550 5.1.1 User unknown" is stored as lastReply and, since it starts with 5, as
        // lastRefusal; "250 OK" is stored only as lastReply.
        if (line.size() >= 3 && line.at(0) >= QLatin1Char('4') && line.at(0) <= QLatin1Char('5'))
            handle->lastRefusal = line;
        return size * count;
    }

    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded)
    {
        auto* handle = static_cast<Handle*>(self);
        // libcurl calls this again and again during the transfer. Taking the maximum keeps
        // uploaded from falling back to zero. A nonzero return makes libcurl stop with
        // CURLE_ABORTED_BY_CALLBACK, which _attempt reports as notSent.
        handle->uploaded = std::max(handle->uploaded, uploaded);
        // A message that has begun going out is finished: stopping half way could leave the
        // server holding a message the record of sent mail does not know about.
        return handle->uploaded == 0 && *handle->cancelled ? 1 : 0;
    }
};

// The curl handle itself is made only on the first attempt; pointing cancelled at _cancelled links
// the progress callback to cancel().
MailSender::MailSender(MailSettings settings) : _settings(std::move(settings)), _handle(std::make_unique<Handle>())
{
    initialiseCurlOnce();
    _handle->cancelled = &_cancelled;
}

MailSender::~MailSender() = default;

// Only sets the atomic flag. The progress callback reads it, and send reads it before retrying, so
// a cancel also prevents the second attempt.
void MailSender::cancel()
{
    _cancelled = true;
}

long MailSender::connectionCount() const
{
    return _handle->connections;
}

// The lambda owns copies of the settings and the message and builds its own MailSender on the pool
// thread, so its connection opens and closes within this one call. co_await resumes the coroutine
// when the future finishes.
QCoro::Task<MailSender::Outcome> MailSender::sendOnWorker(MailSettings settings, MailMessage message)
{
    QFuture<Outcome> work = QtConcurrent::run([settings = std::move(settings), message = std::move(message)] {
        MailSender sender(settings);
        return sender.send(message);
    });
    co_return co_await work;
}

MailSender::Outcome MailSender::send(const MailMessage& message)
{
    Outcome outcome;
    // Checked before connecting, so a bad donor address costs no server exchange and fails only
    // this message.
    if (!MailSettings::isPlainAddress(message.toAddress)) {
        outcome.kind = Kind::messageFailed;
        outcome.message = QStringLiteral("\"%1\" is not an e-mail address: correct the donor's e-mail address.")
                              .arg(message.toAddress);
        return outcome;
    }
    // Checked before connecting, so an unreadable file counts as this message's failure
    // (messageFailed) and the run goes on.
    if (!message.attachmentPath.isEmpty() && !QFileInfo(message.attachmentPath).isReadable()) {
        outcome.kind = Kind::messageFailed;
        outcome.message =
            QStringLiteral("The file %1 cannot be read: make the certificate again.").arg(message.attachmentPath);
        return outcome;
    }
    // The retry below needs all of these: a serverDown failure, no byte uploaded, an earlier
    // connection (before > 0), no new connection in this attempt, so the kept one was reused, and
    // no cancel. Example: before 1, connections still 1 and uploaded 0 give one retry with
    // CURLOPT_FRESH_CONNECT.
    const long before = _handle->connections;
    outcome = _attempt(message, false);
    // A connection kept open from the last message may have been closed by the server in the
    // meantime. Nothing of this message went out, so it is tried once on a new connection.
    if (!outcome.ok() && outcome.kind == Kind::serverDown && _handle->uploaded == 0 && before > 0 &&
        _handle->connections == before && !_cancelled)
        outcome = _attempt(message, true);
    return outcome;
}

// One transfer of one message on the sender's handle. freshConnection asks libcurl for a new
// connection instead of the kept one. Every list and MIME part lives only for this call.
MailSender::Outcome MailSender::_attempt(const MailMessage& message, bool freshConnection)
{
    Handle& h = *_handle;
    // The options in this block stay on the handle for every later attempt, so the settings are
    // applied once per sender; only the options after the block are set per message.
    if (!h.curl) {
        h.curl = curl_easy_init();
        if (!h.curl)
            return {Kind::serverDown, 0, {}, QStringLiteral("The mail library could not start.")};
        // Keeps libcurl from using signals for its timeouts, which matters when a sender runs on a
        // worker thread.
        curl_easy_setopt(h.curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h.curl, CURLOPT_ERRORBUFFER, h.error);
        curl_easy_setopt(h.curl, CURLOPT_HEADERFUNCTION, &Handle::onReply);
        curl_easy_setopt(h.curl, CURLOPT_HEADERDATA, &h);
        // libcurl calls the progress function only while NOPROGRESS is 0.
        curl_easy_setopt(h.curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h.curl, CURLOPT_XFERINFOFUNCTION, &Handle::onProgress);
        curl_easy_setopt(h.curl, CURLOPT_XFERINFODATA, &h);

        const bool tls = _settings.security == MailSettings::Security::tls;
        const QString host = _settings.host.contains(QLatin1Char(':'))
                                 ? QLatin1Char('[') + _settings.host + QLatin1Char(']')
                                 : _settings.host;
        const QByteArray url = (tls ? QByteArrayLiteral("smtps://") : QByteArrayLiteral("smtp://")) + host.toLatin1() +
                               ':' + QByteArray::number(_settings.port) + '/' + ehloName();
        curl_easy_setopt(h.curl, CURLOPT_URL, url.constData());
        // STARTTLS or TLS from the start, never a quiet fall back to plain text.
        curl_easy_setopt(h.curl, CURLOPT_USE_SSL,
                         _settings.security == MailSettings::Security::none ? long(CURLUSESSL_NONE)
                                                                            : long(CURLUSESSL_ALL));
        // Peer and host name checks stay on for both starttls and tls; with none no TLS is used at
        // all.
        curl_easy_setopt(h.curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h.curl, CURLOPT_SSL_VERIFYHOST, 2L);
        // With an empty caFile, libcurl uses its default CA bundle.
        if (!_settings.caFile.isEmpty())
            curl_easy_setopt(h.curl, CURLOPT_CAINFO, _settings.caFile.toLocal8Bit().constData());
        // Credentials are set only when a user is given; check() in the settings requires user and
        // password together.
        if (!_settings.user.isEmpty()) {
            curl_easy_setopt(h.curl, CURLOPT_USERNAME, _settings.user.toUtf8().constData());
            curl_easy_setopt(h.curl, CURLOPT_PASSWORD, _settings.password.toUtf8().constData());
        }
        // One timeout serves connecting, waiting for each server reply and a stalled transfer.
        // With LOW_SPEED_LIMIT 1, a transfer moving under 1 byte per second for timeout seconds
        // ends as CURLE_OPERATION_TIMEDOUT. Example: 60 allows 60 s for each.
        const long timeout = _settings.timeoutSeconds;
        curl_easy_setopt(h.curl, CURLOPT_CONNECTTIMEOUT, timeout);
        curl_easy_setopt(h.curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeout);
        curl_easy_setopt(h.curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h.curl, CURLOPT_LOW_SPEED_TIME, timeout);
        // Sends TCP keepalive probes on the connection that stays open between messages.
        curl_easy_setopt(h.curl, CURLOPT_TCP_KEEPALIVE, 1L);
    }

    SList recipients;
    // The single envelope recipient, in angle brackets as RCPT TO takes it.
    recipients.append('<' + message.toAddress.toUtf8() + '>');
    SList headers;
    // For SMTP with a MIME body, libcurl sends the CURLOPT_HTTPHEADER list as the mail's header
    // lines.
    for (const QByteArray& line : message.headers)
        headers.append(line);

    // libcurl builds the multipart body and its boundary: a quoted-printable UTF-8 text part and,
    // when a file is given, a base64 PDF part.
    Mime mime;
    mime.mime = curl_mime_init(h.curl);
    curl_mimepart* text = curl_mime_addpart(mime.mime);
    const QByteArray body = withCrLf(message.body);
    curl_mime_data(text, body.constData(), size_t(body.size()));
    curl_mime_type(text, "text/plain; charset=utf-8");
    curl_mime_encoder(text, "quoted-printable");
    SList attachmentHeaders;
    if (!message.attachmentPath.isEmpty()) {
        curl_mimepart* file = curl_mime_addpart(mime.mime);
        curl_mime_filedata(file, message.attachmentPath.toLocal8Bit().constData());
        curl_mime_filename(file, nullptr); // named by the header below, which encodes any name
        curl_mime_type(file, "application/pdf");
        curl_mime_encoder(file, "base64");
        attachmentHeaders.append("Content-Disposition: " + MailMessage::attachmentDisposition(message.attachmentName));
        // With take_ownership 0, the list stays with attachmentHeaders, which frees it when the
        // attempt ends.
        curl_mime_headers(file, attachmentHeaders.list, 0);
    }

    // The envelope sender given in MAIL FROM.
    const QByteArray from = '<' + message.fromAddress.toUtf8() + '>';
    curl_easy_setopt(h.curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(h.curl, CURLOPT_MAIL_RCPT, recipients.list);
    curl_easy_setopt(h.curl, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(h.curl, CURLOPT_MIMEPOST, mime.mime);
    // Set on every attempt, so a retry's request for a new connection does not carry over to the
    // next message.
    curl_easy_setopt(h.curl, CURLOPT_FRESH_CONNECT, freshConnection ? 1L : 0L);

    // Reset for each attempt, so no reply, refusal, progress or error text from an earlier message
    // is reported for this one.
    h.lastReply.clear();
    h.lastRefusal.clear();
    h.uploaded = 0;
    h.error[0] = '\0';
    const CURLcode code = curl_easy_perform(h.curl);
    // Nothing of this attempt may point at the lists freed when it ends.
    curl_easy_setopt(h.curl, CURLOPT_MAIL_RCPT, nullptr);
    curl_easy_setopt(h.curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h.curl, CURLOPT_MIMEPOST, nullptr);

    long connects = 0;
    // Counts only the connections this transfer opened: 0 when the kept connection was reused.
    curl_easy_getinfo(h.curl, CURLINFO_NUM_CONNECTS, &connects);
    h.connections += connects;

    Outcome outcome;
    curl_easy_getinfo(h.curl, CURLINFO_RESPONSE_CODE, &outcome.responseCode);
    outcome.reply = h.lastReply;
    if (code == CURLE_OK) {
        outcome.kind = Kind::sent;
        return outcome;
    }
    // After a refusal libcurl may close with QUIT: the refusal is the answer to show.
    if (!h.lastRefusal.isEmpty()) {
        outcome.reply = h.lastRefusal;
        outcome.responseCode = h.lastRefusal.left(3).toLong();
    }
    // Example: the reply "550 5.1.1 User unknown" gives " The server answered: 550 5.1.1 User
    // unknown", which is appended to the text for the user.
    const QString answer =
        outcome.reply.isEmpty() ? QString() : QStringLiteral(" The server answered: %1").arg(outcome.reply);
    const QString server = QStringLiteral("%1, port %2").arg(_settings.host).arg(_settings.port);
    // Errors with a known cause get their own Kind and text here; all other codes fall through to
    // the reply-code test below.
    switch (code) {
    case CURLE_ABORTED_BY_CALLBACK:
        outcome.kind = Kind::notSent;
        outcome.message = QStringLiteral("Cancelled before the message was sent.");
        return outcome;
    case CURLE_LOGIN_DENIED:
        outcome.kind = Kind::loginFailed;
        outcome.message = QStringLiteral("The mail server refused the user name or password: check \"user\" and "
                                         "\"password\" in the mail settings.") +
                          answer;
        return outcome;
    case CURLE_COULDNT_RESOLVE_HOST:
        outcome.kind = Kind::serverDown;
        outcome.message =
            QStringLiteral("The mail server %1 is not known: check \"host\" in the mail settings.").arg(_settings.host);
        return outcome;
    case CURLE_COULDNT_CONNECT:
        outcome.kind = Kind::serverDown;
        outcome.message =
            QStringLiteral("No connection to the mail server %1: check the host, the port and the network.")
                .arg(server);
        return outcome;
    case CURLE_OPERATION_TIMEDOUT:
        outcome.kind = Kind::serverDown;
        outcome.message =
            QStringLiteral(
                "The mail server %1 stopped answering: try again later; mail already sent is not sent again.")
                .arg(server) +
            answer;
        return outcome;
    case CURLE_USE_SSL_FAILED:
        outcome.kind = Kind::serverDown;
        outcome.message = QStringLiteral("The mail server %1 does not offer STARTTLS: the message was not sent in "
                                         "plain text. Ask for the server's secure port or use \"tls\".")
                              .arg(server);
        return outcome;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
        outcome.kind = Kind::serverDown;
        outcome.message = QStringLiteral("The secure connection to %1 failed (%2): check \"security\", the port and, "
                                         "for a private mail server, \"caFile\".")
                              .arg(server, QString::fromUtf8(h.error));
        return outcome;
    default:
        break;
    }
    // 421: the server is closing the connection and takes nothing more for now.
    if (outcome.responseCode >= 400 && outcome.responseCode != 421 && !outcome.reply.isEmpty()) {
        outcome.kind = Kind::messageFailed;
        outcome.message = QStringLiteral("The mail server refused the message.") + answer;
        return outcome;
    }
    // Every remaining case is serverDown. Its text uses libcurl's detailed error when the buffer
    // holds one, else the generic text for the code.
    outcome.kind = Kind::serverDown;
    outcome.message = QStringLiteral("The connection to the mail server %1 failed (%2): try again later; mail "
                                     "already sent is not sent again.")
                          .arg(server, QString::fromUtf8(h.error[0] ? h.error : curl_easy_strerror(code))) +
                      answer;
    return outcome;
}
