// The service under attack from one loopback peer: request framing, connection caps, request
// deadlines, uploads before sign-in, and what the access log says about refusals.
#include "server_fixture.h"

#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace servertest;

namespace {

const QByteArray uploadPath = "/api/1.0.0/clients/upload_client_logo.php";

// A connection that sent part of a request and waits.
std::unique_ptr<QTcpSocket> stall(int port, const QByteArray& start = "GET /uploads/1/x HTTP/1.1\r\nHo")
{
    auto s = std::make_unique<QTcpSocket>();
    s->connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    if (!s->waitForConnected(5000)) {
        return nullptr;
    }
    s->write(start);
    s->flush();
    return s;
}

// A stalled connection the service has admitted: one it answers at once (a 503 while an earlier
// connection is still being closed on its side) is dropped and tried again.
std::unique_ptr<QTcpSocket> holdAdmitted(int port)
{
    for (int i = 0; i < 50; ++i) {
        auto s = stall(port);
        if (!s) {
            return nullptr;
        }
        if (!s->waitForReadyRead(200) && s->state() == QAbstractSocket::ConnectedState) {
            return s;
        }
        QTest::qWait(100);
    }
    return nullptr;
}

// Reads until the peer closes, or `ms` pass without a byte.
QByteArray readReply(QTcpSocket& s, int ms)
{
    QByteArray got;
    for (int i = 0; i < 100; ++i) {
        if (!s.waitForReadyRead(ms)) {
            break;
        }
        got += s.readAll();
    }
    return got + s.readAll();
}

QByteArray part(const QByteArray& name, const QByteArray& value)
{
    return "--b\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

const QByteArray fileHead = "--b\r\nContent-Disposition: form-data; name=\"txtFile\"; filename=\"logo.png\"\r\n"
                            "Content-Type: application/octet-stream\r\n\r\n";

QByteArray uploadHeader(qsizetype length)
{
    return "POST " + uploadPath +
           " HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n"
           "Content-Length: " +
           QByteArray::number(length) + "\r\n\r\n";
}

} // namespace

class TestServerHardening : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    std::unique_ptr<Server> _server;
    QString _token;
    qint64 _id = -1;

    void restart(const QStringList& extra = {})
    {
        _server->stop();
        QVERIFY(_server->start(extra));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        _server = std::make_unique<Server>(freshDatabaseUrl(_dir));
        QVERIFY(_server->start());
        QVERIFY(_server->addClient(QStringLiteral("h@example.org"), QStringLiteral("secret-h")));
        std::tie(_token, _id) = _server->signIn(QStringLiteral("h@example.org"), QStringLiteral("secret-h"));
        QCOMPARE(_token.size(), 64);
    }

    void cleanupTestCase() { _server.reset(); }

    // A body whose length the service cannot know for sure is refused, and the connection ends
    // there: what follows is never served as a request of its own.
    void transferCodingsOtherThanChunked_data()
    {
        QTest::addColumn<QByteArray>("codings");
        QTest::addColumn<QByteArray>("status");
        QTest::newRow("gzip") << QByteArray("Transfer-Encoding: gzip\r\n") << QByteArray("HTTP/1.1 400");
        QTest::newRow("identity") << QByteArray("Transfer-Encoding: identity\r\n") << QByteArray("HTTP/1.1 400");
        QTest::newRow("chunked then identity")
            << QByteArray("Transfer-Encoding: chunked, identity\r\n") << QByteArray("HTTP/1.1 400");
        QTest::newRow("two header lines")
            << QByteArray("Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n") << QByteArray("HTTP/1.1 400");
        QTest::newRow("upper case") << QByteArray("Transfer-Encoding: GZIP\r\n") << QByteArray("HTTP/1.1 400");
        QTest::newRow("gzip then chunked")
            << QByteArray("Transfer-Encoding: gzip, chunked\r\n") << QByteArray("HTTP/1.1 501");
    }
    void transferCodingsOtherThanChunked()
    {
        QFETCH(QByteArray, codings);
        QFETCH(QByteArray, status);
        const QByteArray smuggled = "GET /uploads/1/00000000000000000000000000000000.png HTTP/1.1\r\nHost: x\r\n\r\n";
        const QByteArray request = "POST /api/1.0.0/statistics/get_data.php HTTP/1.1\r\nHost: x\r\n"
                                   "Content-Type: application/x-www-form-urlencoded\r\n" +
                                   codings + "\r\n" + smuggled;
        const QByteArray got = _server->raw(request, 5000);
        QVERIFY2(got.startsWith(status), got.left(80).constData());
        QVERIFY(got.contains("Connection: close"));
        QCOMPARE(got.count("HTTP/1.1 "), 1);
    }

    void chunkedBodiesStillRead()
    {
        const QByteArray form = "clientIdHash=" + _token.toUtf8();
        const QByteArray request =
            "POST /api/1.0.0/statistics/get_data.php HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n\r\n" +
            QByteArray::number(form.size(), 16) + "\r\n" + form + "\r\n0\r\n\r\n";
        const QByteArray got = _server->raw(request, 5000);
        QVERIFY2(got.startsWith("HTTP/1.1 200"), got.left(80).constData());
    }

    // One address holds at most its share of the connections, the service at most its cap;
    // beyond either the answer is 503 with Retry-After, not a silent close.
    void connectionCaps_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("cap");
        QTest::newRow("a quarter of the cap by default")
            << QStringList{QStringLiteral("--max-connections"), QStringLiteral("8")} << 2;
        QTest::newRow("per peer option") << QStringList{QStringLiteral("--max-connections"), QStringLiteral("100"),
                                                        QStringLiteral("--max-connections-per-peer"),
                                                        QStringLiteral("3")}
                                         << 3;
        QTest::newRow("service cap") << QStringList{QStringLiteral("--max-connections"), QStringLiteral("3"),
                                                    QStringLiteral("--max-connections-per-peer"), QStringLiteral("50")}
                                     << 3;
    }
    void connectionCaps()
    {
        QFETCH(QStringList, options);
        QFETCH(int, cap);
        restart(options);
        const QByteArray probe = "GET /uploads/1/x HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        std::vector<std::unique_ptr<QTcpSocket>> held;
        for (int i = 0; i + 1 < cap; ++i) {
            held.push_back(holdAdmitted(_server->port()));
            QVERIFY(held.back());
        }
        // One below the cap: served.
        QVERIFY(_server->raw(probe, 5000).startsWith("HTTP/1.1 404"));
        held.push_back(holdAdmitted(_server->port()));
        QVERIFY(held.back());
        // At the cap: told to come back. The probe may arrive before the last held connection is
        // counted; a few tries settle that.
        QByteArray got;
        for (int i = 0; i < 20 && !got.startsWith("HTTP/1.1 503"); ++i) {
            got = _server->raw(probe, 5000);
        }
        QVERIFY2(got.startsWith("HTTP/1.1 503"), got.left(80).constData());
        QVERIFY(got.contains("Retry-After: "));
        held.clear();
        bool served = false;
        for (int i = 0; i < 50 && !served; ++i) {
            served = _server->raw(probe, 2000).startsWith("HTTP/1.1 404");
            if (!served) {
                QTest::qWait(100);
            }
        }
        QVERIFY(served);
    }

    void perPeerOptionIsChecked()
    {
        _server->stop();
        for (const char* bad : {"0", "-3", "many"}) {
            const CliResult r = runCli({QStringLiteral("serve"), QStringLiteral("--db"), _server->dbUrl(),
                                        QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                        QStringLiteral("--max-connections-per-peer"), QString::fromLatin1(bad)});
            QCOMPARE(r.exitCode, 2);
            QVERIFY(r.err.contains("--max-connections-per-peer"));
        }
        QVERIFY(_server->start());
    }

    // A request cut off at the deadline is told so.
    void requestDeadlineAnswers408_data()
    {
        QTest::addColumn<QByteArray>("start");
        QTest::newRow("header cut") << QByteArray("GET /uploads/1/x HTTP/1.1\r\nHost: x\r\n");
        QTest::newRow("body cut") << QByteArray(
            "POST /api/1.0.0/clients/login.php HTTP/1.1\r\nHost: x\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 100\r\n\r\nemail");
        QTest::newRow("upload cut") << uploadHeader(5000) + part("clientId", "1");
    }
    void requestDeadlineAnswers408()
    {
        QFETCH(QByteArray, start);
        restart({QStringLiteral("--request-deadline-for-tests"), QStringLiteral("1")});
        auto s = stall(_server->port(), start);
        QVERIFY(s);
        const QByteArray got = readReply(*s, 10000);
        QVERIFY2(got.startsWith("HTTP/1.1 408"), got.left(80).constData());
        restart();
    }

    // An upload without a valid session is answered as soon as the fields before its file are
    // in: the service does not wait for, or keep, the file.
    void uploadsRefusedBeforeTheirFile_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::newRow("wrong token") << part("clientIdHash", QByteArray(64, 'a')) + part("clientId", "1") + fileHead;
        // The token's part ends where the next one begins; that one is still arriving.
        QTest::newRow("wrong token, before other fields")
            << part("clientIdHash", QByteArray(64, 'a')) +
                   "--b\r\nContent-Disposition: form-data; name=\"clientId\"\r\n\r\n";
        QTest::newRow("no token") << part("clientId", "1") + fileHead;
        QTest::newRow("long fields, no token") << part("clientId", QByteArray(70000, '1'));
        QTest::newRow("not multipart") << QByteArray("GIF89a") + QByteArray(70000, 'x');
    }
    void uploadsRefusedBeforeTheirFile()
    {
        QFETCH(QByteArray, head);
        const qsizetype total = 2 * 1024 * 1024;
        auto s = stall(_server->port(), uploadHeader(total) + head + QByteArray(1000, 'p'));
        QVERIFY(s);
        // The rest of the body is never sent.
        const QByteArray got = readReply(*s, 10000);
        QVERIFY2(got.startsWith("HTTP/1.1 401"), got.left(80).constData());
        QVERIFY(got.contains("Connection: close"));
    }

    // A signed-in upload sent in pieces goes through the same check and on to the end.
    void signedInUploadInPieces()
    {
        const QByteArray image = imageBytes(300, 200);
        const QByteArray body = part("clientIdHash", _token.toUtf8()) + part("clientId", QByteArray::number(_id)) +
                                fileHead + image + "\r\n--b--\r\n";
        auto s = stall(_server->port(), uploadHeader(body.size()) + body.left(400));
        QVERIFY(s);
        for (qsizetype at = 400; at < body.size(); at += 4096) {
            QTest::qWait(5);
            s->write(body.mid(at, 4096));
            s->flush();
        }
        const QByteArray got = readReply(*s, 10000);
        QVERIFY2(got.startsWith("HTTP/1.1 200"), got.left(80).constData());
        QVERIFY(got.endsWith("SUCCESS"));
    }

    // Refusals after sign-in name the client in the access log; refusals before it do not.
    void refusalsAfterSignInLogTheClient()
    {
        const Reply missing = _server->post(
            QStringLiteral("donors/get_specific_donor.php"),
            {{QStringLiteral("clientIdHash"), _token}, {QStringLiteral("donorId"), QStringLiteral("999999")}});
        QCOMPARE(missing.status, 404);
        const Reply bad =
            _server->post(QStringLiteral("donors/get_specific_donor.php"),
                          {{QStringLiteral("clientIdHash"), _token}, {QStringLiteral("donorId"), QStringLiteral("x")}});
        QCOMPARE(bad.status, 400);
        const Reply stranger = _server->post(
            QStringLiteral("donors/get_specific_donor.php"),
            {{QStringLiteral("clientIdHash"), QString(64, u'b')}, {QStringLiteral("donorId"), QStringLiteral("1")}});
        QCOMPARE(stranger.status, 401);
        _server->stop();
        const QString log = QString::fromUtf8(_server->log());
        const QString client = QStringLiteral(" client=%1").arg(_id);
        for (const char* status : {"404", "400"}) {
            const QRegularExpression line(QStringLiteral("get_specific_donor\\.php %1 [0-9.]+ms%2\\n")
                                              .arg(QLatin1String(status), QRegularExpression::escape(client)));
            QVERIFY2(line.match(log).hasMatch(), status);
        }
        QVERIFY(
            QRegularExpression(QStringLiteral("get_specific_donor\\.php 401 [0-9.]+ms -\\n")).match(log).hasMatch());
        QVERIFY(_server->start());
    }
};

QTEST_GUILESS_MAIN(TestServerHardening)
#include "test_server_hardening.moc"
