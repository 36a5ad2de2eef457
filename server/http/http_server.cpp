// The only file that sees Boost.Beast: it compiles slowly, so keep route code out of it.
#include <utility>

#include "form.h"
#include "http_types.h"
#include "multipart_field_scanner.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <QDateTime>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <linux/sockios.h>
#include <sys/ioctl.h>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

namespace dms::http {

Response Response::text(int status, const QByteArray& text)
{
    return shared(status, "text/plain; charset=utf-8", std::make_shared<const QByteArray>(text));
}

Response Response::json(QByteArray json)
{
    return shared(200, "application/json; charset=utf-8", std::make_shared<const QByteArray>(std::move(json)));
}

Response Response::shared(int status, std::string contentType, std::shared_ptr<const QByteArray> body)
{
    Response r;
    r.status = status;
    r.contentType = std::move(contentType);
    r.body = std::move(body);
    return r;
}

namespace {

// What the stop signal needs to reach an idle keep-alive connection.
struct Connection {
    asio::any_io_executor executor;
    std::function<void()> cancel;
    bool busy = false;     // touched only on the connection's strand
    bool timedOut = false; // the request deadline cancelled the read; on the strand too
};

struct Shared {
    ServerOptions options;
    Handler handler;
    asio::io_context& ioc;
    asio::thread_pool workers;
    std::atomic<std::size_t> connections{0};
    std::atomic<std::size_t> refusing{0}; // connections being told "503" right now
    std::mutex peersMutex;
    std::unordered_map<std::string, std::size_t> peers; // open connections per remote address
    std::atomic<bool> stopping{false};
    std::mutex registryMutex;
    std::list<std::weak_ptr<Connection>> registry;
    std::mutex logMutex;

    Shared(const ServerOptions& o, Handler h, asio::io_context& io)
        : options(o), handler(std::move(h)), ioc(io), workers(std::max(1, o.workerThreads))
    {
    }
};

std::string printable(std::string_view s)
{
    std::string out;
    for (char c : s.substr(0, 200)) {
        out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    }
    return out;
}

void accessLog(Shared& sh, std::string_view method, std::string_view path, int status,
               std::chrono::steady_clock::duration took, qint64 clientId, std::string_view note = {})
{
    const double ms = std::chrono::duration<double, std::milli>(took).count();
    std::string line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
    line += ' ';
    line += printable(method);
    line += ' ';
    line += printable(path);
    char tail[96];
    if (clientId >= 0) {
        std::snprintf(tail, sizeof tail, " %d %.1fms client=%lld\n", status, ms, static_cast<long long>(clientId));
    } else {
        std::snprintf(tail, sizeof tail, " %d %.1fms -\n", status, ms);
    }
    line += tail;
    if (!note.empty()) {
        line.insert(line.size() - 1, " ");
        line.insert(line.size() - 1, note);
    }
    std::lock_guard lock(sh.logMutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string headBlock(const Response& r, bool keepAlive, std::size_t bodySize)
{
    std::string h = "HTTP/1.1 ";
    h += std::to_string(r.status);
    h += ' ';
    const auto reason = bhttp::obsolete_reason(static_cast<bhttp::status>(r.status));
    h.append(reason.data(), reason.size());
    h += "\r\nServer: dms-server\r\nContent-Type: ";
    h += r.contentType;
    h += "\r\nContent-Length: ";
    h += std::to_string(bodySize);
    h += "\r\n";
    for (const auto& [name, value] : r.headers) {
        h += name;
        h += ": ";
        h += value;
        h += "\r\n";
    }
    h += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    return h;
}

template <class Stream> asio::awaitable<void> shutdownStream(Stream& stream)
{
    beast::error_code ec;
    if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
        stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    } else {
        beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(2));
        co_await stream.async_shutdown(asio::redirect_error(asio::use_awaitable, ec));
    }
    co_return;
}

// After refusing a body the client may still be sending it; reading it briefly lets the
// client see the reply instead of a reset.
template <class Stream> asio::awaitable<void> drain(Stream& stream)
{
    auto& lowest = beast::get_lowest_layer(stream);
    lowest.expires_after(std::chrono::seconds(2));
    std::array<char, 16384> scratch;
    std::size_t total = 0;
    beast::error_code ec;
    while (total < 8 * 1024 * 1024) {
        const std::size_t n =
            co_await stream.async_read_some(asio::buffer(scratch), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            break;
        }
        total += n;
    }
}

// The request deadline is a timer of its own rather than the stream's expiry: an expired
// stream closes its socket, and then the 408 reply could no longer be written.
void armDeadline(asio::steady_timer& timer, const std::shared_ptr<Connection>& conn,
                 std::chrono::steady_clock::duration after)
{
    conn->timedOut = false;
    timer.expires_after(after);
    timer.async_wait([conn](const beast::error_code& ec) {
        if (!ec && conn->cancel) {
            conn->timedOut = true;
            conn->cancel();
        }
    });
}

// What the send watch sees of one reply going out.
struct SendWatch {
    bool active = true;
    bool stalled = false;
    std::size_t sent = 0;     // bytes handed to the socket so far
    std::size_t lastSent = 0; // at the previous look
    int lastQueued = -1;      // bytes the socket still held then
};

// Lets a reply go when neither the reply nor the socket's queue moved for a whole send timeout.
// The kernel takes new bytes only after a good part of its (megabytes large) buffer drained, so
// a slow reader that keeps reading may leave much longer gaps between two writes.
template <class Stream>
void watchSend(asio::steady_timer& timer, Stream& stream, const std::shared_ptr<SendWatch>& watch,
               std::chrono::steady_clock::duration every)
{
    timer.expires_after(every);
    timer.async_wait([&timer, &stream, watch, every](const beast::error_code& ec) {
        if (ec || !watch->active) {
            return;
        }
        auto& socket = beast::get_lowest_layer(stream).socket();
        int queued = -1;
        if (::ioctl(socket.native_handle(), SIOCOUTQ, &queued) != 0) {
            queued = -1;
        }
        const bool moved = watch->sent != watch->lastSent || (queued >= 0 && queued < watch->lastQueued);
        watch->lastSent = watch->sent;
        watch->lastQueued = queued;
        if (!moved) {
            watch->stalled = true;
            beast::error_code ignored;
            socket.cancel(ignored);
            return;
        }
        watchSend(timer, stream, watch, every);
    });
}

// GCC 12 mishandles temporaries and by-value class parameters in coroutines: every
// coroutine here takes references to objects its caller keeps alive, and no co_await
// expression builds a temporary of class type.
//
// A reply may take as long as its reader needs; it is given up only when it makes no progress
// for the send timeout (as nginx's send_timeout). One that could not be sent in full is logged
// as such.
template <class Stream>
asio::awaitable<bool> writeResponse(Shared& sh, Stream& stream, const Response& resp, bool keepAlive, bool headOnly,
                                    const std::string& method, const std::string& path,
                                    std::chrono::steady_clock::time_point started)
{
    constexpr std::size_t piece = 64 * 1024;
    static const QByteArray empty;
    const QByteArray& body = resp.body ? *resp.body : empty;
    const std::string head = headBlock(resp, keepAlive, static_cast<std::size_t>(body.size()));
    const std::size_t total = headOnly ? 0 : static_cast<std::size_t>(body.size());
    auto watch = std::make_shared<SendWatch>();
    asio::steady_timer timer(beast::get_lowest_layer(stream).get_executor());
    watchSend(timer, stream, watch, sh.options.sendTimeout);
    beast::error_code ec;
    bool headSent = false;
    while (!ec && (!headSent || watch->sent < total)) {
        const std::size_t n = std::min(piece, total - watch->sent);
        std::array<asio::const_buffer, 2> buffers{headSent ? asio::const_buffer() : asio::buffer(head),
                                                  asio::buffer(body.constData() + watch->sent, n)};
        co_await asio::async_write(stream, buffers, asio::redirect_error(asio::use_awaitable, ec));
        if (!ec) {
            headSent = true;
            watch->sent += n;
        }
    }
    watch->active = false;
    timer.cancel();
    std::string note;
    if (ec) {
        note = "cut off: " + std::to_string(watch->sent) + " of " + std::to_string(total) + " body bytes sent (" +
               (watch->stalled || ec == beast::error::timeout ? std::string("no progress") : ec.message()) + ")";
    }
    accessLog(sh, method, path, resp.status, std::chrono::steady_clock::now() - started, resp.clientId, note);
    co_return !ec;
}

template <class Stream>
asio::awaitable<void> refuse(Shared& sh, Stream& stream, const Response& resp, const std::string& method,
                             const std::string& path, bool drainAfter, std::chrono::steady_clock::time_point started)
{
    co_await writeResponse(sh, stream, resp, false, false, method, path, started);
    co_await shutdownStream(stream);
    if (drainAfter) {
        co_await drain(stream);
    }
}

asio::awaitable<Response> runHandler(std::shared_ptr<Shared> sh, std::shared_ptr<Request> request)
{
    try {
        co_return sh->handler(*request);
    } catch (const std::exception& e) {
        std::lock_guard lock(sh->logMutex);
        std::fprintf(stderr, "internal error: %s\n", e.what());
    } catch (...) {
    }
    co_return Response::text(500, "Internal error.\n");
}

asio::awaitable<std::optional<Response>> runUploadCheck(std::shared_ptr<Shared> sh, std::shared_ptr<Request> request,
                                                        std::shared_ptr<FormFields> fields)
{
    try {
        co_return sh->options.uploadCheck(*request, *fields);
    } catch (const std::exception& e) {
        std::lock_guard lock(sh->logMutex);
        std::fprintf(stderr, "internal error: %s\n", e.what());
    } catch (...) {
    }
    co_return Response::text(500, "Internal error.\n");
}

// RFC 9112 6.3: a request whose last transfer coding is not chunked has no reliable length.
// Only "chunked" alone is understood; 0 when the header is absent.
int transferEncodingStatus(const bhttp::request<bhttp::string_body>& req)
{
    std::vector<std::string> codings;
    const auto [from, to] = req.equal_range(bhttp::field::transfer_encoding);
    for (auto field = from; field != to; ++field) {
        for (const auto& coding : bhttp::token_list(field->value())) {
            codings.emplace_back(coding);
        }
    }
    if (req.count(bhttp::field::transfer_encoding) == 0) {
        return 0;
    }
    if (codings.empty() || !beast::iequals(codings.back(), "chunked")) {
        return 400;
    }
    return codings.size() == 1 ? 0 : 501;
}

// A connection over a cap hears 503 instead of a silent close, unless too many are being told so.
struct Refusal {
    int status;
    const char* text;
    bool drain; // read what the peer still sends before closing, so it sees the answer
};

// The answer to a request whose header or body could not be read; none when the peer went away.
std::optional<Refusal> readFailure(const beast::error_code& ec, bool timedOut)
{
    if (timedOut)
        return Refusal{408, "Request took too long.\n", false};
    if (ec == bhttp::error::end_of_stream || ec == asio::error::operation_aborted || ec == asio::error::eof ||
        ec == asio::error::connection_reset || ec == asio::ssl::error::stream_truncated)
        return std::nullopt;
    if (ec == bhttp::error::header_limit)
        return Refusal{431, "Request header too large.\n", false};
    if (ec == bhttp::error::body_limit)
        return Refusal{413, "Request body too large.\n", true};
    return Refusal{400, "Malformed request.\n", false};
}

// A connection that ended on an exception is logged, never silently dropped.
void connectionFailed(Shared& sh, std::string_view peer, const char* what)
{
    std::lock_guard lock(sh.logMutex);
    std::fprintf(stderr, "connection from %s ended: %s\n", printable(peer).c_str(), printable(what).c_str());
}

template <class Stream> asio::awaitable<void> refuseBusy(Shared& sh, Stream& stream)
{
    const auto started = std::chrono::steady_clock::now();
    Response resp = Response::text(503, "Too many connections; try again shortly.\n");
    resp.headers.emplace_back("Retry-After", "5");
    const std::string dash = "-";
    beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(5));
    co_await writeResponse(sh, stream, resp, false, false, dash, dash, started);
    co_await shutdownStream(stream);
    co_await drain(stream);
}

// One request on its way through a connection: read head -> check framing -> read body ->
// dispatch. Each step answers a refusal itself and says whether the connection goes on.
struct Turn {
    bhttp::request_parser<bhttp::string_body> parser;
    std::chrono::steady_clock::time_point started;
    std::string method = "-";
    std::string path = "-";
    bool upload = false;
    std::shared_ptr<Request> request;
};

// The path of an origin-form or absolute-form (RFC 9112 3.2.2) target, without its query.
std::string targetPath(std::string_view target)
{
    if (const auto scheme = target.find("://");
        scheme != std::string_view::npos && !target.empty() && target.front() != '/') {
        const auto slash = target.find('/', scheme + 3);
        target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    }
    return std::string(target.substr(0, target.find('?')));
}

template <class Stream>
asio::awaitable<bool> readHead(Shared& sh, Stream& stream, Connection& conn, beast::flat_buffer& buffer,
                               asio::steady_timer& deadline, const std::shared_ptr<Connection>& connPtr, bool fresh,
                               Turn& turn)
{
    const ServerOptions& opt = sh.options;
    auto& lowest = beast::get_lowest_layer(stream);
    // One deadline for the whole request, header and body; an idle keep-alive connection gets
    // the idle timeout instead of the first request's deadline.
    lowest.expires_never();
    armDeadline(deadline, connPtr, fresh ? opt.requestDeadline : std::min(opt.idleTimeout, opt.requestDeadline));
    turn.parser.header_limit(static_cast<std::uint32_t>(opt.headerLimit));
    // Beast compares Content-Length with this while reading the header: largest first.
    turn.parser.body_limit(std::max({opt.uploadBodyLimit, opt.formBodyLimit, opt.bulkBodyLimit}));

    beast::error_code ec;
    co_await bhttp::async_read_header(stream, buffer, turn.parser, asio::redirect_error(asio::use_awaitable, ec));
    conn.busy = true;
    turn.started = std::chrono::steady_clock::now();
    if (ec) {
        // An idle keep-alive connection that times out is closed without a word; part of a
        // request, or a new connection that never sent one, is told.
        const bool begun = fresh || buffer.size() > 0 || turn.parser.got_some();
        if (const auto refusal = readFailure(ec, conn.timedOut); refusal && (!conn.timedOut || begun)) {
            const Response resp = Response::text(refusal->status, refusal->text);
            co_await refuse(sh, stream, resp, turn.method, turn.path, refusal->drain, turn.started);
        }
        co_return false;
    }
    const auto& req = turn.parser.get();
    turn.method = std::string(req.method_string());
    turn.path = targetPath(std::string_view(req.target().data(), req.target().size()));
    co_return true;
}

// Everything that can be judged from the header alone is judged before a byte of the body is
// read: a refused request never fills memory.
template <class Stream> asio::awaitable<bool> checkFraming(Shared& sh, Stream& stream, Turn& turn)
{
    const ServerOptions& opt = sh.options;
    auto& req = turn.parser.get();
    std::optional<Response> refusal;
    const auto refuseWith = [&refusal](int status, const char* text) { refusal = Response::text(status, text); };
    const int te = transferEncodingStatus(req);
    const std::size_t hosts = req.count(bhttp::field::host);
    if (req.count(bhttp::field::content_length) && req.count(bhttp::field::transfer_encoding)) {
        refuseWith(400, "Content-Length together with Transfer-Encoding.\n");
    } else if (te == 400) {
        // Beast takes a body without a final "chunked" for an empty one; its bytes would be
        // read as the next request.
        refuseWith(400, "Transfer-Encoding must end with chunked.\n");
    } else if (te == 501) {
        refuseWith(501, "Only the chunked transfer coding is supported.\n");
    } else if (hosts > 1 || (hosts == 0 && req.version() >= 11)) {
        // RFC 9112 3.2: exactly one Host line in HTTP/1.1.
        refuseWith(400, "Send exactly one Host header.\n");
    }
    turn.upload = turn.path == opt.uploadPath;
    const bool bulk = std::find(opt.bulkPaths.begin(), opt.bulkPaths.end(), turn.path) != opt.bulkPaths.end();
    const std::size_t limit = turn.upload ? opt.uploadBodyLimit : bulk ? opt.bulkBodyLimit : opt.formBodyLimit;
    const std::string contentType(req[bhttp::field::content_type]);
    if (!refusal && turn.upload && turn.method != "POST") {
        refuseWith(405, "Use POST.\n");
        refusal->headers.emplace_back("Allow", "POST");
    } else if (!refusal && turn.upload && multipartBoundary(QByteArray::fromStdString(contentType)).isEmpty()) {
        refuseWith(415, "Send multipart/form-data.\n");
    } else if (const auto length = turn.parser.content_length(); !refusal && length && *length > limit) {
        refuseWith(413, "Request body too large.\n");
    }
    if (refusal) {
        co_await refuse(sh, stream, *refusal, turn.method, turn.path, true, turn.started);
        co_return false;
    }
    turn.parser.body_limit(limit);

    turn.request = std::make_shared<Request>();
    turn.request->method = turn.method;
    turn.request->path = turn.path;
    turn.request->contentType = contentType;
    turn.request->ifNoneMatch = std::string(req[bhttp::field::if_none_match]);
    if (beast::iequals(req[bhttp::field::expect], "100-continue")) {
        static const char cont[] = "HTTP/1.1 100 Continue\r\n\r\n";
        beast::error_code ec;
        co_await asio::async_write(stream, asio::buffer(cont, sizeof cont - 1),
                                   asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            co_return false;
        }
    }
    co_return true;
}

template <class Stream>
asio::awaitable<bool> readBody(const std::shared_ptr<Shared>& sh, Stream& stream, Connection& conn,
                               beast::flat_buffer& buffer, asio::steady_timer& deadline, Turn& turn)
{
    const ServerOptions& opt = sh->options;
    auto& req = turn.parser.get();
    // An upload's fields are judged while its file is still on the way: a refused upload
    // is answered at once and its body never kept.
    std::optional<MultipartFieldScanner> scanner;
    if (turn.upload && opt.uploadCheck) {
        scanner.emplace(multipartBoundary(QByteArray::fromStdString(turn.request->contentType)));
    }
    beast::error_code ec;
    std::optional<Response> refusal;
    while (!turn.parser.is_done() && !ec) {
        co_await bhttp::async_read_some(stream, buffer, turn.parser, asio::redirect_error(asio::use_awaitable, ec));
        if (ec || !scanner) {
            continue;
        }
        const std::string& body = req.body();
        const QByteArrayView seen(body.data(), static_cast<qsizetype>(body.size()));
        MultipartFieldScanner::Stop stop;
        do {
            stop = scanner->next(seen);
        } while (stop == MultipartFieldScanner::Stop::field &&
                 !scanner->fields().contains(QString::fromStdString(opt.uploadCheckField)));
        // Decide once the field is there, the file begins, or too much came without it.
        const bool decide = stop != MultipartFieldScanner::Stop::needMore || turn.parser.is_done() ||
                            static_cast<std::size_t>(seen.size()) > opt.formBodyLimit;
        if (!decide) {
            continue;
        }
        auto fields = std::make_shared<FormFields>(scanner->fields());
        scanner.reset();
        refusal = co_await asio::co_spawn(sh->workers, runUploadCheck(sh, turn.request, fields), asio::use_awaitable);
        if (refusal) {
            break;
        }
        if (conn.timedOut) {
            ec = asio::error::operation_aborted; // the deadline passed while no read was pending
        }
    }
    if (refusal) {
        deadline.cancel();
        co_await writeResponse(*sh, stream, *refusal, false, false, turn.method, turn.path, turn.started);
        co_await shutdownStream(stream);
        req.body().clear();
        req.body().shrink_to_fit();
        co_await drain(stream);
        co_return false;
    }
    if (ec) {
        if (const auto failure = readFailure(ec, conn.timedOut)) {
            const Response resp = Response::text(failure->status, failure->text);
            co_await refuse(*sh, stream, resp, turn.method, turn.path, failure->drain, turn.started);
        }
        co_return false;
    }
    deadline.cancel();
    turn.request->body = QByteArray(req.body().data(), static_cast<qsizetype>(req.body().size()));
    req.body().clear();
    req.body().shrink_to_fit();
    co_return true;
}

template <class Stream> asio::awaitable<bool> dispatch(const std::shared_ptr<Shared>& sh, Stream& stream, Turn& turn)
{
    const bool keepAlive = turn.parser.get().keep_alive();
    const Response resp = co_await asio::co_spawn(sh->workers, runHandler(sh, turn.request), asio::use_awaitable);
    const bool again = keepAlive && !sh->stopping;
    const bool ok =
        co_await writeResponse(*sh, stream, resp, again, turn.method == "HEAD", turn.method, turn.path, turn.started);
    if (ok && !again) {
        co_await shutdownStream(stream);
    }
    co_return ok&& again;
}

template <class Stream>
asio::awaitable<void> serveConnection(std::shared_ptr<Shared> sh, Stream& stream, std::shared_ptr<Connection> conn,
                                      std::string peer)
{
    beast::flat_buffer buffer;
    asio::steady_timer deadline(beast::get_lowest_layer(stream).get_executor());
    bool fresh = true;
    for (;;) {
        conn->busy = false;
        if (sh->stopping) {
            break;
        }
        Turn turn;
        bool goOn = co_await readHead(*sh, stream, *conn, buffer, deadline, conn, fresh, turn);
        fresh = false;
        if (goOn) {
            goOn = co_await checkFraming(*sh, stream, turn);
        }
        if (goOn) {
            turn.request->peer = peer;
            goOn = co_await readBody(sh, stream, *conn, buffer, deadline, turn);
        }
        if (goOn) {
            goOn = co_await dispatch(sh, stream, turn);
        }
        if (!goOn) {
            break;
        }
    }
    deadline.cancel();
}

// Counts a new connection from `peer` unless the service or that peer is at its cap.
bool admit(Shared& sh, const std::string& peer)
{
    std::lock_guard lock(sh.peersMutex);
    if (sh.connections.load() >= sh.options.maxConnections) {
        return false;
    }
    auto& count = sh.peers[peer];
    if (count >= sh.options.maxConnectionsPerPeer) {
        return false;
    }
    ++count;
    sh.connections.fetch_add(1);
    return true;
}

void connectionEnded(const std::shared_ptr<Shared>& sh, const std::string& peer)
{
    std::size_t before = 0;
    {
        std::lock_guard lock(sh->peersMutex);
        if (const auto it = sh->peers.find(peer); it != sh->peers.end() && --it->second == 0) {
            sh->peers.erase(it);
        }
        before = sh->connections.fetch_sub(1);
    }
    if (before == 1 && sh->stopping) {
        sh->ioc.stop();
    }
}

std::shared_ptr<Connection> registerConnection(Shared& sh, asio::any_io_executor ex, std::function<void()> cancel)
{
    auto conn = std::make_shared<Connection>();
    conn->executor = std::move(ex);
    conn->cancel = std::move(cancel);
    std::lock_guard lock(sh.registryMutex);
    for (auto it = sh.registry.begin(); it != sh.registry.end();) {
        it = it->expired() ? sh.registry.erase(it) : std::next(it);
    }
    sh.registry.push_back(conn);
    return conn;
}

asio::awaitable<void> plainSession(std::shared_ptr<Shared> sh, tcp::socket socket, std::string peer)
{
    beast::tcp_stream stream(std::move(socket));
    auto conn = registerConnection(*sh, stream.get_executor(), [&stream] { stream.cancel(); });
    try {
        co_await serveConnection(sh, stream, conn, peer);
    } catch (const std::exception& e) {
        connectionFailed(*sh, peer, e.what());
    }
    conn->cancel = nullptr;
    connectionEnded(sh, peer);
}

asio::awaitable<void> tlsSession(std::shared_ptr<Shared> sh, tcp::socket socket, asio::ssl::context& ctx,
                                 std::string peer)
{
    beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(socket)), ctx);
    auto conn = registerConnection(*sh, beast::get_lowest_layer(stream).get_executor(),
                                   [&stream] { beast::get_lowest_layer(stream).cancel(); });
    try {
        beast::error_code ec;
        beast::get_lowest_layer(stream).expires_after(sh->options.requestDeadline);
        co_await stream.async_handshake(asio::ssl::stream_base::server, asio::redirect_error(asio::use_awaitable, ec));
        if (!ec) {
            co_await serveConnection(sh, stream, conn, peer);
        }
    } catch (const std::exception& e) {
        connectionFailed(*sh, peer, e.what());
    }
    conn->cancel = nullptr;
    connectionEnded(sh, peer);
}

asio::awaitable<void> busySession(std::shared_ptr<Shared> sh, tcp::socket socket, asio::ssl::context* tls)
{
    try {
        if (tls) {
            beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(socket)), *tls);
            beast::error_code ec;
            beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(5));
            co_await stream.async_handshake(asio::ssl::stream_base::server,
                                            asio::redirect_error(asio::use_awaitable, ec));
            if (!ec) {
                co_await refuseBusy(*sh, stream);
            }
        } else {
            beast::tcp_stream stream(std::move(socket));
            co_await refuseBusy(*sh, stream);
        }
    } catch (const std::exception& e) {
        connectionFailed(*sh, "-", e.what());
    }
    sh->refusing.fetch_sub(1);
}

asio::awaitable<void> acceptLoop(std::shared_ptr<Shared> sh, tcp::acceptor& acceptor, asio::ssl::context* tls)
{
    // Telling a flood "503" must not cost more than serving it would.
    const std::size_t maxRefusing = std::max<std::size_t>(8, sh->options.maxConnections / 8);
    for (;;) {
        beast::error_code ec;
        tcp::socket socket =
            co_await acceptor.async_accept(asio::make_strand(sh->ioc), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            if (sh->stopping || ec == asio::error::operation_aborted) {
                co_return;
            }
            // Out of descriptors or similar: wait a little instead of spinning.
            asio::steady_timer pause(acceptor.get_executor(), std::chrono::milliseconds(50));
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            continue;
        }
        const auto remote = socket.remote_endpoint(ec);
        std::string peer = ec ? std::string("?") : remote.address().to_string();
        socket.set_option(tcp::no_delay(true), ec);
        auto ex = socket.get_executor();
        if (!admit(*sh, peer)) {
            if (sh->refusing.fetch_add(1) < maxRefusing) {
                asio::co_spawn(ex, busySession(sh, std::move(socket), tls), asio::detached);
            } else {
                sh->refusing.fetch_sub(1);
                socket.close(ec);
            }
            continue;
        }
        if (tls) {
            asio::co_spawn(ex, tlsSession(sh, std::move(socket), *tls, std::move(peer)), asio::detached);
        } else {
            asio::co_spawn(ex, plainSession(sh, std::move(socket), std::move(peer)), asio::detached);
        }
    }
}

} // namespace

void runServer(const ServerOptions& options, Handler handler,
               const std::function<void(const std::string&)>& onListening)
{
    asio::io_context ioc(std::max(1, options.ioThreads));
    auto sh = std::make_shared<Shared>(options, std::move(handler), ioc);

    std::unique_ptr<asio::ssl::context> tls;
    if (!options.tlsCert.empty()) {
        tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
        tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                         asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1 |
                         asio::ssl::context::single_dh_use);
        tls->use_certificate_chain_file(options.tlsCert);
        tls->use_private_key_file(options.tlsKey, asio::ssl::context::pem);
    }

    const tcp::endpoint endpoint(asio::ip::make_address(options.host), options.port);
    tcp::acceptor acceptor(ioc);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);
    const auto bound = acceptor.local_endpoint();
    onListening(bound.address().to_string() + ":" + std::to_string(bound.port()));

    asio::signal_set signals(ioc, SIGINT, SIGTERM);
    asio::steady_timer hardStop(ioc);
    signals.async_wait([&](const beast::error_code& ec, int) {
        if (ec) {
            return;
        }
        sh->stopping = true;
        beast::error_code ignored;
        acceptor.close(ignored);
        {
            std::lock_guard lock(sh->registryMutex);
            for (auto& weak : sh->registry) {
                if (auto conn = weak.lock()) {
                    asio::post(conn->executor, [conn] {
                        if (!conn->busy && conn->cancel) {
                            conn->cancel();
                        }
                    });
                }
            }
        }
        if (sh->connections.load() == 0) {
            ioc.stop();
        }
        // Requests in flight get this long to finish.
        hardStop.expires_after(std::chrono::seconds(30));
        hardStop.async_wait([&](const beast::error_code& e) {
            if (!e) {
                ioc.stop();
            }
        });
    });

    asio::co_spawn(ioc, acceptLoop(sh, acceptor, tls.get()), asio::detached);

    std::vector<std::thread> threads;
    for (int i = 1; i < options.ioThreads; ++i) {
        threads.emplace_back([&ioc] { ioc.run(); });
    }
    ioc.run();
    for (auto& t : threads) {
        t.join();
    }
    sh->workers.join();
}

} // namespace dms::http
