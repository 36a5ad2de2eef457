// Every failed request leaves one line in the log file with its endpoint and cause, and never a
// field value, a token, a password or a reply's content. Refusals and transport errors come
// from the real service (and a closed port); replies the service never gives (undecodable, not
// "SUCCESS") from the scripted reply server.
#include "scripted_http_server.h"
#include "server_fixture.h"
#include "task_wait.h"

#include "classes/providers/provider_client.h"
#include "classes/providers/provider_donor.h"
#include "classes/providers/provider_receipt.h"
#include "classes/providers/provider_statistics.h"
#include "core/log_file.h"
#include "core/nv_json.h"
#include "decode_error.h"

#include <QFile>
#include <QTcpServer>
#include <QTest>
#include <functional>

using namespace servertest;
using test_support::await;

namespace {

// Field values no line may show.
const QString token = QStringLiteral("tok-5e3cf1d0-never-logged");
// The password is passed to a password change and built into a file path below, so a line that
// quotes either one fails the check.
const QString password = QStringLiteral("pw-Zanele-never-logged");
// Embedded in every scripted reply, so a line that quotes the reply's content fails the check.
const QByteArray replySecret = "Zanele-Dlamini-never-logged";

// Reads the whole log and drops empty lines. A log that cannot be opened counts as zero lines, so
// the before/after difference still works before anything has been written.
QStringList logLines()
{
    QFile file(LogFile::path());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// A loopback port that nothing listens on.
quint16 closedPort()
{
    // Port 0 lets the system pick a free port. The probe closes when it goes out of scope on
    // return, so a connection to that port is refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

class TestE2ERequestLog : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    // XDG_STATE_HOME points here, so the log file lands in a directory that is removed after the
    // run.
    QTemporaryDir _state;
    std::unique_ptr<Server> _server;
    QString _api;
    // Each row that uses it queues exactly one reply and then makes one request to it.
    ScriptedHttpServer _scripted;

private Q_SLOTS:
    void initTestCase()
    {
        // Must be set before LogFile::install, which resolves the log path from it. The QCOMPARE
        // below confirms that the path ended up under this directory.
        qputenv("XDG_STATE_HOME", _state.path().toUtf8());
        LogFile::install();
        QCOMPARE(LogFile::path(), _state.path() + "/dms/dms.log");
        _server = std::make_unique<Server>(freshDatabaseUrl(_dir));
        QVERIFY(_server->start());
        _api = _server->base() + QStringLiteral("/api/1.0.0");
    }

    void cleanupTestCase() { LogFile::uninstall(); }

    // Each row pairs a request with the text its single log line must contain. The request gets
    // the test object as an argument, so it can reach _api and _scripted when it runs.
    void oneLineWithItsCause_data()
    {
        using Request = std::function<void(TestE2ERequestLog*)>;
        QTest::addColumn<Request>("request");
        QTest::addColumn<QString>("expected");

        // The real service refuses a token it never issued.
        QTest::newRow("refused by the service") << Request([](TestE2ERequestLog* t) {
            DonorProvider donors(t->_api, nullptr);
            // A token the service never issued, so the service answers 401 and the provider
            // throws.
            QVERIFY_THROWS_EXCEPTION(NVNetworkException, await(donors.getSpecificDonor(token, 4)));
        }) << "warning dms.network: request to donors/get_specific_donor.php failed: HTTP status 401";
        QTest::newRow("password change refused") << Request([](TestE2ERequestLog* t) {
            ClientProvider clients(t->_api, nullptr);
            QVERIFY_THROWS_EXCEPTION(NVNetworkException, await(clients.changePassword(token, 7, password)));
        }) << "warning dms.network: request to clients/change_password.php failed: HTTP status 401";
        QTest::newRow("no server") << Request([](TestE2ERequestLog*) {
            // The base URL names a port nothing listens on, so the failure is in transport, not an
            // HTTP status.
            StatisticsProvider stats(QStringLiteral("http://127.0.0.1:%1/api/1.0.0").arg(closedPort()), nullptr);
            QVERIFY_THROWS_EXCEPTION(NVTransportException, await(stats.getStatistics(token)));
        })
                                   << "warning dms.network: request to statistics/get_data.php failed: network error "
                                      "ConnectionRefusedError";
        QTest::newRow("upload refused by the service") << Request([](TestE2ERequestLog* t) {
            // A real image file, so the upload fails at the service and not while reading the
            // file.
            QTemporaryDir dir;
            QFile logo(dir.filePath("logo.png"));
            QVERIFY(logo.open(QIODevice::WriteOnly));
            logo.write(imageBytes(8, 8));
            logo.close();
            NVNetwork network(t->_api);
            QVERIFY_THROWS_EXCEPTION(
                NVNetworkExceptionStreamedResponse,
                await(network.uploadFile({{"clientIdHash", token}, {"clientId", "7"}}, logo.fileName())));
        }) << "warning dms.network: request to clients/upload_client_logo.php failed: HTTP status 401";
        QTest::newRow("unreadable logo file")
            << Request([](TestE2ERequestLog* t) {
                   NVNetwork network(t->_api);
                   QVERIFY_THROWS_EXCEPTION(
                       NVFileException,
                       await(network.uploadFile({{"clientIdHash", token}}, "/nonexistent/" + password + ".png")));
               })
            << "warning dms.network: request to clients/upload_client_logo.php failed: the file to upload cannot "
               "be read";

        // Replies the service never gives.
        QTest::newRow("record that does not decode")
            << Request([](TestE2ERequestLog* t) {
                   // donorId is a string, so decoding fails on that field. The line may name the
                   // field but not the last name that carries the secret.
                   t->_scripted.enqueueJson(R"({"donorId": "four", "donorLastName": ")" + replySecret + R"("})");
                   DonorProvider donors(t->_scripted.baseUrl("/api/1.0.0"), nullptr);
                   QVERIFY_THROWS_EXCEPTION(KVDecodeError, await(donors.getSpecificDonor(token, 4)));
               })
            << "warning dms.store: reply of donors/get_specific_donor.php not usable: decode error: donorId: "
               "integer or null required";
        QTest::newRow("reply that is not JSON") << Request([](TestE2ERequestLog* t) {
            t->_scripted.enqueueJson("<html>" + replySecret);
            StatisticsProvider stats(t->_scripted.baseUrl("/api/1.0.0"), nullptr);
            QVERIFY_THROWS_EXCEPTION(NVJsonFormatException, await(stats.getStatistics(token)));
        }) << "warning dms.store: reply of statistics/get_data.php not usable: decode error: the reply is not JSON";
        QTest::newRow("bytes invalid in their character set")
            << Request([](TestE2ERequestLog* t) {
                   // These leading bytes make the reply invalid UTF-8, as the expected line
                   // states.
                   t->_scripted.enqueueJson("[\"\xc3\x28" + replySecret + "\"]");
                   DonorProvider donors(t->_scripted.baseUrl("/api/1.0.0"), nullptr);
                   QVERIFY_THROWS_EXCEPTION(NVDecodeCharsetException, await(donors.refreshDonors(token)));
               })
            // Decoded by the store off the window's thread, as the receipt list is.
            << "warning dms.store: reply of donors/get_all_donors_for_client_redacted.php not usable: decode error: "
               "the reply is not valid UTF-8";
        QTest::newRow("long list decoded off the window's thread") << Request([](TestE2ERequestLog* t) {
            // A string receiptId breaks decoding. Only the prefix up to "decode error:" is
            // checked, and any std::exception counts.
            t->_scripted.enqueueJson(R"([{"receiptId": ")" + replySecret + R"("}])");
            ReceiptProvider receipts(t->_scripted.baseUrl("/api/1.0.0"), nullptr);
            QVERIFY_THROWS_EXCEPTION(std::exception, await(receipts.getAllReceiptsForClient(token)));
        }) << "warning dms.store: reply of receipts/get_all_receipts_for_client.php not usable: decode error:";
        QTest::newRow("change not confirmed")
            << Request([](TestE2ERequestLog* t) {
                   // "DENIED " (7 characters) plus the 27-character secret makes the 34 the line
                   // reports. The line gives the reply's length, never its text, and the store
                   // returns false instead of throwing.
                   t->_scripted.enqueueText("DENIED " + replySecret);
                   ReceiptProvider receipts(t->_scripted.baseUrl("/api/1.0.0"), nullptr);
                   QVERIFY(!await(receipts.deleteReceipt(token, 5)));
               })
            << "warning dms.store: reply of receipts/delete_receipt.php not usable: the reply is not SUCCESS (34 "
               "characters)";
    }

    void oneLineWithItsCause()
    {
        QFETCH(std::function<void(TestE2ERequestLog*)>, request);
        QFETCH(QString, expected);
        // Counted before the request, so only lines this row adds are examined.
        const qsizetype before = logLines().size();
        request(this);
        // A failing QVERIFY inside the lambda returns only from the lambda, so the failure is
        // checked here before the log is read.
        if (QTest::currentTestFailed())
            return;
        const QStringList added = logLines().mid(before);
        // Exactly one line: a second line for the same failure also fails the row.
        QCOMPARE(added.size(), 1);
        // contains, not equality, so text around the message is allowed. On failure the actual
        // line is printed.
        QVERIFY2(added[0].contains(expected), qPrintable(added[0]));
        QVERIFY2(!added[0].contains(token) && !added[0].contains(password) &&
                     !added[0].contains(QString::fromUtf8(replySecret)),
                 qPrintable(added[0]));
    }

    void successLeavesNoLine()
    {
        // The same password constant as the failing rows, so a success path that logged it would
        // also be caught.
        QVERIFY(_server->addClient(QStringLiteral("log@example.org"), password));
        const qsizetype before = logLines().size();
        ClientProvider clients(_api, nullptr);
        QVERIFY(await(clients.login(QStringLiteral("log@example.org"), password)));
        DonorProvider donors(_api, nullptr);
        // The token comes from the login, so the service accepts it and nothing is logged.
        QVERIFY(await(donors.refreshDonors(*clients.client()->clientIdHash)));
        // A wrong password is an answer, not a failure.
        QVERIFY(!await(clients.login(QStringLiteral("log@example.org"), QStringLiteral("not-it"))));
        // A successful login, a refresh and a refused login together must add no line.
        QCOMPARE(logLines().mid(before), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestE2ERequestLog)
#include "test_e2e_request_log.moc"
