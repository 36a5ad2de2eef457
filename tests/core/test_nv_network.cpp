// NVNetwork against a loopback server that answers with scripted replies and keeps the raw
// request bytes: addresses, exact form bodies, charset decoding, statuses, the upload.
#include "core/nv_network.h"
#include "scripted_http_server.h"
#include "task_wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using test_support::await;

namespace {

// Runs Debian's python on `script` with `input` on standard input; yields standard output.
QByteArray python(const char* script, const QByteArray& input)
{
    QProcess p;
    p.start("/usr/bin/python3", {"-c", QString::fromLatin1(script)});
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(20000) || p.exitCode() != 0) {
        qFatal("python failed: %s", p.readAllStandardError().constData());
    }
    return p.readAllStandardOutput();
}

quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

class TestNVNetwork : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void postsToBaseSlashPath();
    void formBodyIsExactAndDecodesBack();
    void decodesByCharset_data();
    void decodesByCharset();
    void refusesInvalidBytes_data();
    void refusesInvalidBytes();
    void statusOtherThan200Raises_data();
    void statusOtherThan200Raises();
    void transportFailureRaisesUnchanged();
    void bodyBrokenOffRaises();
    void malformedAddressRaises();
    void uploadSendsFieldsAndFilePart();
    void uploadDecodesUtf8AndRaisesOnStatus();
    void uploadOfUnreadableFileSendsNothing();
};

// A single reply is queued, and `requests()` must show exactly one request. That request must be a
// POST whose target is the base path, a slash, then the relative path. It must carry the form
// content type with a UTF-8 charset and the fields encoded as the body.
void TestNVNetwork::postsToBaseSlashPath()
{
    ScriptedHttpServer server;
    server.enqueueText("SUCCESS");
    NVNetwork network(server.baseUrl("/api/1.0.0"));
    // `baseAddress()` must return the address exactly as it was given to the constructor.
    QCOMPARE(network.baseAddress(), server.baseUrl("/api/1.0.0"));
    QCOMPARE(await(network.fetchData("clients/login.php", {{"a", "b"}})), QString("SUCCESS"));
    QCOMPARE(server.requests().size(), 1);
    const auto& request = server.requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, QByteArray("/api/1.0.0/clients/login.php"));
    QCOMPARE(request.headers.value("content-type"), QByteArray("application/x-www-form-urlencoded; charset=utf-8"));
    QCOMPARE(request.body, QByteArray("a=b"));

    // A base address ending in a slash keeps both slashes.
    server.enqueueText("x");
    // The join adds one slash and does not tidy the result: base `/api/` plus `v1/p.php` must
    // reach the server as `/api//v1/p.php`. The same request shows that an empty field list sends
    // an empty body.
    NVNetwork doubled(server.baseUrl("/api/"));
    await(doubled.fetchData("v1/p.php", {}));
    QCOMPARE(server.requests().last().target, QByteArray("/api//v1/p.php"));
    QCOMPARE(server.requests().last().body, QByteArray());
}

// Checks the exact bytes of the form body for awkward keys and values, then has an independent
// decoder read them back.
void TestNVNetwork::formBodyIsExactAndDecodesBack()
{
    ScriptedHttpServer server;
    server.enqueueText("ok");
    const NVFields fields{{"name", "Ann Smith"},
                          {"x&y=z", "1+1=2 & more"},
                          {"pct", "100% ~ * - _ ."},
                          {"uni", QString::fromUtf8("Zoë Ñandú €5 😀")},
                          {"blank", ""},
                          {"lines", "a\r\nb"}};
    NVNetwork network(server.baseUrl());
    await(network.fetchData("p", fields));
    const QByteArray body = server.requests().first().body;
    // Example of the expected encoding: a space becomes `+`. The characters `&`, `=`, `+`, `%` and
    // `~` are percent-encoded, while `*`, `-`, `_` and `.` stay as they are. Non-ASCII text is
    // encoded as its UTF-8 bytes, so ë becomes `%C3%AB`. CR LF becomes `%0D%0A`, and an empty
    // value still gives `blank=`.
    QCOMPARE(body, QByteArray("name=Ann+Smith&x%26y%3Dz=1%2B1%3D2+%26+more"
                              "&pct=100%25+%7E+*+-+_+.&uni=Zo%C3%AB+%C3%91and%C3%BA+%E2%82%AC5+"
                              "%F0%9F%98%80&blank=&lines=a%0D%0Ab"));

    // A standard form decoder gets every pair back, in order.
    const QByteArray decoded =
        python("import sys, json, urllib.parse\n"
               "pairs = urllib.parse.parse_qsl(sys.stdin.buffer.read().decode('ascii'),"
               " keep_blank_values=True, strict_parsing=True, encoding='utf-8', errors='strict')\n"
               "sys.stdout.write(json.dumps(pairs))",
               body);
    // With `strict_parsing` and `errors='strict'`, a malformed pair or bad UTF-8 makes the script
    // fail, and `python()` then stops the run. Reaching this line therefore means the body parsed.
    const QJsonArray pairs = QJsonDocument::fromJson(decoded).array();
    QCOMPARE(pairs.size(), fields.size());
    // The pairs are compared by position, so the count, the order and every key and value must all
    // survive the round trip.
    for (qsizetype i = 0; i < fields.size(); ++i) {
        QCOMPARE(pairs[i].toArray()[0].toString(), fields[i].first);
        QCOMPARE(pairs[i].toArray()[1].toString(), fields[i].second);
    }
}

// Each row gives a Content-Type header, the raw body and the string `fetchData` must yield.
// Without a charset, or with no header at all, the body is read as Latin-1, so the two UTF-8 bytes
// of ë become two characters. The charset name is matched regardless of case and may be quoted.
// Several labels are accepted for UTF-8 and Latin-1. An unlisted charset such as windows-1252
// falls back to Latin-1, so byte 0x80 becomes U+0080 rather than a euro sign.
void TestNVNetwork::decodesByCharset_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    const QByteArray eUmlautUtf8("\xc3\xab");
    QTest::newRow("json without charset is Latin-1")
        << QByteArray("application/json") << eUmlautUtf8 << QString::fromLatin1("\xc3\xab");
    QTest::newRow("json with charset=utf-8")
        << QByteArray("application/json; charset=utf-8") << eUmlautUtf8 << QString::fromUtf8("ë");
    QTest::newRow("quoted upper-case name")
        << QByteArray("text/plain;CHARSET=\"UTF-8\"") << eUmlautUtf8 << QString::fromUtf8("ë");
    QTest::newRow("utf8 label") << QByteArray("application/json; charset=utf8") << eUmlautUtf8
                                << QString::fromUtf8("ë");
    QTest::newRow("csUTF8 alias") << QByteArray("application/json; charset=csUTF8") << eUmlautUtf8
                                  << QString::fromUtf8("ë");
    QTest::newRow("UNICODE-1-1-UTF-8 label")
        << QByteArray("text/plain; charset=UNICODE-1-1-UTF-8") << eUmlautUtf8 << QString::fromUtf8("ë");
    QTest::newRow("ISO-8859-1") << QByteArray("text/plain; charset=ISO-8859-1") << QByteArray("\xeb")
                                << QString::fromUtf8("ë");
    QTest::newRow("latin1 alias") << QByteArray("text/plain; charset=latin1") << QByteArray("caf\xe9")
                                  << QString::fromUtf8("café");
    QTest::newRow("us-ascii") << QByteArray("text/plain; charset=us-ascii") << QByteArray("plain") << QString("plain");
    QTest::newRow("other charset falls back")
        << QByteArray("text/plain; charset=windows-1252") << QByteArray("\x80") << QString(QChar(0x80));
    QTest::newRow("no content type") << QByteArray() << eUmlautUtf8 << QString::fromLatin1("\xc3\xab");
    // The decoder strips nothing: a leading byte order mark stays as U+FEFF and a trailing newline
    // stays in the text. An empty body gives an empty string.
    QTest::newRow("byte order mark kept")
        << QByteArray("text/plain; charset=utf-8") << QByteArray("\xef\xbb\xbfok") << (QString(QChar(0xfeff)) + "ok");
    QTest::newRow("no trimming") << QByteArray("text/plain; charset=utf-8") << QByteArray("SUCCESS\n")
                                 << QString("SUCCESS\n");
    QTest::newRow("empty body") << QByteArray("text/plain; charset=utf-8") << QByteArray() << QString();
}

// One scripted reply per row; the string returned by `fetchData` must equal the row's expectation
// exactly.
void TestNVNetwork::decodesByCharset()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    ScriptedHttpServer server;
    server.enqueue(200, contentType, body);
    NVNetwork network(server.baseUrl());
    QCOMPARE(await(network.fetchData("p", {})), expected);
}

// Decoding is strict. Each of these bodies is expected to raise `NVDecodeCharsetException` rather
// than come back with substituted characters. The rows are: 0xC3 followed by `(`, which is not a
// continuation byte; a lone continuation byte; a three-byte sequence cut off at the end; and a
// byte above 0x7F under US-ASCII.
void TestNVNetwork::refusesInvalidBytes_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("broken UTF-8 sequence")
        << QByteArray("application/json; charset=utf-8") << QByteArray("[\"\xc3\x28\"]");
    QTest::newRow("lone continuation byte") << QByteArray("text/plain; charset=utf-8") << QByteArray("ab\x80");
    QTest::newRow("truncated at the end") << QByteArray("text/plain; charset=utf-8") << QByteArray("ab\xe2\x82");
    QTest::newRow("high byte in US-ASCII") << QByteArray("text/plain; charset=us-ascii") << QByteArray("caf\xe9");
}

void TestNVNetwork::refusesInvalidBytes()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    ScriptedHttpServer server;
    server.enqueue(200, contentType, body);
    NVNetwork network(server.baseUrl());
    QVERIFY_THROWS_EXCEPTION(NVDecodeCharsetException, await(network.fetchData("p", {})));
}

// The list includes 201 and 204, so only 200 counts as success. Each row is named after its
// number.
void TestNVNetwork::statusOtherThan200Raises_data()
{
    QTest::addColumn<int>("status");
    for (const int status : {201, 204, 302, 400, 404, 500, 503}) {
        QTest::newRow(QByteArray::number(status).constData()) << status;
    }
}

void TestNVNetwork::statusOtherThan200Raises()
{
    QFETCH(int, status);
    ScriptedHttpServer server;
    ScriptedHttpServer::Reply reply;
    reply.status = status;
    reply.contentType = "text/plain; charset=utf-8";
    // Every row except 302 carries the body "SUCCESS". A client that read the body without
    // checking the status would therefore return that text instead of raising.
    reply.body = status == 302 ? QByteArray() : QByteArray("SUCCESS");
    server.enqueue(reply);
    NVNetwork network(server.baseUrl());
    QVERIFY_THROWS_EXCEPTION(NVNetworkException, await(network.fetchData("p", {{"k", "v"}})));
    QCOMPARE(server.requests().size(), 1); // sent once, no retry, no redirect followed
}

// A connection to a port with no listener must fail as `NVTransportException`, with the refusal
// kept in its `error` field. Only that exception type is caught, so any other type escapes and
// fails the test. `QFAIL` covers the case where the call returns normally.
void TestNVNetwork::transportFailureRaisesUnchanged()
{
    NVNetwork network(QStringLiteral("http://127.0.0.1:%1/api").arg(closedPort()));
    try {
        await(network.fetchData("p", {}));
        QFAIL("no exception");
    } catch (const NVTransportException& e) {
        QCOMPARE(e.error, QNetworkReply::ConnectionRefusedError);
    }
}

// The reply announces 5000 bytes but carries only the nine bytes `[{"a": 1}`. The client is
// expected to report the short body as a transport error, not hand back the partial text.
void TestNVNetwork::bodyBrokenOffRaises()
{
    ScriptedHttpServer server;
    ScriptedHttpServer::Reply reply;
    reply.contentType = "application/json; charset=utf-8";
    reply.body = "[{\"a\": 1}";
    reply.announcedLength = 5000;
    server.enqueue(reply);
    NVNetwork network(server.baseUrl());
    QVERIFY_THROWS_EXCEPTION(NVTransportException, await(network.fetchData("p", {})));
}

// A space inside the host and an address with no scheme must both raise
// `NVAddressFormatException`, not a transport error. No server is started for either call.
void TestNVNetwork::malformedAddressRaises()
{
    NVNetwork network(QStringLiteral("http://exa mple.com"));
    QVERIFY_THROWS_EXCEPTION(NVAddressFormatException, await(network.fetchData("p", {})));
    NVNetwork relative(QStringLiteral("no-scheme"));
    QVERIFY_THROWS_EXCEPTION(NVAddressFormatException, await(relative.fetchData("p", {})));
}

// The file is an 8-byte header followed by 70000 bytes of `char(i * 7)`. Because 7 is odd, every
// run of 256 consecutive values of i covers all 256 byte values, including zero, CR and LF. The
// file part therefore has to travel as raw binary.
void TestNVNetwork::uploadSendsFieldsAndFilePart()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("logo.png");
    QByteArray content("\x89PNG\r\n\x1a\n");
    for (int i = 0; i < 70000; ++i) {
        content.append(char(i * 7));
    }
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    ScriptedHttpServer server;
    server.enqueueText("SUCCESS");
    NVNetwork network(server.baseUrl("/api/v2"));
    QCOMPARE(await(network.uploadFile({{"clientIdHash", "h 7"}, {"clientId", "7"}}, path)), QString("SUCCESS"));
    const auto& request = server.requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    // The upload always goes to the fixed path `clients/upload_client_logo.php` under the base
    // address, whatever the arguments.
    QCOMPARE(request.target, QByteArray("/api/v2/clients/upload_client_logo.php"));
    const QByteArray contentType = request.headers.value("content-type");
    QVERIFY2(contentType.startsWith("multipart/form-data; boundary="), contentType.constData());
    // A missing Content-Length header would convert to 0 and fail here. The header must equal the
    // size of the body the server actually received.
    QCOMPARE(request.headers.value("content-length").toLongLong(), request.body.size());

    // A standard multipart reader sees the two fields, then the file, in this order.
    const QByteArray parsed = python("import sys, json, email.parser, email.policy\n"
                                     "raw = sys.stdin.buffer.read()\n"
                                     "msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(raw)\n"
                                     "out = []\n"
                                     "for part in msg.iter_parts():\n"
                                     "    out.append([part.get_param('name', header='content-disposition'),\n"
                                     "                part.get_filename(), part.get_content_type(),\n"
                                     "                part.get_payload(decode=True).hex()])\n"
                                     "sys.stdout.write(json.dumps(out))",
                                     "Content-Type: " + contentType + "\r\n\r\n" + request.body);
    // A Content-Type header line is prepended so the email parser treats the body as a MIME
    // message. Each payload is returned as hex so binary content survives the trip through JSON.
    const QJsonArray parts = QJsonDocument::fromJson(parsed).array();
    // There must be exactly three parts: the two fields in the given order, then the file. The
    // file part is named `txtFile`, its filename is the path's last component, and its type is
    // `application/octet-stream` even though the file ends in `.png`.
    QCOMPARE(parts.size(), 3);
    QCOMPARE(parts[0].toArray()[0].toString(), QString("clientIdHash"));
    QCOMPARE(QByteArray::fromHex(parts[0].toArray()[3].toString().toLatin1()), QByteArray("h 7"));
    QCOMPARE(parts[1].toArray()[0].toString(), QString("clientId"));
    QCOMPARE(QByteArray::fromHex(parts[1].toArray()[3].toString().toLatin1()), QByteArray("7"));
    QCOMPARE(parts[2].toArray()[0].toString(), QString("txtFile"));
    QCOMPARE(parts[2].toArray()[1].toString(), QString("logo.png"));
    QCOMPARE(parts[2].toArray()[2].toString(), QString("application/octet-stream"));
    QCOMPARE(QByteArray::fromHex(parts[2].toArray()[3].toString().toLatin1()), content);
}

void TestNVNetwork::uploadDecodesUtf8AndRaisesOnStatus()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.jpg");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("jpg");
    }
    ScriptedHttpServer server;
    server.enqueue(200, "text/plain", "\xc3\xab"); // no charset: still UTF-8 here
    server.enqueue(500, "text/plain", "SUCCESS");
    server.enqueue(201, "text/plain", "SUCCESS");
    NVNetwork network(server.baseUrl());
    // `fetchData` decodes the same two bytes without a charset as two Latin-1 characters.
    // `uploadFile` must instead return the single character ë.
    QCOMPARE(await(network.uploadFile({}, path)), QString::fromUtf8("ë"));
    // Both a 500 and a 201 must raise `NVNetworkExceptionStreamedResponse` even though the body
    // reads "SUCCESS". The request count below shows each call was sent exactly once.
    QVERIFY_THROWS_EXCEPTION(NVNetworkExceptionStreamedResponse, await(network.uploadFile({}, path)));
    QVERIFY_THROWS_EXCEPTION(NVNetworkExceptionStreamedResponse, await(network.uploadFile({}, path)));
    QCOMPARE(server.requests().size(), 3);
}

// A path that does not exist and a path that is a directory must both raise `NVFileException`
// before anything is sent.
void TestNVNetwork::uploadOfUnreadableFileSendsNothing()
{
    ScriptedHttpServer server;
    server.enqueueText("SUCCESS");
    NVNetwork network(server.baseUrl());
    QTemporaryDir dir;
    QVERIFY_THROWS_EXCEPTION(NVFileException, await(network.uploadFile({}, dir.filePath("missing.png"))));
    QVERIFY_THROWS_EXCEPTION(NVFileException, await(network.uploadFile({}, dir.path())));
    // The 50 ms wait lets the event loop run, so that any request that had been started would
    // reach the server before the check for an empty request list.
    QTest::qWait(50);
    QVERIFY(server.requests().isEmpty());
}

QTEST_GUILESS_MAIN(TestNVNetwork)
#include "test_nv_network.moc"
