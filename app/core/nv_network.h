#pragma once

#include "core/nv_utf8.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

class QNetworkAccessManager;

// Form fields in the order they are sent: (name, value).
using NVFields = QList<std::pair<QString, QString>>;

// A fetchData reply with a status other than 200. Carries the status, so that a screen can
// tell a refusal it expects (409, a duplicate) from any other, and the reply's text, where the
// service names its reason.
class NVNetworkException : public std::exception {
public:
    explicit NVNetworkException(int statusCode = 0, QString body = QString())
        : _statusCode(statusCode), _body(std::move(body))
    {
    }
    const char* what() const noexcept override { return "the backend replied with a status other than 200"; }
    int statusCode() const { return _statusCode; }
    const QString& body() const { return _body; }

private:
    int _statusCode;
    QString _body;
};

// An uploadFile reply with a status other than 200. Carries only the status, for the log.
class NVNetworkExceptionStreamedResponse : public std::exception {
public:
    explicit NVNetworkExceptionStreamedResponse(int statusCode = 0) : _statusCode(statusCode) {}
    const char* what() const noexcept override { return "the backend refused the upload with a status other than 200"; }
    int statusCode() const { return _statusCode; }

private:
    int _statusCode;
};

// The request never got an HTTP reply: no connection, name not resolved, connection reset.
class NVTransportException : public std::runtime_error {
public:
    NVTransportException(QNetworkReply::NetworkError error, const QString& message)
        : std::runtime_error(message.toStdString()), error(error)
    {
    }
    QNetworkReply::NetworkError error;
};

// What the user is told about a failed request: one text when it never got an HTTP reply,
// another for everything else (a refusal status, an undecodable reply). The cause itself is
// in the log (RequestLog). A refusal that names what the user can fix (400, 409, 422) or why
// their role may not (403) shows the service's own reason.
struct RequestFailure {
    static const QString transportText; // "Could not reach the server. ..."
    static const QString requestText;   // "The server could not complete the request. ..."
    static QString message(std::exception_ptr error);
    // The service's plain-text reason in a reply: one short sentence ending in a full stop.
    static std::optional<QString> reason(const QString& reply);
};

// The request address (base address + "/" + path) does not parse as an address.
class NVAddressFormatException : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The file to upload cannot be read; raised before anything is sent.
class NVFileException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A 200 reply as it arrived: the body's bytes and its Content-Type and ETag headers; or, to a
// request sent with If-None-Match, the service's word that the list is unchanged (412, no body).
struct NVReply {
    QByteArray body;
    QByteArray contentType;
    QByteArray etag;
    bool unchanged = false;
};

// The one road to the backend: form-encoded POSTs and the logo upload, each under one base
// address, over one HTTP connection manager of its own (the long lists over TransferThread's). Every request that fails
// leaves one line in the log with its endpoint and cause (RequestLog), then throws.
class NVNetwork : public QObject {
    Q_OBJECT
public:
    explicit NVNetwork(QString baseAddress, QObject* parent = nullptr);

    // POSTs `fields` as an HTML form to baseAddress + "/" + path and yields the reply body,
    // decoded by the charset of its Content-Type (Latin-1 when it names none we know).
    // Throws NVNetworkException (status not 200), NVTransportException, NVDecodeCharsetException,
    // NVAddressFormatException.
    QCoro::Task<QString> fetchData(QString path, NVFields fields);
    // fetchData without the decoding of the body, for a caller that decodes a long reply off
    // the window's thread (with decodeBody's rules); the transfer runs on TransferThread, so
    // that the reply's bytes never pass the window's thread. Throws as fetchData but never
    // NVDecodeCharsetException. With `ifNoneMatch` (an ETag of an earlier reply) the request
    // carries If-None-Match, and a 412 reply yields an NVReply marked unchanged.
    QCoro::Task<NVReply> fetchReply(QString path, NVFields fields, QByteArray ifNoneMatch = {});

    // Multipart upload to baseAddress + "/clients/upload_client_logo.php": one text part per
    // field, then the file as part "txtFile". Yields the body as UTF-8. Throws NVFileException
    // before sending, NVNetworkExceptionStreamedResponse (status not 200), NVTransportException,
    // NVDecodeCharsetException.
    QCoro::Task<QString> uploadFile(NVFields fields, QString filePath);

    const QString& baseAddress() const { return _baseAddress; }

    // HTML form encoding: UTF-8, percent escapes, "+" for a blank, "&" and "=" between.
    static QByteArray encodeForm(const NVFields& fields);
    // Decodes a body by the charset parameter of `contentType` (strict; Latin-1 fallback).
    static QString decodeBody(const QByteArray& body, const QByteArray& contentType);
    // Whether decodeBody reads a body of this Content-Type as UTF-8.
    static bool declaresUtf8(const QByteArray& contentType);

private:
    QUrl address(const QString& path) const;
    QCoro::Task<QString> upload(QString path, NVFields fields, QString filePath);

    QString _baseAddress;
    QNetworkAccessManager* _httpClient;
};
