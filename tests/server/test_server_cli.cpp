// The administration commands: clients, passwords from standard input, demo data, backup.
#include "server_fixture.h"

#include "kv_client.h"
#include "kv_donor_redacted.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTest>

using namespace servertest;

// All tests share one database, created in initTestCase, and run in declaration order. The clients
// and passwords set up in passwordsComeFromStandardInput are used by the later stop and backup
// tests.
class TestServerCli : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    QString _url;

    // Every command gets the shared database and the test password cost. input is passed to runCli
    // as what the tool reads on standard input.
    CliResult cli(QStringList args, const QByteArray& input = {})
    {
        args << QStringLiteral("--db") << _url << QStringLiteral("--password-cost") << QStringLiteral("test");
        return runCli(args, input);
    }
    // Gives every required field of "client add" except the password, which the tool reads from
    // standard input.
    QStringList addArgs(const QString& email)
    {
        return {QStringLiteral("client"),
                QStringLiteral("add"),
                QStringLiteral("--email"),
                email,
                QStringLiteral("--name"),
                QStringLiteral("Naam"),
                QStringLiteral("--name-af"),
                QStringLiteral("Naam af"),
                QStringLiteral("--telephone"),
                QStringLiteral("012"),
                QStringLiteral("--postal-address"),
                QStringLiteral("P"),
                QStringLiteral("--physical-address"),
                QStringLiteral("Q")};
    }

private Q_SLOTS:
    void initTestCase() { _url = freshDatabaseUrl(_dir); }

    void helpNamesEveryCommand()
    {
        const CliResult r = runCli({QStringLiteral("--help")});
        QCOMPARE(r.exitCode, 0);
        // Each command name and main option must appear in the help text. Each one is reported by
        // name if missing.
        for (const char* word : {"serve", "client add", "client list", "client enable", "client disable",
                                 "client set-password", "seed-demo", "backup", "--db", "--listen", "--tls-cert"}) {
            QVERIFY2(r.out.contains(word), word);
        }
    }

    void passwordsComeFromStandardInput()
    {
        // Exit codes here: 2 for a password that is too short (five characters), non-zero for no
        // input at all, 0 on success, 1 for a duplicate. The duplicate differs only in case, so
        // addresses are compared without regard to case.
        CliResult r = cli(addArgs(QStringLiteral("short@example.org")), "12345\n");
        QCOMPARE(r.exitCode, 2);
        QVERIFY(r.err.contains("too short"));
        r = cli(addArgs(QStringLiteral("none@example.org")), {});
        QVERIFY(r.exitCode != 0);
        QCOMPARE(cli(addArgs(QStringLiteral("ok@example.org")), "123456\n").exitCode, 0);
        QCOMPARE(cli(addArgs(QStringLiteral("OK@example.org")), "123456\n").exitCode, 1); // same address
        const CliResult list = cli({QStringLiteral("client"), QStringLiteral("list")});
        QVERIFY(list.out.contains("ok@example.org"));
        QVERIFY(!list.out.contains("short@example.org"));
        QVERIFY(!list.out.contains("none@example.org"));
        // The list must show no password hashes.
        QVERIFY(!list.out.contains("argon2"));

        // set-password uses the same rules: 2 for a short password, 0 when set, 1 for an unknown
        // address.
        QCOMPARE(
            cli({QStringLiteral("client"), QStringLiteral("set-password"), QStringLiteral("ok@example.org")}, "abc\n")
                .exitCode,
            2);
        QCOMPARE(cli({QStringLiteral("client"), QStringLiteral("set-password"), QStringLiteral("ok@example.org")},
                     "another-one\n")
                     .exitCode,
                 0);
        QCOMPARE(cli({QStringLiteral("client"), QStringLiteral("set-password"), QStringLiteral("ghost@example.org")},
                     "another-one\n")
                     .exitCode,
                 1);

        Server server(_url);
        QVERIFY(server.start());
        // After set-password the old password no longer signs in.
        QVERIFY(server.signIn(QStringLiteral("ok@example.org"), QStringLiteral("123456")).first.isEmpty());
        const auto [token, id] = server.signIn(QStringLiteral("ok@example.org"), QStringLiteral("another-one"));
        QVERIFY(!token.isEmpty());
        // Disabling ends the sessions at once; enabling lets the client sign in again.
        QCOMPARE(cli({QStringLiteral("client"), QStringLiteral("disable"), QStringLiteral("ok@example.org")}).exitCode,
                 0);
        // The disable came from a separate process while the service kept running, yet the token
        // from before is refused with 401 on the next request.
        QCOMPARE(
            server.post(QStringLiteral("statistics/get_data.php"), {{QStringLiteral("clientIdHash"), token}}).status,
            401);
        QCOMPARE(cli({QStringLiteral("client"), QStringLiteral("enable"), QStringLiteral("ok@example.org")}).exitCode,
                 0);
        QVERIFY(!server.signIn(QStringLiteral("ok@example.org"), QStringLiteral("another-one")).first.isEmpty());
    }

    void seedDemo()
    {
        // The demo password is read from standard input and must never be printed. A second
        // seed-demo must exit 1 because the demo data exists already.
        const CliResult r = cli({QStringLiteral("seed-demo"), QStringLiteral("--donors"), QStringLiteral("60"),
                                 QStringLiteral("--receipts"), QStringLiteral("300")},
                                "demo-password\n");
        QCOMPARE(r.exitCode, 0);
        QVERIFY(!r.out.contains("demo-password"));
        QCOMPARE(cli({QStringLiteral("seed-demo")}, "demo-password\n").exitCode, 1); // exists already

        Server server(_url);
        QVERIFY(server.start());
        const auto [token, id] = server.signIn(QStringLiteral("demo@example.org"), QStringLiteral("demo-password"));
        QVERIFY(!token.isEmpty());
        const QJsonArray donors =
            QJsonDocument::fromJson(server
                                        .post(QStringLiteral("donors/get_all_donors_for_client_redacted.php"),
                                              {{QStringLiteral("clientIdHash"), token}})
                                        .body)
                .array();
        QCOMPARE(donors.size(), 60);
        QSet<DonorCategory> categories;
        QSet<QString> languages;
        bool nonAscii = false, missingOptional = false;
        // Collects categories, languages, whether any display name has a non-ASCII character, and
        // whether any donor lacks a birth date. These show the demo data covers those cases.
        for (const auto v : donors) {
            const KVDonorRedacted d = KVDonorRedacted::fromJson(v.toObject());
            categories << d.donorCategory;
            languages << d.donorLanguage;
            const QString name = d.nameToDisplay();
            nonAscii = nonAscii || std::any_of(name.begin(), name.end(), [](QChar c) { return c.unicode() > 127; });
            missingOptional = missingOptional || !d.donorBirthDate;
        }
        QCOMPARE(categories.size(), 6);
        QVERIFY(languages.contains(QStringLiteral("english")) && languages.contains(QStringLiteral("afrikaans")) &&
                languages.size() > 2);
        QVERIFY(nonAscii);
        QVERIFY(missingOptional);
        const QJsonArray receipts =
            QJsonDocument::fromJson(server
                                        .post(QStringLiteral("receipts/get_all_receipts_for_client.php"),
                                              {{QStringLiteral("clientIdHash"), token}})
                                        .body)
                .array();
        QCOMPARE(receipts.size(), 300);
        // Spread over three tax years: the earliest on or after 1 March two years before this tax year.
        const QDate today = QDate::currentDate();
        // Tax years start on 1 March. A day in February of year Y gives taxYear Y-1, so the
        // earliest receipt must fall in [1 March of Y-3, 1 March of Y-2). The fixed-width
        // "YYYY-MM-DD hh:mm:ss" format makes string comparison follow date order.
        const int taxYear = today.month() >= 3 ? today.year() : today.year() - 1;
        // The test takes the first and last elements of the reply as the earliest and latest
        // receipts.
        const QString first = receipts.first().toObject().value(QLatin1String("receiptDate")).toString();
        const QString last = receipts.last().toObject().value(QLatin1String("receiptDate")).toString();
        QVERIFY(first >= QStringLiteral("%1-03-01 00:00:00").arg(taxYear - 2));
        QVERIFY(first < QStringLiteral("%1-03-01 00:00:00").arg(taxYear - 1));
        QVERIFY(last >= QStringLiteral("%1-03-01 00:00:00").arg(taxYear));
        const KVClient c =
            KVClient::fromJson(QJsonDocument::fromJson(server
                                                           .post(QStringLiteral("clients/refresh_client_data.php"),
                                                                 {{QStringLiteral("clientIdHash"), token},
                                                                  {QStringLiteral("clientId"), QString::number(id)}})
                                                           .body)
                                   .object());
        QVERIFY(c.logoFileName);
        const Reply logo = server.get(QStringLiteral("/uploads/%1/%2").arg(id).arg(*c.logoFileName));
        QCOMPARE(logo.status, 200);
        QVERIFY(logo.body.startsWith("\x89PNG"));
    }

    // With a certificate the service speaks TLS only, and stops cleanly on SIGTERM.
    void tlsAndCleanStop()
    {
        // A self-signed certificate for localhost, valid for two days, with an unencrypted key
        // (-nodes) so the service can read it without a passphrase.
        const QString cert = _dir.filePath(QStringLiteral("cert.pem")), key = _dir.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), key,
                       QStringLiteral("-out"), cert, QStringLiteral("-days"), QStringLiteral("2"),
                       QStringLiteral("-subj"), QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=DNS:localhost")});
        QVERIFY(openssl.waitForFinished(60000) && openssl.exitCode() == 0);
        Server server(_url);
        QVERIFY(server.start({QStringLiteral("--tls-cert"), cert, QStringLiteral("--tls-key"), key}));
        QVERIFY(server.base().startsWith(QLatin1String("https://127.0.0.1:")));

        QSslSocket socket;
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setCaCertificates(QSslCertificate::fromPath(cert));
        socket.setSslConfiguration(config);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), static_cast<quint16>(server.port()),
                                      QStringLiteral("localhost"));
        QVERIFY2(socket.waitForEncrypted(10000), qPrintable(socket.errorString()));
        socket.write("POST /api/1.0.0/statistics/get_data.php HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n"
                     "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 0\r\n\r\n");
        QByteArray got;
        // Reads until the server closes or stays silent for 5 s. A 401 for the request without a
        // token shows HTTP is served over TLS.
        while (socket.waitForReadyRead(5000)) {
            got += socket.readAll();
        }
        QVERIFY2(got.startsWith("HTTP/1.1 401"), got.left(40).constData());
        // Plain HTTP on the TLS port gets no reply.
        QVERIFY(!server.raw("GET /uploads/1/x HTTP/1.1\r\nHost: x\r\n\r\n", 3000).startsWith("HTTP/1.1"));
        // stop() must report exit code 0.
        QCOMPARE(server.stop(), 0);
    }

    // SIGTERM while a request is half sent: the request still gets its reply, then exit 0.
    void stopFinishesRequestsInFlight()
    {
        Server server(_url);
        QVERIFY(server.start());
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(server.port()));
        QVERIFY(socket.waitForConnected(5000));
        // Content-Length counts the whole body, but only its first 10 bytes go out before SIGTERM.
        // The server has to keep waiting for the rest across the signal.
        const QByteArray body = "emailAddress=ok%40example.org&password=another-one";
        socket.write("POST /api/1.0.0/clients/login.php HTTP/1.1\r\nHost: x\r\n"
                     "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                     QByteArray::number(body.size()) + "\r\n\r\n" + body.left(10));
        QVERIFY(socket.waitForBytesWritten(5000));
        QTest::qWait(300);
        server.signalTerm();
        QTest::qWait(300);
        socket.write(body.mid(10));
        QByteArray got;
        while (socket.waitForReadyRead(5000)) {
            got += socket.readAll();
        }
        QVERIFY2(got.startsWith("HTTP/1.1 200"), got.left(40).constData());
        QVERIFY(got.contains("\"clientIdHash\""));
        QVERIFY(got.contains("Connection: close"));
        QCOMPARE(server.waitForExit(), 0);
    }

    void backup()
    {
        const QString file = _dir.filePath(QStringLiteral("copy.sqlite3"));
        const CliResult r = cli({QStringLiteral("backup"), file});
        // With PostgreSQL the tool refuses with exit 2 and points to pg_dump.
        if (databaseKind() == QLatin1String("postgresql")) {
            QCOMPARE(r.exitCode, 2);
            QVERIFY(r.err.contains("pg_dump"));
            return;
        }
        QCOMPARE(r.exitCode, 0);
        {
            // The copy is opened through its own connection, in an inner scope so it is destroyed
            // before removeDatabase.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("copy"));
            db.setDatabaseName(file);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
            // The client added earlier must be in the copy exactly once.
            QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM clients WHERE email = 'ok@example.org'")) && q.next());
            QCOMPARE(q.value(0).toInt(), 1);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("copy"));
        QCOMPARE(cli({QStringLiteral("backup"), file}).exitCode, 1); // never overwrites
    }
};

QTEST_GUILESS_MAIN(TestServerCli)
#include "test_server_cli.moc"
