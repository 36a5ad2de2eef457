#pragma once

#include "form.h"

#include <QByteArray>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dms::http {

// One complete request, as the route code sees it: no Beast types leak past http_server.cpp.
struct Request {
    std::string method;
    std::string path;        // the target without its query
    std::string contentType; // the Content-Type header, as sent
    std::string ifNoneMatch; // the If-None-Match header, as sent (empty when none)
    QByteArray body;
    std::string peer; // remote address of the socket
};

struct Response {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::shared_ptr<const QByteArray> body;
    std::vector<std::pair<std::string, std::string>> headers;
    qint64 clientId = -1; // for the access log only
    // Kept until the reply has been sent or given up (a place among limited replies).
    std::shared_ptr<const void> hold;

    static Response text(int status, const QByteArray& text);
    static Response json(QByteArray json);
    static Response shared(int status, std::string contentType, std::shared_ptr<const QByteArray> body);
};

// The route code runs synchronously on a worker thread (never on an I/O thread), so it may
// hold a thread's database connection for its whole run.
using Handler = std::function<Response(const Request&)>;

// Judges an upload by the text fields that came before its file, on a worker thread, while the
// rest of the body has not been read: a reply refuses the upload, nothing lets it go on.
using UploadCheck = std::function<std::optional<Response>(const Request&, const FormFields&)>;

struct ServerOptions {
    std::string host = "127.0.0.1";
    unsigned short port = 8787;
    int ioThreads = 2;
    int workerThreads = 4;
    std::size_t maxConnections = 512;
    std::size_t maxConnectionsPerPeer = 128; // one remote address; an office behind one address needs room
    std::size_t headerLimit = 16 * 1024;
    std::size_t formBodyLimit = 64 * 1024;
    std::size_t uploadBodyLimit = 2 * 1024 * 1024 + 64 * 1024; // the file plus its form fields
    std::chrono::seconds requestDeadline{30};
    // A reply must make progress within this; it may take as long as its reader needs.
    std::chrono::seconds sendTimeout{30};
    std::chrono::seconds idleTimeout{60};
    std::string tlsCert;
    std::string tlsKey;
    std::string uploadPath; // the one path that takes the larger body
    // Form paths that take a batch of imported rows (a thousand donors is about 1.5 MB encoded).
    std::vector<std::string> bulkPaths;
    std::size_t bulkBodyLimit = 8 * 1024 * 1024;
    // The upload's fields are checked as soon as this one has arrived (or the file begins).
    std::string uploadCheckField;
    UploadCheck uploadCheck;
};

// Serves until SIGINT or SIGTERM; then stops accepting, finishes requests in flight, returns.
// `onListening` receives the bound address ("127.0.0.1:8787") once the socket listens.
void runServer(const ServerOptions& options, Handler handler,
               const std::function<void(const std::string&)>& onListening);

} // namespace dms::http
