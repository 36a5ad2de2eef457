// The only file that sees Boost.Beast: it compiles slowly, so keep route code out of it.
#include <utility>

#include "http_types.h"
#include "multipart_field_scanner.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <QDateTime>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>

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
               std::chrono::steady_clock::duration took, qint64 clientId)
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

// GCC 12 mishandles temporaries and by-value class parameters in coroutines: every
// coroutine here takes references to objects its caller keeps alive, and no co_await
// expression builds a temporary of class type.
template <class Stream>
asio::awaitable<bool> writeResponse(Shared& sh, Stream& stream, const Response& resp, bool keepAlive, bool headOnly,
                                    const std::string& method, const std::string& path,
                                    std::chrono::steady_clock::time_point started)
{
    static const QByteArray empty;
    const QByteArray& body = resp.body ? *resp.body : empty;
    const std::string head = headBlock(resp, keepAlive, static_cast<std::size_t>(body.size()));
    std::array<asio::const_buffer, 2> buffers{
        asio::buffer(head),
        headOnly ? asio::const_buffer() : asio::buffer(body.constData(), static_cast<std::size_t>(body.size()))};
    beast::get_lowest_layer(stream).expires_after(sh.options.requestDeadline);
    beast::error_code ec;
    co_await asio::async_write(stream, buffers, asio::redirect_error(asio::use_awaitable, ec));
    accessLog(sh, method, path, resp.status, std::chrono::steady_clock::now() - started, resp.clientId);
    co_return !ec;
}

template <class Stream>
asio::awaitable<void> refuse(Shared& sh, Stream& stream, int status, const char* text, const std::string& method,
                             const std::string& path, bool drainAfter, std::chrono::steady_clock::time_point started)
{
    const Response resp = Response::text(status, text);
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

template <class Stream>
asio::awaitable<void> serveConnection(std::shared_ptr<Shared> sh, Stream& stream, std::shared_ptr<Connection> conn,
                                      std::string peer)
{
    const ServerOptions& opt = sh->options;
    auto& lowest = beast::get_lowest_layer(stream);
    beast::flat_buffer buffer;
    asio::steady_timer deadline(lowest.get_executor());
    bool first = true;

    for (;;) {
        conn->busy = false;
        if (sh->stopping) {
            break;
        }
        // One deadline for the whole request, header and body; an idle keep-alive
        // connection gets the idle timeout instead of the first request's deadline.
        lowest.expires_never();
        armDeadline(deadline, conn, first ? opt.requestDeadline : std::min(opt.idleTimeout, opt.requestDeadline));
        const bool fresh = first;
        first = false;

        bhttp::request_parser<bhttp::string_body> parser;
        parser.header_limit(static_cast<std::uint32_t>(opt.headerLimit));
        // Beast compares Content-Length with this while reading the header: largest first.
        parser.body_limit(std::max(opt.uploadBodyLimit, opt.formBodyLimit));

        beast::error_code ec;
        co_await bhttp::async_read_header(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
        conn->busy = true;
        const auto started = std::chrono::steady_clock::now();
        const std::string dash = "-";

        if (ec) {
            // An idle keep-alive connection that times out is closed without a word; part of a
            // request, or a new connection that never sent one, is told.
            const bool begun = fresh || buffer.size() > 0 || parser.got_some();
            if (const auto refusal = readFailure(ec, conn->timedOut); refusal && (!conn->timedOut || begun)) {
                co_await refuse(*sh, stream, refusal->status, refusal->text, dash, dash, refusal->drain, started);
            }
            break;
        }

        auto& req = parser.get();
        const std::string method(req.method_string());
        std::string path(req.target());
        if (const auto q = path.find('?'); q != std::string::npos) {
            path.erase(q);
        }
        if (req.count(bhttp::field::content_length) && req.count(bhttp::field::transfer_encoding)) {
            co_await refuse(*sh, stream, 400, "Content-Length together with Transfer-Encoding.\n", method, path, true,
                            started);
            break;
        }
        // Beast takes a body without a final "chunked" for an empty one; its bytes would be
        // read as the next request.
        if (const int te = transferEncodingStatus(req); te == 400) {
            co_await refuse(*sh, stream, 400, "Transfer-Encoding must end with chunked.\n", method, path, true,
                            started);
            break;
        } else if (te == 501) {
            co_await refuse(*sh, stream, 501, "Only the chunked transfer coding is supported.\n", method, path, true,
                            started);
            break;
        }
        const bool upload = path == opt.uploadPath;
        const std::size_t limit = upload ? opt.uploadBodyLimit : opt.formBodyLimit;
        if (const auto length = parser.content_length(); length && *length > limit) {
            co_await refuse(*sh, stream, 413, "Request body too large.\n", method, path, true, started);
            break;
        }
        parser.body_limit(limit);

        auto request = std::make_shared<Request>();
        request->method = method;
        request->path = path;
        request->contentType = std::string(req[bhttp::field::content_type]);
        request->peer = peer;

        if (beast::iequals(req[bhttp::field::expect], "100-continue")) {
            static const char cont[] = "HTTP/1.1 100 Continue\r\n\r\n";
            co_await asio::async_write(stream, asio::buffer(cont, sizeof cont - 1),
                                       asio::redirect_error(asio::use_awaitable, ec));
            if (ec) {
                break;
            }
        }

        // An upload's fields are judged while its file is still on the way: a refused upload
        // is answered at once and its body never kept.
        std::optional<MultipartFieldScanner> scanner;
        if (upload && opt.uploadCheck && method == "POST") {
            const QByteArray boundary = multipartBoundary(QByteArray::fromStdString(request->contentType));
            if (!boundary.isEmpty()) {
                scanner.emplace(boundary);
            }
        }
        std::optional<Response> refusal;
        while (!parser.is_done() && !ec) {
            co_await bhttp::async_read_some(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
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
            const bool decide = stop != MultipartFieldScanner::Stop::needMore || parser.is_done() ||
                                static_cast<std::size_t>(seen.size()) > opt.formBodyLimit;
            if (!decide) {
                continue;
            }
            auto fields = std::make_shared<FormFields>(scanner->fields());
            scanner.reset();
            refusal = co_await asio::co_spawn(sh->workers, runUploadCheck(sh, request, fields), asio::use_awaitable);
            if (refusal) {
                break;
            }
            if (conn->timedOut) {
                ec = asio::error::operation_aborted; // the deadline passed while no read was pending
            }
        }
        if (refusal) {
            deadline.cancel();
            lowest.expires_after(opt.requestDeadline);
            co_await writeResponse(*sh, stream, *refusal, false, false, method, path, started);
            co_await shutdownStream(stream);
            req.body().clear();
            req.body().shrink_to_fit();
            co_await drain(stream);
            break;
        }
        if (ec) {
            if (const auto refusal = readFailure(ec, conn->timedOut)) {
                co_await refuse(*sh, stream, refusal->status, refusal->text, method, path, refusal->drain, started);
            }
            break;
        }
        deadline.cancel();

        request->body = QByteArray(req.body().data(), static_cast<qsizetype>(req.body().size()));
        req.body().clear();
        req.body().shrink_to_fit();
        const bool keepAlive = req.keep_alive();

        const Response resp = co_await asio::co_spawn(sh->workers, runHandler(sh, request), asio::use_awaitable);

        const bool again = keepAlive && !sh->stopping;
        const bool ok = co_await writeResponse(*sh, stream, resp, again, method == "HEAD", method, path, started);
        if (!ok || !again) {
            if (ok) {
                co_await shutdownStream(stream);
            }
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
