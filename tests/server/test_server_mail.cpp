// The organisation's mail settings and its record of sent mail, on SQLite and PostgreSQL: the
// password is sealed with a key kept outside the database and never returned but to send, and
// a year-end run resumes from the record.
#include "server_fixture.h"

#include "kv_donor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTest>

using namespace servertest;

namespace {

// The one password every test stores; its UTF-8 bytes are looked for in replies, in the table,
// decoded or not, and in the server log, and must turn up only in get_send_settings.php.
const QString password = QStringLiteral("smtp-Secret-42");

// Builds a complete, acceptable update_settings.php form: port 587 with starttls, 30 per minute,
// an empty replyTo and two subject/body pairs whose {taxYear} and {donorName} placeholders are
// stored verbatim. The refusal test changes exactly one entry of it, so every other entry must
// stay valid.
Fields settingsFields(const QString& token, const QString& smtpPassword)
{
    return {{QStringLiteral("clientIdHash"), token},
            {QStringLiteral("host"), QStringLiteral("mail.example.org")},
            {QStringLiteral("port"), QStringLiteral("587")},
            {QStringLiteral("security"), QStringLiteral("starttls")},
            {QStringLiteral("user"), QStringLiteral("office")},
            {QStringLiteral("password"), smtpPassword},
            {QStringLiteral("fromName"), QStringLiteral("Hoop Trust")},
            {QStringLiteral("fromAddress"), QStringLiteral("office@example.org")},
            {QStringLiteral("replyTo"), QString()},
            {QStringLiteral("perMinute"), QStringLiteral("30")},
            {QStringLiteral("subjectEn"), QStringLiteral("Your certificate {taxYear}")},
            {QStringLiteral("bodyEn"), QStringLiteral("Dear {donorName}\nThank you.")},
            {QStringLiteral("subjectAf"), QStringLiteral("U sertifikaat {taxYear}")},
            {QStringLiteral("bodyAf"), QStringLiteral("Beste {donorName}\nDankie.")}};
}

// Returns a copy in which every entry named name gets value; the list is taken by value, so the
// caller's list is untouched. A name that is not present leaves the list as it was and appends
// nothing, which is why receiptId is added with append below.
Fields with(Fields fields, const QString& name, const QString& value)
{
    for (auto& field : fields) {
        if (field.first == name) {
            field.second = value;
        }
    }
    return fields;
}

// A body that is not a JSON object parses to an empty object, so later value() lookups give
// defaults such as false or 0 instead of failing.
QJsonObject object(const Reply& reply)
{
    return QJsonDocument::fromJson(reply.body).object();
}

qint64 addDonor(Server& server, const QString& token, qint64 clientId, qint64 number)
{
    KVDonor d;
    d.clientId = clientId;
    d.donorNumber = number;
    d.donorCategory = DonorCategory::company;
    d.donorTradingName = QStringLiteral("Firma %1").arg(number);
    d.donorLanguage = QStringLiteral("english");
    d.donorEmailAddress = QStringLiteral("firma%1@example.org").arg(number);
    const Reply r = server.post(
        QStringLiteral("donors/add_donor.php"),
        {{QStringLiteral("clientIdHash"), token}, {QStringLiteral("donorToAdd"), QString::fromUtf8(d.toJson())}});
    return r.status == 200 ? object(r).value(QLatin1String("donorId")).toInteger() : -1;
}

// A record_sent.php form for a certificate in which address, send time, SMTP reply and message id
// are fixed, so records differ only by donor and tax year.
Fields sentFields(const QString& token, qint64 donorId, const QString& taxYear)
{
    return {{QStringLiteral("clientIdHash"), token},
            {QStringLiteral("donorId"), QString::number(donorId)},
            {QStringLiteral("document"), QStringLiteral("certificate")},
            {QStringLiteral("taxYear"), taxYear},
            {QStringLiteral("address"), QStringLiteral("firma@example.org")},
            {QStringLiteral("sentAt"), QStringLiteral("2026-05-02 10:15:00")},
            {QStringLiteral("reply"), QStringLiteral("250 2.0.0 Ok: queued as 4F2")},
            {QStringLiteral("messageId"), QStringLiteral("<abc@example.org>")}};
}

// Donor ids are returned in the order of the reply's array. A body that is not an array, such as
// an error reply, also yields an empty list, so an empty result by itself does not show that the
// call was allowed.
QList<qint64> sentDonors(Server& server, const QString& token, const QString& taxYear)
{
    const Reply r = server.post(QStringLiteral("mail/get_sent.php"),
                                {{QStringLiteral("clientIdHash"), token}, {QStringLiteral("taxYear"), taxYear}});
    QList<qint64> ids;
    for (const QJsonValue v : QJsonDocument::fromJson(r.body).array()) {
        ids << v.toObject().value(QLatin1String("donorId")).toInteger();
    }
    return ids;
}

} // namespace

class TestServerMail : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Covers the whole life of the password: no key before a first save, a sealed column, a
    // readable value only from get_send_settings.php, keeping it on an empty update, and a clear
    // 409 once the key no longer matches.
    void settingsKeepThePasswordSealedAndUnsaid()
    {
        QTemporaryDir dir;
        const QString keyPath = dir.filePath(QStringLiteral("keys/mail.key"));
        // The keys directory is made before start; the key file itself must still not exist until
        // a password is first stored.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("keys")));
        Server server(freshDatabaseUrl(dir));
        QVERIFY(server.start({QStringLiteral("--mail-key"), keyPath}));
        QVERIFY(server.addClient(QStringLiteral("m@example.org"), QStringLiteral("secret-m")));
        const auto [token, clientId] = server.signIn(QStringLiteral("m@example.org"), QStringLiteral("secret-m"));

        // Nothing stored yet: defaults, no password, and no key made for nothing.
        const Reply empty =
            server.post(QStringLiteral("mail/get_settings.php"), {{QStringLiteral("clientIdHash"), token}});
        QCOMPARE(empty.status, 200);
        QCOMPARE(object(empty).value(QLatin1String("passwordSet")).toBool(), false);
        QCOMPARE(object(empty).value(QLatin1String("port")).toInt(), 587);
        // Reading defaults must not create the key file.
        QVERIFY(!QFile::exists(keyPath));

        QCOMPARE(server.post(QStringLiteral("mail/update_settings.php"), settingsFields(token, password)).status, 200);
        QVERIFY(QFile::exists(keyPath));
        // Masks away the owner read and write bits; any group, other or execute bit left over
        // makes the result differ from the empty permission set.
        QCOMPARE(QFileInfo(keyPath).permissions() &
                     ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFileDevice::Permissions());
        // The key file holds exactly 32 bytes.
        QCOMPARE(QFileInfo(keyPath).size(), 32);

        const Reply read =
            server.post(QStringLiteral("mail/get_settings.php"), {{QStringLiteral("clientIdHash"), token}});
        QCOMPARE(read.status, 200);
        // Checks the raw reply bytes as well as the parsed object, so the password cannot hide
        // under another field name.
        QVERIFY(!read.body.contains(password.toUtf8()));
        QVERIFY(!object(read).contains(QLatin1String("password")));
        QCOMPARE(object(read).value(QLatin1String("passwordSet")).toBool(), true);
        QCOMPARE(object(read).value(QLatin1String("host")).toString(), QStringLiteral("mail.example.org"));
        QCOMPARE(object(read).value(QLatin1String("perMinute")).toInt(), 30);
        QCOMPARE(object(read).value(QLatin1String("bodyAf")).toString(), QStringLiteral("Beste {donorName}\nDankie."));

        // The table holds neither the password nor anything that reads back without the key.
        QByteArray sealed;
        {
            // The inner block ends db and q before removeDatabase, since Qt warns when a
            // connection is removed while still in use.
            QSqlDatabase db = openDirect(server.dbUrl(), QStringLiteral("raw"));
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("SELECT password_sealed, smtp_user FROM mail_settings")));
            QVERIFY(q.next());
            sealed = q.value(0).toByteArray();
            QCOMPARE(q.value(1).toString(), QStringLiteral("office"));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("raw"));
        QVERIFY(!sealed.isEmpty());
        QVERIFY(!sealed.contains(password.toUtf8()));
        // Also decodes the column as base64, so a password that is merely encoded would still be
        // caught.
        QVERIFY(!QByteArray::fromBase64(sealed).contains(password.toUtf8()));

        // To send: the password itself, not to be kept by anyone on the way.
        const Reply send =
            server.post(QStringLiteral("mail/get_send_settings.php"), {{QStringLiteral("clientIdHash"), token}});
        QCOMPARE(send.status, 200);
        QCOMPARE(object(send).value(QLatin1String("password")).toString(), password);
        // The reply that carries the password must also tell caches not to store it.
        QCOMPARE(send.headers.value("cache-control"), QByteArray("no-store"));

        // An empty password keeps the stored one; a new one replaces it.
        QCOMPARE(server
                     .post(QStringLiteral("mail/update_settings.php"),
                           with(settingsFields(token, QString()), QStringLiteral("host"), QStringLiteral("smtp.x.org")))
                     .status,
                 200);
        // The update before this sent an empty password and a new host; the host changes while the
        // password reads back unchanged.
        const Reply kept =
            server.post(QStringLiteral("mail/get_send_settings.php"), {{QStringLiteral("clientIdHash"), token}});
        QCOMPARE(object(kept).value(QLatin1String("password")).toString(), password);
        QCOMPARE(object(kept).value(QLatin1String("host")).toString(), QStringLiteral("smtp.x.org"));

        // Without the session's token nothing is said, and nothing changes.
        for (const char* endpoint : {"mail/get_settings.php", "mail/get_send_settings.php"}) {
            QCOMPARE(server.post(QString::fromLatin1(endpoint), {{QStringLiteral("clientIdHash"), QStringLiteral("x")}})
                         .status,
                     401);
        }
        QCOMPARE(server.post(QStringLiteral("mail/update_settings.php"), settingsFields(QStringLiteral("x"), password))
                     .status,
                 401);

        // A key that was lost or replaced: the service says so instead of sending garbage.
        server.stop();
        QFile key(keyPath);
        QVERIFY(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Same 32-byte length, so only the content differs; the stored seal no longer opens and
        // get_send_settings.php must answer 409.
        key.write(QByteArray(32, 'k'));
        key.close();
        QVERIFY(server.start({QStringLiteral("--mail-key"), keyPath}));
        // Restarting ends the earlier session, so a new token is needed.
        const auto [token2, clientId2] = server.signIn(QStringLiteral("m@example.org"), QStringLiteral("secret-m"));
        Q_UNUSED(clientId2);
        const Reply lost =
            server.post(QStringLiteral("mail/get_send_settings.php"), {{QStringLiteral("clientIdHash"), token2}});
        QCOMPARE(lost.status, 409);
        QVERIFY2(lost.body.contains("Enter it again"), lost.body.constData());
        // Even the failed unseal must not write the password to the log.
        QVERIFY(!server.log().contains(password.toUtf8()));
    }

    // Each row replaces one field of an otherwise acceptable form. Ports 0 and 65536 lie just
    // outside the range a TCP port can take, "25a" is not a number, and 6001 is refused where 30
    // is accepted.
    void settingsRefuseWhatCannotBeSent_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::newRow("port zero") << "port"
                                   << "0";
        QTest::newRow("port too big") << "port"
                                      << "65536";
        QTest::newRow("port not a number") << "port"
                                           << "25a";
        QTest::newRow("unknown security") << "security"
                                          << "ssl";
        // A CR LF in a subject or a line break in the sender would add lines to the message header
        // or the SMTP dialogue, so both must be refused.
        QTest::newRow("header injection in the subject") << "subjectEn"
                                                         << "Hi\r\nBcc: all@example.org";
        QTest::newRow("line break in the sender") << "fromAddress"
                                                  << "a@example.org\nRCPT TO:<x@y>";
        QTest::newRow("pacing out of range") << "perMinute"
                                             << "6001";
    }

    // A valid save comes first, so the refusal can be checked against values already stored.
    void settingsRefuseWhatCannotBeSent()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QTemporaryDir dir;
        Server server(freshDatabaseUrl(dir));
        QVERIFY(server.start({QStringLiteral("--mail-key"), dir.filePath(QStringLiteral("mail.key"))}));
        QVERIFY(server.addClient(QStringLiteral("m@example.org"), QStringLiteral("secret-m")));
        const auto [token, clientId] = server.signIn(QStringLiteral("m@example.org"), QStringLiteral("secret-m"));
        QCOMPARE(server.post(QStringLiteral("mail/update_settings.php"), settingsFields(token, password)).status, 200);
        const Reply refused = server.post(QStringLiteral("mail/update_settings.php"),
                                          with(settingsFields(token, password), field, value));
        QCOMPARE(refused.status, 400);
        // The error body must name the refused field, e.g. "port".
        QVERIFY2(refused.body.contains(field.toLatin1()), refused.body.constData());
        // What was stored stands.
        const Reply read =
            server.post(QStringLiteral("mail/get_settings.php"), {{QStringLiteral("clientIdHash"), token}});
        // Port and subjectEn are checked for every row; they still hold the first save's values,
        // so the refused update wrote nothing.
        QCOMPARE(object(read).value(QLatin1String("port")).toInt(), 587);
        QCOMPARE(object(read).value(QLatin1String("subjectEn")).toString(),
                 QStringLiteral("Your certificate {taxYear}"));
    }

    // Two clients with their own donors show that sent records are kept apart by tax year and by
    // client.
    void sentMailIsRecordedPerYearAndClient()
    {
        QTemporaryDir dir;
        Server server(freshDatabaseUrl(dir));
        QVERIFY(server.start({QStringLiteral("--mail-key"), dir.filePath(QStringLiteral("mail.key"))}));
        QVERIFY(server.addClient(QStringLiteral("a@example.org"), QStringLiteral("secret-a")));
        QVERIFY(server.addClient(QStringLiteral("b@example.org"), QStringLiteral("secret-b")));
        const auto [tokenA, clientA] = server.signIn(QStringLiteral("a@example.org"), QStringLiteral("secret-a"));
        const auto [tokenB, clientB] = server.signIn(QStringLiteral("b@example.org"), QStringLiteral("secret-b"));
        const qint64 donor1 = addDonor(server, tokenA, clientA, 1);
        const qint64 donor2 = addDonor(server, tokenA, clientA, 2);
        // Donor number 1 is used by both clients, so numbers alone do not tell their donors apart.
        const qint64 donorOfB = addDonor(server, tokenB, clientB, 1);
        QVERIFY(donor1 > 0 && donor2 > 0 && donorOfB > 0);

        QCOMPARE(sentDonors(server, tokenA, QStringLiteral("2025")), QList<qint64>());
        QCOMPARE(server.post(QStringLiteral("mail/record_sent.php"), sentFields(tokenA, donor1, QStringLiteral("2025")))
                     .status,
                 200);
        // donor2 is recorded under another year, so each year's list must hold exactly one donor.
        QCOMPARE(server.post(QStringLiteral("mail/record_sent.php"), sentFields(tokenA, donor2, QStringLiteral("2024")))
                     .status,
                 200);
        QCOMPARE(sentDonors(server, tokenA, QStringLiteral("2025")), QList<qint64>{donor1});
        QCOMPARE(sentDonors(server, tokenA, QStringLiteral("2024")), QList<qint64>{donor2});
        const Reply entries =
            server.post(QStringLiteral("mail/get_sent.php"),
                        {{QStringLiteral("clientIdHash"), tokenA}, {QStringLiteral("taxYear"), "2025"}});
        // The array has exactly one entry here, so at(0) is donor1's record.
        const QJsonObject entry = QJsonDocument::fromJson(entries.body).array().at(0).toObject();
        QCOMPARE(entry.value(QLatin1String("reply")).toString(), QStringLiteral("250 2.0.0 Ok: queued as 4F2"));
        QCOMPARE(entry.value(QLatin1String("document")).toString(), QStringLiteral("certificate"));
        QCOMPARE(entry.value(QLatin1String("sentAt")).toString(), QStringLiteral("2026-05-02 10:15:00"));

        // Another client's donor, and another client's record, stay out of reach.
        QCOMPARE(
            server.post(QStringLiteral("mail/record_sent.php"), sentFields(tokenA, donorOfB, QStringLiteral("2025")))
                .status,
            404);
        // Client B sees none of A's records for the same year.
        QCOMPARE(sentDonors(server, tokenB, QStringLiteral("2025")), QList<qint64>());
        QCOMPARE(server
                     .post(QStringLiteral("mail/get_sent.php"),
                           {{QStringLiteral("clientIdHash"), QStringLiteral("x")}, {QStringLiteral("taxYear"), "2025"}})
                     .status,
                 401);

        // A receipt sent names the receipt; one of another donor is refused.
        Fields receipt = sentFields(tokenA, donor1, QString());
        // The tax year is left empty, and the document is switched to a receipt.
        receipt = with(receipt, QStringLiteral("document"), QStringLiteral("receipt"));
        QCOMPARE(server.post(QStringLiteral("mail/record_sent.php"), receipt).status, 400); // no receiptId
        // with() cannot add a missing field, so receiptId is appended; 999 is no receipt of
        // donor1.
        receipt.append({QStringLiteral("receiptId"), QStringLiteral("999")});
        QCOMPARE(server.post(QStringLiteral("mail/record_sent.php"), receipt).status, 404);
        // A sentAt that is not a timestamp is refused with 400.
        QCOMPARE(server
                     .post(QStringLiteral("mail/record_sent.php"),
                           with(sentFields(tokenA, donor1, QStringLiteral("2025")), QStringLiteral("sentAt"),
                                QStringLiteral("yesterday")))
                     .status,
                 400);
        // The refused attempts added nothing: the list still holds donor1 alone.
        QCOMPARE(sentDonors(server, tokenA, QStringLiteral("2025")), QList<qint64>{donor1});
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestServerMail)
#include "test_server_mail.moc"
