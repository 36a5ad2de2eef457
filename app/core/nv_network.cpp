/*
 * Sends form-encoded POSTs and multipart uploads to paths under one base address, turns their
 * replies into text, and maps failures to messages a person can read. fetchReply runs each request
 * on TransferThread and waits for it through the event loop. statusOf then sorts the outcome into
 * a reply, a not-modified reply, or an exception. fetchData adds the charset decoding that the
 * Content-Type selects. upload posts through this object's own access manager instead. fetchReply,
 * fetchData and uploadFile log each failure with its path through RequestLog, then rethrow it.
 */
#include "core/nv_network.h"

#include "core/request_log.h"
#include "core/transfer_thread.h"

#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QUrl>
#include <algorithm>
#include <memory>

const QString RequestFailure::transportText =
    QStringLiteral("Could not reach the server. Please check your connection and try again.");
const QString RequestFailure::requestText =
    QStringLiteral("The server could not complete the request. Please try again.");

// Rethrows the stored exception only to sort it by type; a null pointer, or any failure not
// matched below, ends in requestText.
QString RequestFailure::message(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const NVTransportException&) {
        return transportText;
    } catch (const NVNetworkException& refused) {
        const int status = refused.statusCode();
        // Only these refusals may carry a sentence meant for the user; any other status, or a body
        // that reason rejects, gets the generic text.
        if (status == 400 || status == 403 || status == 409 || status == 422) {
            if (const std::optional<QString> text = reason(refused.body()))
                return *text;
        }
    } catch (...) {
    }
    return requestText;
}

std::optional<QString> RequestFailure::reason(const QString& reply)
{
    // Example: "  The amount is too large.  " trims to a one-line sentence and is returned;
    // "DUPLICATE" has no blank and "{"error":1}" starts with a brace, so both give nothing.
    const QString text = reply.trimmed();
    constexpr qsizetype longest = 300;
    if (text.isEmpty() || text.size() > longest || text.contains(QLatin1Char('\n')) ||
        text == QLatin1String("SUCCESS") || text == QLatin1String("null"))
        return std::nullopt;
    // A sentence ("The e-mail address is not valid."): JSON, markup (a proxy's error page) or
    // a bare code word is no reason a person can act on.
    const QChar first = text.front();
    if (first == u'{' || first == u'[' || first == u'<' || first == u'"' || !text.contains(QLatin1Char(' ')) ||
        !text.endsWith(QLatin1Char('.')))
        return std::nullopt;
    return text;
}

namespace {

// deleteLater defers the deletion to the event loop; through ReplyPtr, upload releases its reply
// on every exit, a throw included.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

enum class Charset { utf8, latin1, ascii };

// Registered names and aliases of the three character sets we decode, compared in lower case:
// UTF-8 under its IANA name and alias (csUTF8) and the labels browsers accept for it (utf8...).
Charset charsetByName(const QByteArray& lowerName)
{
    static const char* const utf8Names[] = {"utf-8",         "utf8",          "csutf8",         "unicode-1-1-utf-8",
                                            "unicode11utf8", "unicode20utf8", "x-unicode20utf8"};
    static const char* const asciiNames[] = {
        "us-ascii", "ascii",  "ansi_x3.4-1968", "ansi_x3.4-1986", "iso_646.irv:1991", "iso646-us",
        "us",       "ibm367", "cp367",          "csascii",        "iso-ir-6"};
    // Names are compared exactly, so the caller must lower-case first; any name not listed, the
    // Latin-1 names included, falls to Latin-1.
    for (const char* n : utf8Names) {
        if (lowerName == n) {
            return Charset::utf8;
        }
    }
    for (const char* n : asciiNames) {
        if (lowerName == n) {
            return Charset::ascii;
        }
    }
    // The Latin-1 names, and every name of another kind, decode as Latin-1.
    return Charset::latin1;
}

// Skips the media type, takes the first parameter named charset in any case, and strips one pair
// of quotes: text/plain; Charset="UTF-8" gives utf8, and no charset parameter gives Latin-1.
Charset charsetOf(const QByteArray& contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray param = parts[i].trimmed();
        const qsizetype eq = param.indexOf('=');
        if (eq < 0 || param.left(eq).trimmed().toLower() != "charset") {
            continue;
        }
        QByteArray value = param.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
            value = value.mid(1, value.size() - 2);
        }
        return charsetByName(value.toLower());
    }
    return Charset::latin1;
}

QNetworkRequest baseRequest(const QUrl& url)
{
    QNetworkRequest request(url);
    // A redirect is a status other than 200 like any other: never follow it.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

// The HTTP status of a finished reply; throws NVTransportException when none arrived, or when a
// 200 reply broke off before its body was complete.
int statusOf(const TransferResult& reply)
{
    // A 404 that comes with a network error still returns 404 for the caller to report; only a
    // missing status or a 200 cut short counts as a transport failure.
    if (!reply.status.isValid() || (reply.status.toInt() == 200 && reply.error != QNetworkReply::NoError)) {
        throw NVTransportException(reply.error, reply.errorString);
    }
    return reply.status.toInt();
}

int statusOf(QNetworkReply* reply)
{
    return statusOf(TransferResult::of(reply, {}));
}

QByteArray quotedParameter(const QString& value)
{
    // As browsers write names in Content-Disposition: line breaks and quotes escaped.
    QByteArray bytes = value.toUtf8();
    // Line breaks and double quotes become percent escapes, so a value can neither close the
    // quoted string nor break the header line.
    bytes.replace("\r\n", "%0D%0A").replace('\r', "%0D").replace('\n', "%0A").replace('"', "%22");
    return '"' + bytes + '"';
}

} // namespace

NVNetwork::NVNetwork(QString baseAddress, QObject* parent)
    : QObject(parent), _baseAddress(std::move(baseAddress)), _httpClient(new QNetworkAccessManager(this))
{
}

QByteArray NVNetwork::encodeForm(const NVFields& fields)
{
    QByteArray body;
    // Pairs are joined in the order given: name "q" with value "a b~+" gives "q=a+b%7E%2B".
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty()) {
            body.append('&');
        }
        // Form encoding keeps '*' and escapes '~' (unlike plain URL encoding); blank is '+'.
        body.append(QUrl::toPercentEncoding(name, "*", "~").replace("%20", "+"));
        body.append('=');
        body.append(QUrl::toPercentEncoding(value, "*", "~").replace("%20", "+"));
    }
    return body;
}

QString NVNetwork::decodeBody(const QByteArray& body, const QByteArray& contentType)
{
    switch (charsetOf(contentType)) {
    case Charset::utf8:
        // UTF-8 is decoded strictly and fails as NVUtf8::decodeStrict fails, with no replacement
        // characters.
        return NVUtf8::decodeStrict(body);
    case Charset::ascii:
        // US-ASCII is checked byte by byte; once no byte is above 0x7F, Latin-1 decoding gives the
        // same characters.
        for (const char c : body) {
            if (static_cast<unsigned char>(c) > 0x7f) {
                throw NVDecodeCharsetException("the reply is not valid US-ASCII");
            }
        }
        return QString::fromLatin1(body);
    case Charset::latin1:
        break;
    }
    return QString::fromLatin1(body);
}

bool NVNetwork::declaresUtf8(const QByteArray& contentType)
{
    return charsetOf(contentType) == Charset::utf8;
}

QUrl NVNetwork::address(const QString& path) const
{
    // Base and path are joined with one slash and no normalising: an empty base gives "/path",
    // which is relative and throws.
    const QString text = _baseAddress + u'/' + path;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) {
        throw NVAddressFormatException("not a valid address: " + text.toStdString());
    }
    return url;
}

QCoro::Task<QString> NVNetwork::fetchData(QString path, NVFields fields)
{
    // Failures inside fetchReply are logged there, so only a decoding failure is logged here.
    const NVReply reply = co_await fetchReply(path, std::move(fields));
    try {
        co_return decodeBody(reply.body, reply.contentType);
    } catch (...) {
        RequestLog::requestFailed(path, RequestLog::causeOf(std::current_exception()));
        throw;
    }
}

QCoro::Task<NVReply> NVNetwork::fetchReply(QString path, NVFields fields, QByteArray ifNoneMatch)
{
    try {
        QNetworkRequest request = baseRequest(address(path));
        request.setRawHeader("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
        if (!ifNoneMatch.isEmpty())
            request.setRawHeader("If-None-Match", ifNoneMatch);
        const QFuture<TransferResult> transfer = TransferThread::post(std::move(request), encodeForm(fields));
        // Resumed from the event loop even when the transfer is over before this line (a short
        // 412 can be): a caller never sees its request end inside the call that started it.
        QFutureWatcher<TransferResult> watcher;
        watcher.setFuture(transfer);
        co_await qCoro(&watcher, &QFutureWatcherBase::finished);
        TransferResult reply = transfer.result();
        const int status = statusOf(reply);
        // 412, not 304: the calls are POSTs (RFC 9110 13.1.2).
        if (status == 412 && !ifNoneMatch.isEmpty()) {
            // The caller's own tag comes back with an empty body and the trailing flag set; a 412
            // without a tag falls through to the error below.
            co_return NVReply{{}, {}, ifNoneMatch, true};
        }
        if (status != 200) {
            // The reason is read for showing only: a body that does not decode gives none.
            QString reason;
            try {
                // Only the first 4096 bytes are decoded for the reason, and NVNetworkException
                // carries the status together with that text.
                reason = decodeBody(reply.body.left(4096), reply.contentType);
            } catch (const NVDecodeCharsetException&) {
            }
            throw NVNetworkException(status, reason);
        }
        co_return NVReply{std::move(reply.body), std::move(reply.contentType), std::move(reply.etag)};
    } catch (...) {
        RequestLog::requestFailed(path, RequestLog::causeOf(std::current_exception()));
        throw;
    }
}

QCoro::Task<QString> NVNetwork::uploadFile(NVFields fields, QString filePath)
{
    const QString path = QStringLiteral("clients/upload_client_logo.php");
    try {
        co_return co_await upload(path, std::move(fields), std::move(filePath));
    } catch (...) {
        RequestLog::requestFailed(path, RequestLog::causeOf(std::current_exception()));
        throw;
    }
}

QCoro::Task<QString> NVNetwork::upload(QString path, NVFields fields, QString filePath)
{
    // The address is checked before the file is opened, so a bad base address throws
    // NVAddressFormatException even for a readable file.
    const QUrl url = address(path);

    auto file = std::make_unique<QFile>(filePath);
    if (!QFileInfo(filePath).isFile() || !file->open(QIODevice::ReadOnly)) {
        throw NVFileException("cannot read " + filePath.toStdString() + ": " + file->errorString().toStdString());
    }

    auto multiPart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    // Two random 64-bit numbers in hex after "dms-" give a boundary that the contents of the parts
    // are unlikely to contain.
    const QByteArray boundary = "dms-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) +
                                QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    multiPart->setBoundary(boundary);
    for (const auto& [name, value] : fields) {
        QHttpPart part;
        part.setRawHeader("Content-Disposition", "form-data; name=" + quotedParameter(name));
        part.setBody(value.toUtf8());
        multiPart->append(part);
    }
    const qsizetype slash = filePath.lastIndexOf(u'/');
    // Only the last path component is sent as the file name, so "/home/u/logo.png" gives
    // "logo.png".
    const QString fileName = slash < 0 ? filePath : filePath.mid(slash + 1);
    QHttpPart filePart;
    filePart.setRawHeader("Content-Disposition", "form-data; name=\"txtFile\"; filename=" + quotedParameter(fileName));
    filePart.setRawHeader("Content-Type", "application/octet-stream");
    // The part reads the file while it is sent. The file then passes to multiPart, and multiPart
    // to the reply below, so all three go together when ReplyPtr deletes the reply.
    filePart.setBodyDevice(file.get());
    file.release()->setParent(multiPart.get());
    multiPart->append(filePart);

    QNetworkRequest request = baseRequest(url);
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    ReplyPtr reply(_httpClient->post(request, multiPart.get()));
    multiPart.release()->setParent(reply.get());
    co_await reply.get();
    // statusOf throws when there is no status or a 200 was cut short; any other status than 200
    // throws with the status alone, and the body is not read.
    if (const int status = statusOf(reply.get()); status != 200) {
        throw NVNetworkExceptionStreamedResponse(status);
    }
    // The reply is decoded as UTF-8 whatever its Content-Type says, unlike the replies that
    // fetchData decodes.
    co_return NVUtf8::decodeStrict(reply->readAll());
}
