// What the service spends on a request it refuses, and what it owes a request it serves: refusals
// judged from the header before any body is read, one shared full donor list with few replies of
// it at once, long replies to slow readers sent in full, the HTTP framing rules, and a full disk.
#include "server_fixture.h"

#include "kv_donor.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace servertest;

namespace {

// Given to seed-demo on stdin and then used to sign in as the seeded demo client.
const QString demoPassword = QStringLiteral("demo-secret");
constexpr int demoDonors = 10000; // a full list of about 7 MB: more than loopback buffers hold

// A plain socket whose receive buffer is kept small, so that what the test does not read stays
// with the server.
class RawConnection {
public:
    // SO_RCVBUF is set before connect, because TCP settles the receive window while the connection
    // is being set up. If connect fails, `_fd` becomes -1 and isOpen() reports it.
    explicit RawConnection(int port)
    {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 4096;
        ::setsockopt(_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<quint16>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(_fd);
            _fd = -1;
        }
    }
    ~RawConnection() { close(); }
    bool isOpen() const { return _fd >= 0; }
    void close()
    {
        if (_fd >= 0) {
            ::close(_fd);
            _fd = -1;
        }
    }
    // A partial send counts as a failure; MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
    bool send(const QByteArray& bytes)
    {
        return ::send(_fd, bytes.constData(), bytes.size(), MSG_NOSIGNAL) == bytes.size();
    }
    // Up to `max` bytes that arrive within `timeoutMs`; empty on timeout, and `peerClosed` set at the end.
    QByteArray read(int timeoutMs, int max = 65536)
    {
        pollfd p{_fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) {
            return {};
        }
        QByteArray bytes(max, Qt::Uninitialized);
        const ssize_t n = ::recv(_fd, bytes.data(), static_cast<size_t>(max), 0);
        // recv returns 0 on an orderly close and below 0 on an error; both are treated as the end
        // of the stream.
        if (n <= 0) {
            peerClosed = true;
            return {};
        }
        bytes.truncate(n);
        return bytes;
    }
    // Everything until the peer closes, or `timeoutMs` passes without a byte.
    QByteArray readToEnd(int timeoutMs)
    {
        QByteArray all;
        // The loop ends when the peer closes, or when a read times out while the peer is still
        // open.
        while (!peerClosed) {
            const QByteArray bytes = read(timeoutMs);
            if (bytes.isEmpty() && !peerClosed) {
                break;
            }
            all += bytes;
        }
        return all;
    }
    // Set once the stream has ended and never cleared, so readers can tell a closed peer from a
    // silent one.
    bool peerClosed = false;

private:
    int _fd = -1;
};

// Percent-encodes each name and value and joins them with "&".
QByteArray formBody(const Fields& fields)
{
    QByteArray body;
    for (const auto& [name, value] : fields) {
        body += (body.isEmpty() ? "" : "&") + QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

// `target` may be a path or an absolute URL, since the framing tests send both.
QByteArray postRequest(const QByteArray& target, const Fields& fields)
{
    const QByteArray body = formBody(fields);
    return "POST " + target +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

int statusOf(const QByteArray& reply)
{
    return reply.startsWith("HTTP/1.1 ") ? reply.mid(9, 3).toInt() : 0;
}

QByteArray headOf(const QByteArray& reply)
{
    // Keeps the header lines up to and including the CRLF of the last one, without the blank line.
    // So the body is reply.size() - head.size() - 2. If there is no blank line, indexOf gives -1
    // and only the first byte is kept.
    return reply.left(reply.indexOf("\r\n\r\n") + 2);
}

qint64 contentLength(const QByteArray& head)
{
    for (const QByteArray& line : head.split('\n')) {
        if (line.toLower().startsWith("content-length:")) {
            // 15 is the length of "content-length:"; trimmed() drops the "\r" that splitting on
            // "\n" leaves. Returns -1 if there is no such line.
            return line.mid(15).trimmed().toLongLong();
        }
    }
    return -1;
}

} // namespace

class TestServerLimits : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    std::unique_ptr<Server> _server;
    QString _token;
    qint64 _clientId = 0;

    // Carries Connection: close, so the raw readers know the reply is complete when the server
    // closes.
    QByteArray fullListRequest() const
    {
        return postRequest("/api/1.0.0/donors/get_all_donors_for_client.php",
                           {{QStringLiteral("clientIdHash"), _token}});
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        const QString url = freshDatabaseUrl(_dir);
        // Seeds 10000 donors and no receipts with the command line. The demo password goes in on
        // stdin, and the cost option keeps password hashing quick.
        const CliResult seeded =
            runCli({QStringLiteral("seed-demo"), QStringLiteral("--donors"), QString::number(demoDonors),
                    QStringLiteral("--receipts"), QStringLiteral("0"), QStringLiteral("--db"), url,
                    QStringLiteral("--password-cost"), QStringLiteral("test")},
                   demoPassword.toUtf8() + '\n');
        QVERIFY2(seeded.exitCode == 0, seeded.err.constData());
        _server = std::make_unique<Server>(url);
        // A short deadline: a reply that takes longer than this must still arrive in full.
        QVERIFY(_server->start({QStringLiteral("--request-deadline-for-tests"), QStringLiteral("2")}));
        std::tie(_token, _clientId) = _server->signIn(QStringLiteral("demo@example.org"), demoPassword);
        QVERIFY(!_token.isEmpty());
    }

    void cleanupTestCase() { _server.reset(); }

    // A large Content-Length is announced and no body byte sent: the answer must come anyway,
    // so the service read none of the body before refusing.
    void refusedOnTheHeaderAlone_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("allow");
        // A 2 MiB Content-Length is announced on every row. The upload route wants multipart with
        // a boundary, or it gives 415; a method other than POST gives 405 with an Allow line. Form
        // routes refuse a multipart body or a PUT with 413.
        const QByteArray upload = "/api/1.0.0/clients/upload_client_logo.php";
        const QByteArray form = "/api/1.0.0/donors/add_donor.php";
        const QByteArray multipart = "multipart/form-data; boundary=xyz";
        QTest::newRow("upload as octet-stream")
            << QByteArray("POST") << upload << QByteArray("application/octet-stream") << 415 << QByteArray();
        QTest::newRow("upload as form") << QByteArray("POST") << upload
                                        << QByteArray("application/x-www-form-urlencoded") << 415 << QByteArray();
        QTest::newRow("upload without boundary")
            << QByteArray("POST") << upload << QByteArray("multipart/form-data") << 415 << QByteArray();
        QTest::newRow("upload by PUT") << QByteArray("PUT") << upload << multipart << 405 << QByteArray("POST");
        QTest::newRow("upload by PATCH, absolute form")
            << QByteArray("PATCH") << "http://127.0.0.1" + upload << multipart << 405 << QByteArray("POST");
        QTest::newRow("form route, multipart") << QByteArray("POST") << form << multipart << 413 << QByteArray();
        QTest::newRow("form route by PUT")
            << QByteArray("PUT") << form << QByteArray("application/x-www-form-urlencoded") << 413 << QByteArray();
    }

    void refusedOnTheHeaderAlone()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, contentType);
        QFETCH(int, status);
        QFETCH(QByteArray, allow);
        RawConnection connection(_server->port());
        QVERIFY(connection.isOpen());
        QVERIFY(connection.send(method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + contentType +
                                "\r\nContent-Length: 2097152\r\n\r\n"));
        // A reply that waited for the announced body would never come, so readToEnd would time out
        // with nothing.
        const QByteArray reply = connection.readToEnd(10000);
        QCOMPARE(statusOf(reply), status);
        QVERIFY2(headOf(reply).contains("Connection: close\r\n"), reply.constData());
        if (!allow.isEmpty()) {
            QVERIFY2(headOf(reply).contains("Allow: " + allow + "\r\n"), reply.constData());
        }
        // The server must also close the connection, not keep it open for body bytes that never
        // arrive.
        QVERIFY(connection.peerClosed);
    }

    void fullDonorListIsSharedAndCapped()
    {
        const auto fullList = [this] {
            return _server->post(QStringLiteral("donors/get_all_donors_for_client.php"),
                                 {{QStringLiteral("clientIdHash"), _token}});
        };
        // The first two fetches must give identical bodies.
        const Reply first = fullList();
        QCOMPARE(first.status, 200);
        QCOMPARE(QJsonDocument::fromJson(first.body).array().size(), demoDonors);
        QCOMPARE(fullList().body, first.body);

        // Two readers that never read hold both places of this client...
        RawConnection stuck[2] = {RawConnection(_server->port()), RawConnection(_server->port())};
        for (RawConnection& c : stuck) {
            QVERIFY(c.send(fullListRequest()));
            QVERIFY(!c.read(10000, 1).isEmpty()); // its reply is under way
        }
        // ...so a third is told to come back, instead of costing another copy.
        const Reply third = fullList();
        // With both places held, the third request is told to retry instead of being served.
        QCOMPARE(third.status, 503);
        QVERIFY(third.headers.contains("retry-after"));
        // Other lists of the client are not held up.
        QCOMPARE(_server
                     ->post(QStringLiteral("donors/get_all_donors_for_client_redacted.php"),
                            {{QStringLiteral("clientIdHash"), _token}})
                     .status,
                 200);
        for (RawConnection& c : stuck) {
            c.close();
        }
        // Closing the stuck readers frees their places, but not at once; the loop retries every
        // 100 ms, for about ten seconds at most.
        Reply again;
        for (int i = 0; i < 100 && again.status != 200; ++i) {
            QThread::msleep(100);
            again = fullList();
        }
        QCOMPARE(again.status, 200);

        // A change makes a new list.
        KVDonor d;
        d.clientId = _clientId;
        d.donorNumber = 999999;
        d.donorCategory = DonorCategory::company;
        d.donorTradingName = QStringLiteral("Nuwe Firma");
        d.donorLanguage = QStringLiteral("english");
        QCOMPARE(_server
                     ->post(QStringLiteral("donors/add_donor.php"),
                            {{QStringLiteral("clientIdHash"), _token},
                             {QStringLiteral("donorToAdd"), QString::fromUtf8(d.toJson())}})
                     .status,
                 200);
        const Reply changed = fullList();
        QCOMPARE(QJsonDocument::fromJson(changed.body).array().size(), demoDonors + 1);
    }

    // The request deadline is 2 s; this reader needs several seconds for the list.
    void slowReaderGetsTheWholeReplyAndAStoppedOneIsLoggedAsCut()
    {
        // Reading 16 KB at a time with a 5 ms pause needs over 400 pauses for about 7 MB, so the
        // reply outlasts the two-second deadline.
        RawConnection slow(_server->port());
        QVERIFY(slow.send(fullListRequest()));
        QByteArray reply;
        QElapsedTimer took;
        took.start();
        while (!slow.peerClosed) {
            const QByteArray bytes = slow.read(10000, 16384);
            if (bytes.isEmpty()) {
                break;
            }
            reply += bytes;
            QThread::msleep(5);
        }
        QCOMPARE(statusOf(reply), 200);
        const QByteArray head = headOf(reply);
        // The bytes after the head must match Content-Length exactly, so the whole body arrived
        // despite the deadline.
        QCOMPARE(reply.size() - head.size() - 2, contentLength(head));
        QVERIFY2(took.elapsed() > 2500, "the reader was not slow enough to outlast the request deadline");

        // A reader that stops is let go after the deadline passes without progress.
        RawConnection stopped(_server->port());
        QVERIFY(stopped.send(fullListRequest()));
        // Only the head and the start of the body are read; the six-second sleep then gives the
        // server three deadlines in which no progress is made.
        QByteArray rest = stopped.read(10000, 1024);
        const qint64 announced = contentLength(headOf(rest));
        QVERIFY(announced > 0);
        QThread::msleep(6000);
        while (!stopped.peerClosed) {
            const QByteArray bytes = stopped.read(10000);
            if (bytes.isEmpty()) {
                break;
            }
            rest += bytes;
        }
        QVERIFY(stopped.peerClosed);
        // The stream closed before the announced length arrived, so the reply was cut short.
        QVERIFY(rest.size() - headOf(rest).size() - 2 < announced);

        // The log is read after stopping, so every line has been written; the server is then
        // started again with the same deadline for the tests that follow.
        _server->stop();
        const QList<QByteArray> lines = _server->log().split('\n');
        const auto listLines = [&](const QByteArray& needle) {
            return std::count_if(lines.begin(), lines.end(), [&](const QByteArray& l) {
                return l.contains("get_all_donors_for_client.php 200") && l.contains(needle);
            });
        };
        // Only the stopped reader's reply is cut for want of progress (the closed ones above
        // are cut too, by their readers).
        QCOMPARE(listLines("(no progress)"), 1);
        // At least four served full-list replies must carry a client tag in their log lines.
        QVERIFY(listLines("client=") >= 4);
        QVERIFY(_server->start({QStringLiteral("--request-deadline-for-tests"), QStringLiteral("2")}));
    }

    void httpFraming_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("header");
        // A wrong method gives 405 with an Allow line that names the methods allowed. A missing or
        // doubled Host line in HTTP/1.1 gives 400, while HTTP/1.0 without Host is routed and gets
        // 404. An absolute-form target with a query is routed like its path and gets 404 for a
        // file that does not exist.
        QTest::newRow("405 names POST") << QByteArray("GET /api/1.0.0/donors/add_donor.php HTTP/1.1\r\nHost: h\r\n"
                                                      "Connection: close\r\n\r\n")
                                        << 405 << QByteArray("Allow: POST\r\n");
        QTest::newRow("405 names GET and HEAD")
            << QByteArray("POST /uploads/1/0123456789abcdef0123456789abcdef.png HTTP/1.1\r\nHost: h\r\n"
                          "Content-Length: 0\r\nConnection: close\r\n\r\n")
            << 405 << QByteArray("Allow: GET, HEAD\r\n");
        QTest::newRow("no Host") << QByteArray("GET /uploads/1/x.png HTTP/1.1\r\nConnection: close\r\n\r\n") << 400
                                 << QByteArray();
        QTest::newRow("two Host lines")
            << QByteArray("GET /uploads/1/x.png HTTP/1.1\r\nHost: a\r\nHost: b\r\nConnection: close\r\n\r\n") << 400
            << QByteArray();
        QTest::newRow("HTTP/1.0 needs no Host")
            << QByteArray("GET /uploads/1/x.png HTTP/1.0\r\n\r\n") << 404 << QByteArray();
        QTest::newRow("absolute form") << QByteArray(
                                              "GET http://127.0.0.1/uploads/1/x.png?v=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                              "Connection: close\r\n\r\n")
                                       << 404 << QByteArray();
    }

    void httpFraming()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QByteArray, header);
        const QByteArray reply = _server->raw(request);
        // The status is read after the first space, so it works for both HTTP/1.0 and HTTP/1.1
        // status lines.
        QCOMPARE(reply.mid(reply.indexOf(' ') + 1, 3).toInt(), status);
        // Rows with an empty header column pass this check, since any text contains the empty
        // string.
        QVERIFY2(headOf(reply).contains(header), reply.constData());
    }

    void absoluteFormReachesTheEndpoint()
    {
        // A POST whose target is the full URL, port included, must reach the login endpoint and
        // sign in.
        const QByteArray reply = _server->raw(
            postRequest("http://127.0.0.1:" + QByteArray::number(_server->port()) + "/api/1.0.0/clients/login.php",
                        {{QStringLiteral("emailAddress"), QStringLiteral("demo@example.org")},
                         {QStringLiteral("password"), demoPassword}}));
        QCOMPARE(statusOf(reply), 200);
        QVERIFY(reply.contains("\"clientIdHash\":\""));
    }

    // SQLite's file is kept from growing, which it reports as a full disk.
    void fullDiskAnswers503AndSignInStillWorks()
    {
        // This test only runs on SQLite.
        if (databaseKind() != QLatin1String("sqlite")) {
            QSKIP("a full disk is made with SQLite's page limit; PostgreSQL's disk cannot be filled from a test");
        }
        // A separate directory and server, so filling this database leaves the shared server's
        // database untouched.
        QTemporaryDir dir;
        Server server(freshDatabaseUrl(dir));
        QVERIFY(server.addClient(QStringLiteral("full@example.org"), QStringLiteral("full-secret")));
        // The client is added before the server starts with the page limit.
        QVERIFY(server.start({QStringLiteral("--sqlite-max-pages-for-tests"), QStringLiteral("1")}));
        const auto [token, clientId] = server.signIn(QStringLiteral("full@example.org"), QStringLiteral("full-secret"));
        QVERIFY(!token.isEmpty());
        Reply refused;
        // Adds donors with 3000-character trading names until the first reply other than 200, with
        // at most 200 tries. `refused.status` starts at 0, which keeps the loop going until then.
        for (int i = 1; i <= 200 && refused.status == 0; ++i) {
            KVDonor d;
            d.clientId = clientId;
            d.donorNumber = i;
            d.donorCategory = DonorCategory::company;
            d.donorTradingName = QString(3000, QLatin1Char('x'));
            d.donorLanguage = QStringLiteral("english");
            const Reply r = server.post(QStringLiteral("donors/add_donor.php"),
                                        {{QStringLiteral("clientIdHash"), token},
                                         {QStringLiteral("donorToAdd"), QString::fromUtf8(d.toJson())}});
            if (r.status != 200) {
                refused = r;
            }
        }
        QCOMPARE(refused.status, 503);
        QVERIFY(refused.body.contains("database is full"));
        QVERIFY(refused.headers.contains("retry-after"));
        // Failed sign-ins keep being answered while their records find no room...
        for (int i = 0; i < 300; ++i) {
            const Reply wrong =
                server.post(QStringLiteral("clients/login.php"),
                            {{QStringLiteral("emailAddress"), QStringLiteral("x%1@example.org").arg(i % 30)},
                             {QStringLiteral("password"), QStringLiteral("wrong-one")}});
            QCOMPARE(wrong.status, 200);
            QCOMPARE(wrong.body, QByteArray("null"));
        }
        // ...and the office can still sign in and read.
        const auto [again, sameClient] =
            server.signIn(QStringLiteral("full@example.org"), QStringLiteral("full-secret"));
        QVERIFY(!again.isEmpty());
        QCOMPARE(sameClient, clientId);
        // Reading the redacted donor list still works on the full database.
        QCOMPARE(server
                     .post(QStringLiteral("donors/get_all_donors_for_client_redacted.php"),
                           {{QStringLiteral("clientIdHash"), again}})
                     .status,
                 200);
        server.stop();
        QVERIFY(server.log().contains("database full: sign-in without recording the attempt"));
        QVERIFY(server.log().contains("add_donor.php 503"));
        // No request along the way may have ended in a 500.
        QVERIFY(!server.log().contains(" 500 "));
    }
};

// Builds main() without a GUI application; the .moc include is needed because the Q_OBJECT class
// is declared in this .cpp.
QTEST_GUILESS_MAIN(TestServerLimits)
#include "test_server_limits.moc"
