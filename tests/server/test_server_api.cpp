// The service's endpoints against the real binary and a real database (SQLite or PostgreSQL,
// chosen by DMS_SERVER_TEST_DB so one test body serves both).
#include "donor_fixture.h"
#include "server_fixture.h"

#include "kv_client.h"
#include "kv_donor.h"
#include "kv_donor_redacted.h"
#include "kv_receipt.h"
#include "nv_helper.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <tuple>

using namespace servertest;

namespace {

// Drives the donation service over HTTP, end to end. Each private slot uses the shared Server,
// signs clients in to get session tokens, posts form fields to the endpoints and checks status
// codes, content types and JSON bodies; where the exact bytes matter it sends hand-made raw
// requests instead. The shared state is one Server and two clients, A and B, set up once in
// initTestCase. QtTest runs the slots in declaration order, so counts in later slots depend on
// what earlier slots added, and slots that need untouched counts make a client of their own. Slots
// that restart the service with test flags restart it plainly before they end, so the next slot
// sees default limits and the real clock; json and plain are the exact Content-Type values the
// endpoints are expected to send.
const QString json = QStringLiteral("application/json; charset=utf-8");
const QString plain = QStringLiteral("text/plain; charset=utf-8");

// Builds the JSON text of a complete donor for clientId with the given number and last name,
// starting from test_support::fullDonor and overwriting the fields below. The text is posted as a
// form field, so its characters also pass through form encoding. Rows that patch this text with
// QString::replace depend on its serialised shapes, such as "donorNumber":99 with no space after
// the colon and dates written as "1980-01-01 00:00:00".
QString donorText(qint64 clientId, qint64 number, const QString& lastName = QStringLiteral("Naudé"))
{
    // Letters, signs and line breaks that a form encoding or the database could mangle.
    KVDonor d = test_support::fullDonor(clientId, number);
    d.donorInitials = QStringLiteral("J");
    d.donorFirstName = QStringLiteral("Jürgen");
    d.donorLastName = lastName;
    d.donorTradingName.reset();
    d.donorPhysicalAddress = QStringLiteral("1 Kerkstraat\nStellenbosch\n7600");
    d.donorPostalAddress = QStringLiteral("Posbus 12 & Co = \"ok\"");
    d.donorLanguage = QStringLiteral("afrikaans");
    d.donorGender = DonorGender::male;
    d.donorEmailAddress = QStringLiteral("j@example.co.za");
    // Midnight birth date; the malformed-donor rows find and rewrite its serialised form, so
    // changing it here breaks those rows.
    d.donorBirthDate = QDateTime(QDate(1980, 1, 1), QTime(0, 0));
    d.donorTelephoneNumber.reset();
    d.donorMobileNumber.reset();
    return QString::fromUtf8(d.toJson());
}

// Builds the JSON text of a receipt for donorId. date must be in the "yyyy-MM-dd HH:mm:ss" form
// that NVHelper::dateTimeFromMySQLDateTime reads, and amount is in rand.
QString receiptText(qint64 donorId, qint64 number, const QString& date, double amount)
{
    KVReceipt r;
    r.donorId = donorId;
    r.receiptNumber = number;
    r.receiptDate = NVHelper::dateTimeFromMySQLDateTime(date);
    // Money::fromRand is dereferenced here without a check, so callers pass only plain finite
    // amounts such as 100 or 12.5.
    r.receiptAmount = *Money::fromRand(amount);
    r.receiptDescription = QStringLiteral("Kerskollekte");
    return QString::fromUtf8(r.toJson());
}

// Parses a reply body as JSON; a body that is not a JSON object, such as the text null or an error
// message, gives an empty QJsonObject rather than a failure.
QJsonObject object(const Reply& r)
{
    return QJsonDocument::fromJson(r.body).object();
}
// Same for arrays: any body that is not a JSON array gives an empty array, so size checks on it
// fail visibly.
QJsonArray array(const Reply& r)
{
    return QJsonDocument::fromJson(r.body).array();
}

} // namespace

// Each private slot is one test case against the running service; the non-slot members are helpers
// that post through the shared Server and unwrap the id of a new row.
class TestServerApi : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    // The service process under test, over a fresh database in _dir. restart() stops and starts
    // this same object, and later slots keep using tokens from before a restart, so the database
    // and its sessions outlive it.
    std::unique_ptr<Server> _server;
    // Session tokens of clients A and B from initTestCase, used by most slots; they are 64
    // characters long and differ.
    QString _tokenA, _tokenB;
    // Client ids of A and B, the second value of each signIn pair; replies are checked against
    // them.
    qint64 _idA = 0, _idB = 0;

    // Takes the same endpoint paths that the raw requests put after /api/1.0.0/.
    Reply post(const QString& path, const Fields& fields) { return _server->post(path, fields); }

    // Adds a donor built by donorText through add_donor.php and returns the id the service
    // assigned. -1 stands for any refusal, such as a 409 duplicate or a 404 for a foreign client
    // id, and also for a 200 whose body holds no donorId, so callers check that the result is
    // positive.
    qint64 addDonor(const QString& token, qint64 clientId, qint64 number)
    {
        const Reply r =
            post(QStringLiteral("donors/add_donor.php"), {{QStringLiteral("clientIdHash"), token},
                                                          {QStringLiteral("donorToAdd"), donorText(clientId, number)}});
        if (r.status != 200) {
            return -1;
        }
        return KVDonor::fromJson(object(r)).donorId.value_or(-1);
    }

    // Adds a receipt built by receiptText and returns its new id, or -1 when the status is not 200
    // or the reply carries no receiptId.
    qint64 addReceipt(const QString& token, qint64 donorId, qint64 number, const QString& date, double amount)
    {
        const Reply r = post(QStringLiteral("receipts/add_receipt.php"),
                             {{QStringLiteral("clientIdHash"), token},
                              {QStringLiteral("receiptToAdd"), receiptText(donorId, number, date, amount)}});
        if (r.status != 200) {
            return -1;
        }
        return KVReceipt::fromJson(object(r)).receiptId.value_or(-1);
    }

    // Stops the service and starts it again with extra command-line flags, such as a lower
    // connection cap or a clock offset; with no flags it brings back the defaults. A failed start
    // is recorded by QVERIFY as a failure of the running slot, but QVERIFY only returns from this
    // helper, so the caller carries on.
    void restart(const QStringList& extra = {})
    {
        _server->stop();
        QVERIFY(_server->start(extra));
    }

private Q_SLOTS:
    // Runs once before all slots: creates the database, starts the service and signs in A and B.
    // The token length and the two tokens differing are checked here because many later slots send
    // them.
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        _server = std::make_unique<Server>(freshDatabaseUrl(_dir));
        QVERIFY(_server->start());
        QVERIFY(_server->addClient(QStringLiteral("a@example.org"), QStringLiteral("secret-a")));
        QVERIFY(_server->addClient(QStringLiteral("b@example.org"), QStringLiteral("secret-b")));
        std::tie(_tokenA, _idA) = _server->signIn(QStringLiteral("a@example.org"), QStringLiteral("secret-a"));
        std::tie(_tokenB, _idB) = _server->signIn(QStringLiteral("b@example.org"), QStringLiteral("secret-b"));
        QCOMPARE(_tokenA.size(), 64);
        QVERIFY(_tokenA != _tokenB);
    }

    // Destroying the Server ends the service process after the last slot.
    void cleanupTestCase() { _server.reset(); }

    // The two long lists carry an ETag; asked again with it while nothing changed, the answer is
    // 412 with no body; after a change by another session of the client, the new list.
    void listsAnswerUnchangedWhileNothingChanged_data()
    {
        // One row per list endpoint; each row makes its own client, so the two rows share neither
        // rows nor counts.
        QTest::addColumn<QString>("path");
        QTest::newRow("donors") << QStringLiteral("donors/get_all_donors_for_client_redacted.php");
        QTest::newRow("receipts") << QStringLiteral("receipts/get_all_receipts_for_client.php");
    }
    void listsAnswerUnchangedWhileNothingChanged()
    {
        QFETCH(QString, path);
        // A client of its own, so that the other tests' counts stay as they are.
        const QString email = QStringLiteral("etag-%1@example.org").arg(QTest::currentDataTag());
        QVERIFY(_server->addClient(email, QStringLiteral("secret-e")));
        const auto [token, clientId] = _server->signIn(email, QStringLiteral("secret-e"));
        // Two sessions of one client: token only reads and other only writes, so a change made
        // through other must still change what token is told.
        const QString other = _server->signIn(email, QStringLiteral("secret-e")).first;
        const qint64 donor = addDonor(other, clientId, 1);
        QVERIFY(donor > 0);
        // One donor and one receipt, so both lists are non-empty and the tag covers real rows.
        QVERIFY(addReceipt(other, donor, 1, QStringLiteral("2024-05-01 10:00:00"), 50) > 0);
        const Reply first = post(path, {{QStringLiteral("clientIdHash"), token}});
        QCOMPARE(first.status, 200);
        const QByteArray tag = first.headers.value("etag");
        // The ETag must be a quoted string with something between the quotes, the form HTTP gives
        // a strong tag.
        QVERIFY2(tag.startsWith('"') && tag.endsWith('"') && tag.size() > 2, tag.constData());
        QVERIFY(!array(first).isEmpty());

        // A raw POST with If-None-Match; the status line, the ETag and the body of the answer.
        const auto ask = [&](const QByteArray& ifNoneMatch) {
            // The body is built by hand; the token is 64 lowercase hex characters, so it needs no
            // percent-encoding.
            const QByteArray body = "clientIdHash=" + token.toUtf8();
            const QByteArray answer = _server->raw(
                "POST /api/1.0.0/" + path.toUtf8() +
                " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                "Content-Type: application/x-www-form-urlencoded\r\nIf-None-Match: " +
                ifNoneMatch + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            // Headers and body are split at the first blank line. Header lines are split on LF
            // only, so each keeps its CR, which trimmed() removes from the ETag value; the header
            // name is matched in lower case because HTTP field names ignore case.
            const qsizetype split = answer.indexOf("\r\n\r\n");
            QByteArray etag;
            for (const QByteArray& line : answer.left(split).split('\n')) {
                if (line.toLower().startsWith("etag:"))
                    etag = line.mid(5).trimmed();
            }
            // Returns the status line without its CR LF, the ETag (empty if none) and everything
            // after the blank line.
            return std::tuple{answer.left(answer.indexOf("\r\n")), etag, answer.mid(split + 4)};
        };
        const auto [unchanged, unchangedTag, unchangedBody] = ask(tag);
        // A match is answered with 412 Precondition Failed rather than 304, and that answer still
        // carries the same ETag and no body.
        QCOMPARE(unchanged, QByteArray("HTTP/1.1 412 Precondition Failed"));
        QCOMPARE(unchangedTag, tag);
        QCOMPARE(unchangedBody, QByteArray());
        // If-None-Match may list several tags: one matching entry, even with the weak W/ prefix,
        // is enough for 412, while a list with no match gets a full 200.
        QCOMPARE(std::get<0>(ask("\"other\", W/" + tag)), QByteArray("HTTP/1.1 412 Precondition Failed"));
        QCOMPARE(std::get<0>(ask("\"other\"")), QByteArray("HTTP/1.1 200 OK"));
        // Another client's tag never names this client's list.
        const QByteArray tagB = post(path, {{QStringLiteral("clientIdHash"), _tokenB}}).headers.value("etag");
        QVERIFY(!tagB.isEmpty() && tagB != tag);
        QCOMPARE(std::get<0>(ask(tagB)), QByteArray("HTTP/1.1 200 OK"));

        // Another desktop of the same client writes: the old tag no longer matches.
        QVERIFY(addDonor(other, clientId, 2) > 0);
        // The old tag after the write gets a full 200 with a new ETag, and the body equals what a
        // plain post returns at that moment.
        const auto [changed, changedTag, changedBody] = ask(tag);
        QCOMPARE(changed, QByteArray("HTTP/1.1 200 OK"));
        QVERIFY(!changedTag.isEmpty() && changedTag != tag);
        QCOMPARE(changedBody, post(path, {{QStringLiteral("clientIdHash"), token}}).body);
    }

    // Sign-in with the address in other letter case: the lookup ignores case, and the reply is the
    // client as JSON with the password emptied and a 64-digit lowercase hex token.
    void signIn()
    {
        const Reply ok = post(QStringLiteral("clients/login.php"),
                              {{QStringLiteral("emailAddress"), QStringLiteral("A@Example.org")},
                               {QStringLiteral("password"), QStringLiteral("secret-a")}});
        QCOMPARE(ok.status, 200);
        QCOMPARE(QString::fromUtf8(ok.contentType), json);
        const KVClient c = KVClient::fromJson(object(ok));
        QCOMPARE(c.clientId, _idA);
        QCOMPARE(c.password, QString());
        QVERIFY(c.clientIdHash &&
                QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(*c.clientIdHash).hasMatch());
        QVERIFY(*c.clientIdHash != _tokenA); // new per sign-in
        // Values the fixture's addClient gives each new client, checked here before updateClient
        // and returnSettings change A's.
        QCOMPARE(c.postalAddress, QStringLiteral("Posbus 1\nStellenbosch"));
        QCOMPARE(c.pboNumber, QStringLiteral("930000001"));
        QCOMPARE(c.fundNumber, std::nullopt);
        QVERIFY(c.enabled);
        // The body must not contain the text argon2, so no stored password hash in that form is
        // echoed.
        QVERIFY(!ok.body.contains("argon2"));

        // Unknown address and wrong password look the same.
        for (const auto& [email, password] :
             QList<QPair<QString, QString>>{{QStringLiteral("a@example.org"), QStringLiteral("wrong")},
                                            {QStringLiteral("nobody@example.org"), QStringLiteral("secret-a")},
                                            {QStringLiteral("a@example.org"), QString()}}) {
            const Reply r = post(QStringLiteral("clients/login.php"),
                                 {{QStringLiteral("emailAddress"), email}, {QStringLiteral("password"), password}});
            // A failed sign-in is still 200 with the JSON body null and the JSON content type,
            // alike for all three cases, including an empty password.
            QCOMPARE(r.status, 200);
            QCOMPARE(r.body, QByteArray("null"));
            QCOMPARE(QString::fromUtf8(r.contentType), json);
        }
        // Leaving the password field out entirely is a malformed request, 400, unlike sending it
        // empty.
        QCOMPARE(post(QStringLiteral("clients/login.php"),
                      {{QStringLiteral("emailAddress"), QStringLiteral("a@example.org")}})
                     .status,
                 400);
    }

    // Disables a new client through the command-line tool while the service runs; sign-in then
    // returns the client with enabled false and no token.
    void disabledClientGetsNoSession()
    {
        QVERIFY(_server->addClient(QStringLiteral("off@example.org"), QStringLiteral("secret-off")));
        // runCli is given the database URL with --db, so the tool writes to the database the
        // running service reads.
        QCOMPARE(runCli({QStringLiteral("client"), QStringLiteral("disable"), QStringLiteral("off@example.org"),
                         QStringLiteral("--db"), _server->dbUrl()})
                     .exitCode,
                 0);
        const Reply r = post(QStringLiteral("clients/login.php"),
                             {{QStringLiteral("emailAddress"), QStringLiteral("off@example.org")},
                              {QStringLiteral("password"), QStringLiteral("secret-off")}});
        const KVClient c = KVClient::fromJson(object(r));
        QVERIFY(!c.enabled);
        QCOMPARE(c.clientIdHash, std::nullopt);
    }

    // One row per endpoint that takes clientIdHash; login.php, which issues the token, is not
    // among them.
    void everyEndpointWantsAToken_data()
    {
        QTest::addColumn<QString>("path");
        for (const char* p :
             {"clients/refresh_client_data.php", "clients/update_client.php", "clients/change_password.php",
              "clients/remove_client_logo.php", "donors/get_all_donors_for_client_redacted.php",
              "donors/get_all_donors_for_client.php", "donors/get_specific_donor.php", "donors/add_donor.php",
              "donors/update_donor.php", "receipts/get_all_receipts_for_donor.php",
              "receipts/get_all_receipts_for_client.php", "receipts/add_receipt.php", "receipts/update_receipt.php",
              "receipts/delete_receipt.php", "statistics/get_data.php", "receipts/cancel_receipt.php",
              "receipts/record_issue.php", "audit/get_history.php"}) {
            QTest::newRow(p) << QString::fromLatin1(p);
        }
    }
    // Three ways of sending no valid session: no fields, a well-formed but unknown 64-character
    // token with A's own id beside it, and text shaped like SQL. Each must be 401, so a clientId
    // field alone never stands in for a session.
    void everyEndpointWantsAToken()
    {
        QFETCH(QString, path);
        QCOMPARE(post(path, {}).status, 401);
        QCOMPARE(post(path, {{QStringLiteral("clientIdHash"), QString(64, QLatin1Char('a'))},
                             {QStringLiteral("clientId"), QString::number(_idA)}})
                     .status,
                 401);
        QCOMPARE(post(path, {{QStringLiteral("clientIdHash"), QStringLiteral("' OR 1=1 --")}}).status, 401);
    }

    // refresh_client_data.php returns the client for the clientId given, and only when it is the
    // token's own client; the token comes back unchanged, unlike at sign-in.
    void refreshClientData()
    {
        const Reply own =
            post(QStringLiteral("clients/refresh_client_data.php"),
                 {{QStringLiteral("clientIdHash"), _tokenA}, {QStringLiteral("clientId"), QString::number(_idA)}});
        QCOMPARE(own.status, 200);
        const KVClient c = KVClient::fromJson(object(own));
        QCOMPARE(c.clientIdHash, _tokenA);
        QCOMPARE(c.password, QString());
        const Reply other =
            post(QStringLiteral("clients/refresh_client_data.php"),
                 {{QStringLiteral("clientIdHash"), _tokenA}, {QStringLiteral("clientId"), QString::number(_idB)}});
        // Another client's id gets 200 with the body null rather than an error status, as a failed
        // sign-in does.
        QCOMPARE(other.body, QByteArray("null"));
        // clientId must be plain decimal digits: "1e3" is refused with 400 rather than read as
        // 1000.
        QCOMPARE(post(QStringLiteral("clients/refresh_client_data.php"),
                      {{QStringLiteral("clientIdHash"), _tokenA}, {QStringLiteral("clientId"), QStringLiteral("1e3")}})
                     .status,
                 400);
    }

    // Updates A's profile through update_client.php; the endpoint answers SUCCESS as text/plain,
    // or a 200 with some other text when it refuses.
    void updateClient()
    {
        // Field order matters: the address case below edits index 4, emailAddress, by position.
        auto fields = [&](const QString& token, qint64 id, const QString& name) {
            return Fields{{QStringLiteral("clientIdHash"), token},
                          {QStringLiteral("clientId"), QString::number(id)},
                          {QStringLiteral("clientName"), name},
                          {QStringLiteral("clientName_af"), QStringLiteral("Hoop & Môre")},
                          {QStringLiteral("emailAddress"), QStringLiteral("a@example.org")},
                          {QStringLiteral("telephone"), QStringLiteral("+27 21 555 0000")},
                          {QStringLiteral("postalAddress"), QStringLiteral("Posbus 9\nPaarl")},
                          {QStringLiteral("physicalAddress"), QStringLiteral("9 Hoofweg\nPaarl")},
                          {QStringLiteral("fundNumber"), QStringLiteral("F-1")},
                          {QStringLiteral("npoNumber"), QString()},
                          {QStringLiteral("ngoNumber"), QString()},
                          {QStringLiteral("pboNumber"), QStringLiteral("930")},
                          {QStringLiteral("incomeTaxNumber"), QString()}};
        };
        // Values with =, & and non-ASCII letters check that form decoding keeps them intact.
        const Reply ok =
            post(QStringLiteral("clients/update_client.php"), fields(_tokenA, _idA, QStringLiteral("Hope = Tomorrow")));
        QCOMPARE(ok.body, QByteArray("SUCCESS"));
        QCOMPARE(QString::fromUtf8(ok.contentType), plain);
        const KVClient c = KVClient::fromJson(object(
            post(QStringLiteral("clients/refresh_client_data.php"),
                 {{QStringLiteral("clientIdHash"), _tokenA}, {QStringLiteral("clientId"), QString::number(_idA)}})));
        QCOMPARE(c.clientName, QStringLiteral("Hope = Tomorrow"));
        QCOMPARE(c.clientName_af, QStringLiteral("Hoop & Môre"));
        QCOMPARE(c.fundNumber, QStringLiteral("F-1"));
        // An empty form field is stored as no value, so npoNumber reads back as nullopt, not as an
        // empty string.
        QCOMPARE(c.npoNumber, std::nullopt);

        // An empty clientName is refused with 200 and a message instead of SUCCESS.
        const Reply empty = post(QStringLiteral("clients/update_client.php"), fields(_tokenA, _idA, QString()));
        QCOMPARE(empty.status, 200);
        QVERIFY(empty.body != "SUCCESS");
        // Another client's address may not be taken over.
        Fields steal = fields(_tokenA, _idA, QStringLiteral("X"));
        // B's address with a capital B: sign-in ignores letter case, and the update must also
        // treat it as B's address and refuse.
        steal[4].second = QStringLiteral("B@example.org");
        const Reply taken = post(QStringLiteral("clients/update_client.php"), steal);
        QCOMPARE(taken.status, 200);
        QVERIFY(taken.body != "SUCCESS");
        // A's token on B's record: refused, B unchanged.
        QCOMPARE(
            post(QStringLiteral("clients/update_client.php"), fields(_tokenA, _idB, QStringLiteral("Hijack"))).status,
            404);
        // B's name is still the one its client row was made with, so the refused update wrote
        // nothing.
        const KVClient b = KVClient::fromJson(object(
            post(QStringLiteral("clients/refresh_client_data.php"),
                 {{QStringLiteral("clientIdHash"), _tokenB}, {QStringLiteral("clientId"), QString::number(_idB)}})));
        QCOMPARE(b.clientName, QStringLiteral("Organisation b@example.org"));
    }

    // The IT3(d) settings are optional fields: an application that does not send them leaves them
    // as they are.
    void returnSettings()
    {
        // The full form without the four SARS fields, as an older application sends it. Index 2 is
        // clientName; the SARS fields appended below take indices 13 to 16.
        Fields base{{QStringLiteral("clientIdHash"), _tokenA},
                    {QStringLiteral("clientId"), QString::number(_idA)},
                    {QStringLiteral("clientName"), QStringLiteral("Hope")},
                    {QStringLiteral("clientName_af"), QStringLiteral("Hoop")},
                    {QStringLiteral("emailAddress"), QStringLiteral("a@example.org")},
                    {QStringLiteral("telephone"), QStringLiteral("021")},
                    {QStringLiteral("postalAddress"), QStringLiteral("Box 1")},
                    {QStringLiteral("physicalAddress"), QStringLiteral("1 Road")},
                    {QStringLiteral("fundNumber"), QString()},
                    {QStringLiteral("npoNumber"), QString()},
                    {QStringLiteral("ngoNumber"), QString()},
                    {QStringLiteral("pboNumber"), QStringLiteral("930")},
                    {QStringLiteral("incomeTaxNumber"), QStringLiteral("9001234567")}};
        // Reads A back as refresh_client_data.php returns it.
        const auto refresh = [&] {
            return KVClient::fromJson(object(post(
                QStringLiteral("clients/refresh_client_data.php"),
                {{QStringLiteral("clientIdHash"), _tokenA}, {QStringLiteral("clientId"), QString::number(_idA)}})));
        };
        Fields full = base;
        // The contact name has spaces at both ends, which the service trims; an empty sarsSourceId
        // becomes no value.
        full << QPair<QString, QString>{QStringLiteral("sarsContactName"), QStringLiteral(" Thandi Mokoena ")}
             << QPair<QString, QString>{QStringLiteral("sarsContactTelephone"), QStringLiteral("021 555 0101")}
             << QPair<QString, QString>{QStringLiteral("sarsContactEmail"), QStringLiteral("thandi@example.org")}
             << QPair<QString, QString>{QStringLiteral("sarsSourceId"), QString()};
        QCOMPARE(post(QStringLiteral("clients/update_client.php"), full).body, QByteArray("SUCCESS"));
        KVClient c = refresh();
        QCOMPARE(c.sarsContactName, QStringLiteral("Thandi Mokoena"));
        QCOMPARE(c.sarsContactTelephone, QStringLiteral("021 555 0101"));
        QCOMPARE(c.sarsContactEmail, QStringLiteral("thandi@example.org"));
        QCOMPARE(c.sarsSourceId, std::nullopt);

        // An older application's form: the settings stay.
        base[2].second = QStringLiteral("Hope Again");
        QCOMPARE(post(QStringLiteral("clients/update_client.php"), base).body, QByteArray("SUCCESS"));
        c = refresh();
        QCOMPARE(c.clientName, QStringLiteral("Hope Again"));
        QCOMPARE(c.sarsContactName, QStringLiteral("Thandi Mokoena"));

        // A contact e-mail that is no address is refused, and nothing changes.
        Fields bad = full;
        bad[2].second = QStringLiteral("Changed");
        // Index 15 is sarsContactEmail; the name at index 2 changes in the same form, to show the
        // whole update is refused and not just the bad field.
        bad[15].second = QStringLiteral("thandi at example");
        const Reply refused = post(QStringLiteral("clients/update_client.php"), bad);
        QCOMPARE(refused.status, 200);
        QCOMPARE(refused.body, QByteArray("The SARS contact's e-mail address is not valid."));
        QCOMPARE(refresh().clientName, QStringLiteral("Hope Again"));
        // The name that looks like SQL stays text.
        Fields odd = full;
        // Index 13 is sarsContactName; the stored value must come back byte for byte.
        odd[13].second = QStringLiteral("x'; DROP TABLE clients; --");
        QCOMPARE(post(QStringLiteral("clients/update_client.php"), odd).body, QByteArray("SUCCESS"));
        QCOMPARE(refresh().sarsContactName, QStringLiteral("x'; DROP TABLE clients; --"));
    }

    // None of the earlier slots added donors for A, so A's redacted list below holds exactly this
    // one donor.
    void donors()
    {
        const qint64 id = addDonor(_tokenA, _idA, 1);
        QVERIFY(id > 0);
        const Reply one =
            post(QStringLiteral("donors/get_specific_donor.php"),
                 {{QStringLiteral("clientIdHash"), _tokenA}, {QStringLiteral("donorId"), QString::number(id)}});
        QCOMPARE(one.status, 200);
        QCOMPARE(QString::fromUtf8(one.contentType), json);
        KVDonor d = KVDonor::fromJson(object(one));
        QCOMPARE(d.donorLastName, QStringLiteral("Naudé"));
        QCOMPARE(d.donorPostalAddress, QStringLiteral("Posbus 12 & Co = \"ok\""));
        QCOMPARE(d.donorBirthDate, QDateTime(QDate(1980, 1, 1), QTime(0, 0)));
        // donorIdHash must be 32 characters long; its contents are not checked.
        QVERIFY(d.donorIdHash && d.donorIdHash->size() == 32);

        // List, then change, then list again: the reply cache must not serve the old list.
        Reply list = post(QStringLiteral("donors/get_all_donors_for_client_redacted.php"),
                          {{QStringLiteral("clientIdHash"), _tokenA}});
        QCOMPARE(list.status, 200);
        QCOMPARE(array(list).size(), 1);
        // nameToDisplay builds "Mr J Naudé" from the male gender, the initials J and the last name
        // set in donorText.
        QCOMPARE(KVDonorRedacted::fromJson(array(list)[0].toObject()).nameToDisplay(), QStringLiteral("Mr J Naudé"));
        // d keeps the donorId it was read back with, so posting it to update_donor.php targets the
        // same row.
        d.donorLastName = QStringLiteral("Dlamini");
        d.donorNumber = 7;
        const Reply upd = post(QStringLiteral("donors/update_donor.php"),
                               {{QStringLiteral("clientIdHash"), _tokenA},
                                {QStringLiteral("donorToUpdate"), QString::fromUtf8(d.toJson())}});
        QCOMPARE(upd.body, QByteArray("SUCCESS"));
        list = post(QStringLiteral("donors/get_all_donors_for_client_redacted.php"),
                    {{QStringLiteral("clientIdHash"), _tokenA}});
        const KVDonorRedacted r = KVDonorRedacted::fromJson(array(list)[0].toObject());
        QCOMPARE(r.donorLastName, QStringLiteral("Dlamini"));
        QCOMPARE(r.donorNumber, 7);

        // Duplicate numbers: 409 on add and on update; the same number at another client is fine.
        QVERIFY(addDonor(_tokenA, _idA, 8) > 0);
        const Reply dup =
            post(QStringLiteral("donors/add_donor.php"),
                 {{QStringLiteral("clientIdHash"), _tokenA}, {QStringLiteral("donorToAdd"), donorText(_idA, 7)}});
        QCOMPARE(dup.status, 409);
        // Renumbering the first donor to 8, held by the second, is also 409.
        d.donorNumber = 8;
        QCOMPARE(post(QStringLiteral("donors/update_donor.php"),
                      {{QStringLiteral("clientIdHash"), _tokenA},
                       {QStringLiteral("donorToUpdate"), QString::fromUtf8(d.toJson())}})
                     .status,
                 409);
        // Numbers are unique per client only: B may use 7.
        QVERIFY(addDonor(_tokenB, _idB, 7) > 0);
    }

    // Donor texts the add endpoint must refuse, each with its expected status. The replacements
    // depend on donorText's compact JSON; donorText is called with client 1 and the slot swaps
    // that for A's id.
    void malformedDonors_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("status");
        QString good = donorText(1, 99);
        QTest::newRow("not json") << QStringLiteral("{\"donorNumber\": ") << 400;
        QTest::newRow("array") << QStringLiteral("[]") << 400;
        // Enum values are case-sensitive: naturalPerson is accepted, NaturalPerson is 400.
        QTest::newRow("category case") << QString(good).replace(QStringLiteral("\"naturalPerson\""),
                                                                QStringLiteral("\"NaturalPerson\""))
                                       << 400;
        // A JSON string where a number is expected is refused rather than converted.
        QTest::newRow("number as text") << QString(good).replace(QStringLiteral("\"donorNumber\":99"),
                                                                 QStringLiteral("\"donorNumber\":\"99\""))
                                        << 400;
        // Dates must have a space between date and time; the ISO form with T is refused.
        QTest::newRow("birth date with T")
            << QString(good).replace(QStringLiteral("1980-01-01 00:00:00"), QStringLiteral("1980-01-01T00:00:00"))
            << 400;
        QTest::newRow("unknown language")
            << QString(good).replace(QStringLiteral("\"afrikaans\""), QStringLiteral("\"klingon\"")) << 400;
        // Valid JSON naming client 999 is refused with 404; the slot's swap of client 1 cannot
        // touch it, since the text no longer holds "clientId":1,.
        QTest::newRow("another client's id")
            << QString(good).replace(QStringLiteral("\"clientId\":1"), QStringLiteral("\"clientId\":999")) << 404;
    }
    void malformedDonors()
    {
        QFETCH(QString, text);
        QFETCH(int, status);
        // Puts A's id in place of client 1; the trailing comma in the pattern keeps a value such
        // as 10 or 12 from matching.
        text.replace(QStringLiteral("\"clientId\":1,"), QStringLiteral("\"clientId\":%1,").arg(_idA));
        QCOMPARE(post(QStringLiteral("donors/add_donor.php"),
                      {{QStringLiteral("clientIdHash"), _tokenA}, {QStringLiteral("donorToAdd"), text}})
                     .status,
                 status);
        // A donorId with trailing letters is refused with 400 instead of being read as 12.
        QCOMPARE(post(QStringLiteral("donors/get_specific_donor.php"),
                      {{QStringLiteral("clientIdHash"), _tokenA}, {QStringLiteral("donorId"), QStringLiteral("12abc")}})
                     .status,
                 400);
    }

    // A donor's receipts come newest first: by date, then by receipt number, both descending.
    // The client's whole list stays oldest first.
    void donorReceiptsNewestFirst()
    {
        // A client of its own, so the other cases' counts stay as they are.
        QVERIFY(_server->addClient(QStringLiteral("order@example.org"), QStringLiteral("secret-o")));
        const auto [token, id] = _server->signIn(QStringLiteral("order@example.org"), QStringLiteral("secret-o"));
        const qint64 donor = addDonor(token, id, 1);
        // Five receipts added out of order: 9 then 8 on 2024-01-10 at midnight, 11 later that day
        // at 09:30, and one each in 2023 and 2022.
        const QList<std::pair<qint64, QString>> added = {{7, QStringLiteral("2023-05-01 00:00:00")},
                                                         {9, QStringLiteral("2024-01-10 00:00:00")},
                                                         {8, QStringLiteral("2024-01-10 00:00:00")},
                                                         {11, QStringLiteral("2024-01-10 09:30:00")},
                                                         {10, QStringLiteral("2022-12-31 00:00:00")}};
        for (const auto& [number, date] : added) {
            QVERIFY(addReceipt(token, donor, number, date, 1) > 0);
        }
        // Collects this donor's receipt numbers in reply order, skipping receipts of other donors.
        auto numbers = [&](const QString& path, const Fields& fields) {
            QList<qint64> out;
            for (const auto v : array(post(path, fields))) {
                const KVReceipt r = KVReceipt::fromJson(v.toObject());
                if (r.donorId == donor) {
                    out << r.receiptNumber;
                }
            }
            return out;
        };
        // Newest first: 11 has the latest time; 9 and 8 share an instant and go by number,
        // descending; then 7 from 2023 and 10 from 2022.
        QCOMPARE(
            numbers(QStringLiteral("receipts/get_all_receipts_for_donor.php"),
                    {{QStringLiteral("clientIdHash"), token}, {QStringLiteral("donorId"), QString::number(donor)}}),
            QList<qint64>({11, 9, 8, 7, 10}));
        // Oldest first: 10, 7, then the three of 2024-01-10 in time order; 9 comes before 8 at the
        // same instant, the order they were added in, not by number.
        QCOMPARE(numbers(QStringLiteral("receipts/get_all_receipts_for_client.php"),
                         {{QStringLiteral("clientIdHash"), token}}),
                 QList<qint64>({10, 7, 9, 8, 11}));
    }

    // A's donor 20 gets two receipts; the slot checks order, amounts, an update, malformed updates
    // and deletion.
    void receipts()
    {
        const qint64 donor = addDonor(_tokenA, _idA, 20);
        const qint64 r1 = addReceipt(_tokenA, donor, 1, QStringLiteral("2024-03-05 00:00:00"), 100);
        const qint64 r2 = addReceipt(_tokenA, donor, 2, QStringLiteral("2023-01-02 00:00:00"), 12.5);
        QVERIFY(r1 > 0 && r2 > 0);
        Reply forDonor =
            post(QStringLiteral("receipts/get_all_receipts_for_donor.php"),
                 {{QStringLiteral("clientIdHash"), _tokenA}, {QStringLiteral("donorId"), QString::number(donor)}});
        QCOMPARE(forDonor.status, 200);
        // The amount is written as a JSON number with a decimal point, 100.0, not as 100 or as
        // text.
        QVERIFY(forDonor.body.contains("\"receiptAmount\":100.0"));
        QList<KVReceipt> got;
        for (const auto v : array(forDonor)) {
            got << KVReceipt::fromJson(v.toObject());
        }
        QCOMPARE(got.size(), 2);
        QCOMPARE(got[0].receiptId, r1); // newest first
        QCOMPARE(got[1].receiptId, r2);
        // Money compares in cents: 100 rand is 10000 cents.
        QCOMPARE(got[0].receiptAmount, Money::fromCents(10000));
        QCOMPARE(got[0].receiptDescription, QStringLiteral("Kerskollekte"));

        // Index 1 is receiptId, 3 receiptNumber, 4 receiptDate and 5 receiptAmount; the malformed
        // cases below edit these by position.
        const Fields update = {{QStringLiteral("clientIdHash"), _tokenA},
                               {QStringLiteral("receiptId"), QString::number(r1)},
                               {QStringLiteral("donorId"), QString::number(donor)},
                               {QStringLiteral("receiptNumber"), QStringLiteral("3")},
                               {QStringLiteral("receiptDate"), QStringLiteral("2024-04-01 00:00:00")},
                               {QStringLiteral("receiptAmount"), QStringLiteral("1500.0")},
                               {QStringLiteral("receiptDescription"), QString()}};
        // Moves r1 to number 3, 2024-04-01 and 1500.0 rand, with an empty description.
        QCOMPARE(post(QStringLiteral("receipts/update_receipt.php"), update).body, QByteArray("SUCCESS"));
        const Reply all = post(QStringLiteral("receipts/get_all_receipts_for_client.php"),
                               {{QStringLiteral("clientIdHash"), _tokenA}});
        // The client's list is oldest first, and r1 is now A's latest receipt, so it comes last.
        const KVReceipt changed = KVReceipt::fromJson(array(all).last().toObject());
        QCOMPARE(changed.receiptNumber, 3);
        // 1500.0 rand is 150000 cents; the empty description comes back as no value.
        QCOMPARE(changed.receiptAmount, Money::fromCents(150000));
        QCOMPARE(changed.receiptDescription, std::nullopt);
        QCOMPARE(changed.receiptDate, QDateTime(QDate(2024, 4, 1), QTime(0, 0)));

        // Malformed fields: 400 each, nothing changed.
        const QList<QPair<int, QString>> bad = {
            {3, QStringLiteral("x")},          {4, QStringLiteral("2024-04-01T00:00:00")},
            {4, QStringLiteral("2024-04-01")}, {4, QStringLiteral("2024-13-01 00:00:00")},
            {5, QStringLiteral("12,50")},      {5, QStringLiteral("nan")},
            {1, QStringLiteral("-1")},         {1, QStringLiteral(" 1")}};
        // Each case changes one field of the valid update: a non-numeric number, a T in the date,
        // a date with no time, month 13, a decimal comma, nan, a negative id and an id with a
        // leading space. All must be 400.
        for (const auto& [index, value] : bad) {
            Fields f = update;
            f[index].second = value;
            QCOMPARE(post(QStringLiteral("receipts/update_receipt.php"), f).status, 400);
        }
        // receiptText writes an amount of 5 as 5.0; quoting it makes a string where a number is
        // expected.
        const Reply badJson =
            post(QStringLiteral("receipts/add_receipt.php"),
                 {{QStringLiteral("clientIdHash"), _tokenA},
                  {QStringLiteral("receiptToAdd"), receiptText(donor, 4, QStringLiteral("2024-01-01 00:00:00"), 5)
                                                       .replace(QStringLiteral("5.0"), QStringLiteral("\"5.0\""))}});
        QCOMPARE(badJson.status, 400);

        QCOMPARE(post(QStringLiteral("receipts/delete_receipt.php"),
                      {{QStringLiteral("clientIdHash"), _tokenA}, {QStringLiteral("receiptId"), QString::number(r2)}})
                     .body,
                 QByteArray("SUCCESS"));
        // Deleting the same receipt again gives 404, as for any id that is not there.
        QCOMPARE(post(QStringLiteral("receipts/delete_receipt.php"),
                      {{QStringLiteral("clientIdHash"), _tokenA}, {QStringLiteral("receiptId"), QString::number(r2)}})
                     .status,
                 404);
        // Only r1 is left of A's receipts.
        QCOMPARE(array(post(QStringLiteral("receipts/get_all_receipts_for_client.php"),
                            {{QStringLiteral("clientIdHash"), _tokenA}}))
                     .size(),
                 1);
    }

    // Every full donor of the signed-in client, by number, and nobody else's.
    void allFullDonorsAreTheClientsOnly()
    {
        // A separate service on its own fresh database, so only the three donors added below
        // exist.
        QTemporaryDir dir;
        Server server(freshDatabaseUrl(dir));
        QVERIFY(server.start());
        QVERIFY(server.addClient(QStringLiteral("x@example.org"), QStringLiteral("secret-x")));
        QVERIFY(server.addClient(QStringLiteral("y@example.org"), QStringLiteral("secret-y")));
        QString x, y;
        qint64 idX = 0, idY = 0;
        std::tie(x, idX) = server.signIn(QStringLiteral("x@example.org"), QStringLiteral("secret-x"));
        std::tie(y, idY) = server.signIn(QStringLiteral("y@example.org"), QStringLiteral("secret-y"));
        // This lambda returns void, so QCOMPARE, which returns on failure, can be used in it
        // directly.
        const auto add = [&](const QString& token, qint64 clientId, qint64 number, const QString& last) {
            const Reply r = server.post(QStringLiteral("donors/add_donor.php"),
                                        {{QStringLiteral("clientIdHash"), token},
                                         {QStringLiteral("donorToAdd"), donorText(clientId, number, last)}});
            QCOMPARE(r.status, 200);
        };
        // Added out of order, 20 before 3, so a list in insertion order would fail the by-number
        // check.
        add(x, idX, 20, QStringLiteral("Second"));
        add(x, idX, 3, QStringLiteral("First"));
        add(y, idY, 7, QStringLiteral("Other"));
        const auto all = [&](const QString& token) {
            const Reply r = server.post(QStringLiteral("donors/get_all_donors_for_client.php"),
                                        {{QStringLiteral("clientIdHash"), token}});
            // QCOMPARE returns from its enclosing function on failure, which does not compile in a
            // lambda that returns a list; the immediately called void lambda holds the checks, and
            // after a failure the outer lambda still parses the body.
            [&] {
                QCOMPARE(r.status, 200);
                QCOMPARE(QString::fromUtf8(r.contentType), json);
            }();
            QList<KVDonor> donors;
            for (const QJsonValue v : array(r))
                donors.append(KVDonor::fromJson(v.toObject()));
            return donors;
        };
        const QList<KVDonor> ofX = all(x);
        QCOMPARE(ofX.size(), 2);
        QCOMPARE(ofX[0].donorNumber, 3);
        QCOMPARE(ofX[0].donorLastName, QStringLiteral("First"));
        QCOMPARE(ofX[1].donorNumber, 20);
        // The members the redacted list leaves out are there.
        QCOMPARE(ofX[0].donorIDNumber, QStringLiteral("8001015009087"));
        QCOMPARE(ofX[0].donorPostalAddress, QStringLiteral("Posbus 12 & Co = \"ok\""));
        for (const KVDonor& d : ofX)
            QCOMPARE(d.clientId, idX);
        const QList<KVDonor> ofY = all(y);
        QCOMPARE(ofY.size(), 1);
        QCOMPARE(ofY[0].donorLastName, QStringLiteral("Other"));
        QCOMPARE(ofY[0].clientId, idY);
    }

    // A's token on every B id: the same 404 as a missing row, and B's rows stay as they were.
    void crossClientIdsRefused()
    {
        // Both clients get a donor numbered 500 and a receipt numbered 1, so numbers alone never
        // tell them apart.
        const qint64 donorB = addDonor(_tokenB, _idB, 500);
        const qint64 receiptB = addReceipt(_tokenB, donorB, 1, QStringLiteral("2024-06-01 00:00:00"), 250);
        const qint64 donorA = addDonor(_tokenA, _idA, 500);
        const qint64 receiptA = addReceipt(_tokenA, donorA, 1, QStringLiteral("2024-06-01 00:00:00"), 10);
        QVERIFY(donorB > 0 && receiptB > 0 && donorA > 0 && receiptA > 0);
        // B's lists, byte for byte, before A tries anything; they are compared again at the end.
        const QByteArray donorsBefore = post(QStringLiteral("donors/get_all_donors_for_client_redacted.php"),
                                             {{QStringLiteral("clientIdHash"), _tokenB}})
                                            .body;
        const QByteArray receiptsBefore = post(QStringLiteral("receipts/get_all_receipts_for_client.php"),
                                               {{QStringLiteral("clientIdHash"), _tokenB}})
                                              .body;

        const QString a = _tokenA;
        const QString dB = QString::number(donorB), rB = QString::number(receiptB);
        // A donor form in A's name carrying B's donorId.
        KVDonor hijack = KVDonor::fromJson(QJsonDocument::fromJson(donorText(_idA, 501).toUtf8()).object());
        hijack.donorId = donorB;
        const QList<QPair<QString, Fields>> attempts = {
            {QStringLiteral("donors/get_specific_donor.php"),
             {{QStringLiteral("clientIdHash"), a}, {QStringLiteral("donorId"), dB}}},
            {QStringLiteral("donors/update_donor.php"),
             {{QStringLiteral("clientIdHash"), a},
              {QStringLiteral("donorToUpdate"), QString::fromUtf8(hijack.toJson())}}},
            {QStringLiteral("receipts/get_all_receipts_for_donor.php"),
             {{QStringLiteral("clientIdHash"), a}, {QStringLiteral("donorId"), dB}}},
            {QStringLiteral("receipts/add_receipt.php"),
             {{QStringLiteral("clientIdHash"), a},
              {QStringLiteral("receiptToAdd"), receiptText(donorB, 9, QStringLiteral("2024-06-02 00:00:00"), 1)}}},
            {QStringLiteral("receipts/update_receipt.php"),
             {{QStringLiteral("clientIdHash"), a},
              {QStringLiteral("receiptId"), rB},
              {QStringLiteral("donorId"), QString::number(donorA)},
              {QStringLiteral("receiptNumber"), QStringLiteral("1")},
              {QStringLiteral("receiptDate"), QStringLiteral("2024-06-01 00:00:00")},
              {QStringLiteral("receiptAmount"), QStringLiteral("1.0")},
              {QStringLiteral("receiptDescription"), QString()}}},
            // Moving one's own receipt onto another client's donor.
            {QStringLiteral("receipts/update_receipt.php"),
             {{QStringLiteral("clientIdHash"), a},
              {QStringLiteral("receiptId"), QString::number(receiptA)},
              {QStringLiteral("donorId"), dB},
              {QStringLiteral("receiptNumber"), QStringLiteral("1")},
              {QStringLiteral("receiptDate"), QStringLiteral("2024-06-01 00:00:00")},
              {QStringLiteral("receiptAmount"), QStringLiteral("1.0")},
              {QStringLiteral("receiptDescription"), QString()}}},
            {QStringLiteral("receipts/delete_receipt.php"),
             {{QStringLiteral("clientIdHash"), a}, {QStringLiteral("receiptId"), rB}}},
            {QStringLiteral("clients/change_password.php"),
             {{QStringLiteral("clientIdHash"), a},
              {QStringLiteral("clientId"), QString::number(_idB)},
              {QStringLiteral("password"), QStringLiteral("taken-over")}}},
            {QStringLiteral("clients/remove_client_logo.php"),
             {{QStringLiteral("clientIdHash"), a}, {QStringLiteral("clientId"), QString::number(_idB)}}},
        };
        // Each attempt must be 404; the failure message names the endpoint and the status it gave.
        for (const auto& [path, fields] : attempts) {
            const Reply r = post(path, fields);
            QVERIFY2(r.status == 404, qPrintable(path + QStringLiteral(" gave ") + QString::number(r.status)));
        }
        // A missing id looks exactly like B's id.
        const Reply missing =
            post(QStringLiteral("donors/get_specific_donor.php"),
                 {{QStringLiteral("clientIdHash"), a}, {QStringLiteral("donorId"), QStringLiteral("999999")}});
        // The same reply body for a missing id and for B's id, so A learns nothing about which ids
        // B holds.
        const Reply foreign = post(QStringLiteral("donors/get_specific_donor.php"),
                                   {{QStringLiteral("clientIdHash"), a}, {QStringLiteral("donorId"), dB}});
        QCOMPARE(missing.body, foreign.body);
        QCOMPARE(post(QStringLiteral("donors/get_all_donors_for_client_redacted.php"),
                      {{QStringLiteral("clientIdHash"), _tokenB}})
                     .body,
                 donorsBefore);
        QCOMPARE(post(QStringLiteral("receipts/get_all_receipts_for_client.php"),
                      {{QStringLiteral("clientIdHash"), _tokenB}})
                     .body,
                 receiptsBefore);
        // B still signs in with its own password, so the change_password attempt left it alone.
        QCOMPARE(_server->signIn(QStringLiteral("b@example.org"), QStringLiteral("secret-b")).second, _idB);
        // A's lists never show B's rows.
        QVERIFY(!post(QStringLiteral("receipts/get_all_receipts_for_client.php"), {{QStringLiteral("clientIdHash"), a}})
                     .body.contains(("\"receiptId\":" + rB + ",").toUtf8()));
    }

    // A new client with no rows first, then three donors and five receipts placed around the
    // window of the first of the month eleven months back through the current month.
    void statistics()
    {
        QVERIFY(_server->addClient(QStringLiteral("stats@example.org"), QStringLiteral("secret-s")));
        const auto [token, id] = _server->signIn(QStringLiteral("stats@example.org"), QStringLiteral("secret-s"));
        const Reply empty = post(QStringLiteral("statistics/get_data.php"), {{QStringLiteral("clientIdHash"), token}});
        // The empty answer is compared as exact text, so key order and the 0.0 form of zero
        // amounts are part of what the endpoint must send.
        QCOMPARE(empty.body,
                 QByteArray("{\"donorsTotal\":0,\"donationsTotalAmountPast12Months\":0.0,\"donationsPerDonor\":0.0,"
                            "\"activeDonors\":[],\"donationsPerMonth\":[]}"));
        const qint64 d1 = addDonor(token, id, 1), d2 = addDonor(token, id, 2);
        addDonor(token, id, 3); // no receipts
        // The first day of the current month; every receipt date below is relative to it, so the
        // expected figures hold whichever month the test runs in.
        const QDate month(QDate::currentDate().year(), QDate::currentDate().month(), 1);
        auto at = [](QDate d) { return d.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00"); };
        // Inside the window: 100.10 and 0.2 this month and 50 eleven months back. Outside: 1000 on
        // the day before the window and 7000 next month.
        const qint64 first = addReceipt(token, d1, 1, at(month), 100.10);
        addReceipt(token, d2, 2, at(month), 0.2);
        addReceipt(token, d1, 3, at(month.addMonths(-11)), 50);
        addReceipt(token, d1, 4, at(month.addMonths(-11).addDays(-1)), 1000); // twelve months ago: outside
        addReceipt(token, d2, 5, at(month.addMonths(1)), 7000);               // next month: outside
        const QJsonObject s =
            object(post(QStringLiteral("statistics/get_data.php"), {{QStringLiteral("clientIdHash"), token}}));
        QCOMPARE(s.value(QLatin1String("donorsTotal")).toInteger(), 3);
        // 100.10 + 0.2 + 50 = 150.3; QCOMPARE on doubles is a fuzzy comparison, so rounding in the
        // sum does not fail it.
        QCOMPARE(s.value(QLatin1String("donationsTotalAmountPast12Months")).toDouble(), 150.3);
        // 150.3 / 2 = 75.15: divided by the two donors with receipts in the window, not by all
        // three donors.
        QCOMPARE(s.value(QLatin1String("donationsPerDonor")).toDouble(), 75.15);
        const QJsonArray active = s.value(QLatin1String("activeDonors")).toArray();
        const QJsonArray perMonth = s.value(QLatin1String("donationsPerMonth")).toArray();
        QCOMPARE(active.size(), 2);
        QCOMPARE(perMonth.size(), 2);
        const QDate old = month.addMonths(-11);
        // Months run oldest first: eleven months back has d1 only, this month has d1 and d2.
        QCOMPARE(active[0].toObject(), QJsonObject({{QStringLiteral("receiptYear"), old.year()},
                                                    {QStringLiteral("receiptMonth"), old.month()},
                                                    {QStringLiteral("donorCount"), 1}}));
        QCOMPARE(active[1].toObject(), QJsonObject({{QStringLiteral("receiptYear"), month.year()},
                                                    {QStringLiteral("receiptMonth"), month.month()},
                                                    {QStringLiteral("donorCount"), 2}}));
        QVERIFY(active[1].toObject().value(QLatin1String("receiptYear")).isDouble()); // numbers, never text
        // This month's total is 100.10 + 0.2 = 100.3; the older month holds only the 50.
        QCOMPARE(perMonth[1].toObject().value(QLatin1String("donationTotal")).toDouble(), 100.3);
        QCOMPARE(perMonth[0].toObject().value(QLatin1String("donationTotal")).toDouble(), 50.0);

        // The figures are kept between requests; a deleted receipt must not stay in them.
        QCOMPARE(post(QStringLiteral("statistics/get_data.php"), {{QStringLiteral("clientIdHash"), token}}).body,
                 post(QStringLiteral("statistics/get_data.php"), {{QStringLiteral("clientIdHash"), token}}).body);
        // Deleting the 100.10 receipt must show at once: the total becomes 150.3 - 100.10 = 50.2,
        // and this month falls to 0.2.
        QCOMPARE(post(QStringLiteral("receipts/delete_receipt.php"),
                      {{QStringLiteral("clientIdHash"), token}, {QStringLiteral("receiptId"), QString::number(first)}})
                     .body,
                 QByteArray("SUCCESS"));
        const QJsonObject after =
            object(post(QStringLiteral("statistics/get_data.php"), {{QStringLiteral("clientIdHash"), token}}));
        QCOMPARE(after.value(QLatin1String("donationsTotalAmountPast12Months")).toDouble(), 50.2);
        QCOMPARE(
            after.value(QLatin1String("donationsPerMonth")).toArray()[1].toObject().value("donationTotal").toDouble(),
            0.2);
    }

    // Uploads logos for A and checks naming, serving, refusals and removal.
    void logoUpload()
    {
        const Fields own = {{QStringLiteral("clientIdHash"), _tokenA},
                            {QStringLiteral("clientId"), QString::number(_idA)}};
        // 1024 by 1024 is accepted, while 1025 on either side is refused with 422 below.
        const QByteArray png = imageBytes(1024, 1024);
        // A path in the file name is ignored: the service names the file itself.
        const Reply ok = _server->upload(own, png, QStringLiteral("../../etc/passwd.png"));
        QCOMPARE(ok.body, QByteArray("SUCCESS"));
        KVClient c = KVClient::fromJson(object(post(QStringLiteral("clients/refresh_client_data.php"), own)));
        QVERIFY(c.logoFileName);
        // The stored name is 32 lowercase hex digits plus the extension of the image type, not the
        // name that was sent.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}\\.png$")).match(*c.logoFileName).hasMatch());
        const Reply served = _server->get(QStringLiteral("/uploads/%1/%2").arg(_idA).arg(*c.logoFileName));
        QCOMPARE(served.status, 200);
        QCOMPARE(served.body, png);
        QCOMPARE(served.contentType, QByteArray("image/png"));
        QCOMPARE(served.headers.value("x-content-type-options"), QByteArray("nosniff"));
        QVERIFY(served.headers.value("cache-control").contains("max-age"));
        // The same file name under B's id is 404, so a file is found only under its own client's
        // folder.
        QCOMPARE(_server->get(QStringLiteral("/uploads/%1/%2").arg(_idB).arg(*c.logoFileName)).status, 404);
        // A percent-encoded slash, as in ..%2Fpasswd, must not climb out of the client's folder.
        QCOMPARE(_server->get(QStringLiteral("/uploads/%1/..%2passwd").arg(_idA).arg(QStringLiteral("%2F"))).status,
                 404);

        const QByteArray jpeg = imageBytes(300, 200, "JPEG");
        // A second upload replaces the first; the extension follows the image type, and .jpg is
        // served as image/jpeg.
        QCOMPARE(_server->upload(own, jpeg, QStringLiteral("logo.jpg")).body, QByteArray("SUCCESS"));
        c = KVClient::fromJson(object(post(QStringLiteral("clients/refresh_client_data.php"), own)));
        QVERIFY(c.logoFileName->endsWith(QLatin1String(".jpg")));
        QCOMPARE(_server->get(QStringLiteral("/uploads/%1/%2").arg(_idA).arg(*c.logoFileName)).contentType,
                 QByteArray("image/jpeg"));

        // Refusals; the logo on file stays.
        QCOMPARE(_server->upload(own, imageBytes(1025, 10), QStringLiteral("wide.png")).status, 422);
        QCOMPARE(_server->upload(own, imageBytes(10, 1025), QStringLiteral("tall.png")).status, 422);
        // SVG text under a .png name is refused with 415: the content decides, not the name.
        QCOMPARE(_server->upload(own, QByteArray("<svg xmlns='http://www.w3.org/2000/svg'/>"), QStringLiteral("x.png"))
                     .status,
                 415);
        // A valid PNG signature followed by junk is also 415, so the image as a whole must decode.
        QCOMPARE(
            _server->upload(own, QByteArray("\x89PNG\r\n\x1a\n") + QByteArray(100, 'x'), QStringLiteral("broken.png"))
                .status,
            415);
        // A valid 1024-square PNG with 2 MiB of zero bytes appended is refused with 413 for its
        // size alone.
        QByteArray huge = png;
        huge.append(QByteArray(2 * 1024 * 1024, '\0'));
        QCOMPARE(_server->upload(own, huge, QStringLiteral("huge.png")).status, 413);
        const Fields foreign = {{QStringLiteral("clientIdHash"), _tokenA},
                                {QStringLiteral("clientId"), QString::number(_idB)}};
        // A's token with B's client id is 404, like the other cross-client attempts.
        QCOMPARE(_server->upload(foreign, png, QStringLiteral("b.png")).status, 404);
        QCOMPARE(KVClient::fromJson(object(post(QStringLiteral("clients/refresh_client_data.php"), own))).logoFileName,
                 c.logoFileName);

        // Removing the logo clears logoFileName, and the old file is no longer served.
        QCOMPARE(post(QStringLiteral("clients/remove_client_logo.php"), own).body, QByteArray("SUCCESS"));
        QCOMPARE(KVClient::fromJson(object(post(QStringLiteral("clients/refresh_client_data.php"), own))).logoFileName,
                 std::nullopt);
        QCOMPARE(_server->get(QStringLiteral("/uploads/%1/%2").arg(_idA).arg(*c.logoFileName)).status, 404);
    }

    // Hand-made requests that break HTTP or the service's limits, each checked only by the start
    // of the status line; afterwards normal sign-in must still work.
    void malformedRequestsKeepTheServiceUp()
    {
        const QByteArray path = "/api/1.0.0/clients/login.php";
        // One case: a label for the failure message, the raw request bytes and the expected
        // status-line prefix.
        struct Case {
            const char* name;
            QByteArray request;
            QByteArray status;
        };
        const QList<Case> cases = {
            {"length with chunked",
             "POST " + path +
                 " HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                 "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
             "HTTP/1.1 400"},
            {"oversized form",
             "POST " + path +
                 " HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                 "Content-Length: 70000\r\n\r\n" +
                 QByteArray(70000, 'a'),
             "HTTP/1.1 413"},
            {"oversized chunked form",
             "POST " + path +
                 " HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                 "Transfer-Encoding: chunked\r\n\r\n" +
                 QByteArray("8000\r\n") + QByteArray(0x8000, 'a') + "\r\n8000\r\n" + QByteArray(0x8000, 'a') +
                 "\r\n8000\r\n" + QByteArray(0x8000, 'a') + "\r\n0\r\n\r\n",
             "HTTP/1.1 413"},
            // Signed in, so that the upload is read on until its size is known.
            {"oversized chunked upload",
             "POST /api/1.0.0/clients/upload_client_logo.php HTTP/1.1\r\nHost: x\r\n"
             "Content-Type: multipart/form-data; boundary=b\r\nTransfer-Encoding: chunked\r\n\r\n" +
                 [this] {
                     // The first chunk holds the token field and the start of the file part; its
                     // size line is the head's length in hex.
                     const QByteArray head = "--b\r\nContent-Disposition: form-data; name=\"clientIdHash\"\r\n\r\n" +
                                             _tokenA.toUtf8() +
                                             "\r\n--b\r\nContent-Disposition: form-data; "
                                             "name=\"txtFile\"; filename=\"a.png\"\r\n\r\n";
                     QByteArray s = QByteArray::number(head.size(), 16) + "\r\n" + head + "\r\n";
                     // 40 chunks of 0x10000 bytes: 40 × 65536 = 2,621,440 bytes of file, more than
                     // the oversized upload refused in logoUpload.
                     for (int i = 0; i < 40; ++i)
                         s += "10000\r\n" + QByteArray(0x10000, 'a') + "\r\n";
                     return s + "0\r\n\r\n";
                 }(),
             "HTTP/1.1 413"},
            {"huge header", "GET /uploads/1/x HTTP/1.1\r\nHost: x\r\nX-Pad: " + QByteArray(40000, 'p') + "\r\n\r\n",
             "HTTP/1.1 431"},
            {"garbage", "HELLO\r\n\r\n", "HTTP/1.1 400"},
            {"bad escape",
             "POST " + path +
                 " HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                 "Content-Length: 15\r\n\r\nemailAddress=%G",
             "HTTP/1.1 400"},
            {"wrong method", "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "HTTP/1.1 405"},
            {"unknown path",
             "POST /api/1.0.0/clients/../../etc/passwd HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: "
             "0\r\n\r\n",
             "HTTP/1.1 404"},
        };
        // Each case is sent through raw(); the failure message shows the case name and the first
        // 60 bytes of the answer.
        for (const Case& c : cases) {
            const QByteArray got = _server->raw(c.request);
            QVERIFY2(got.startsWith(c.status), qPrintable(QString::fromLatin1(c.name) + QStringLiteral(": ") +
                                                          QString::fromLatin1(got.left(60))));
        }
        // Content-Length 35 matches the body exactly: emailAddress= is 13 bytes, a%40example.org
        // 15, & 1 and passwo 6. The interim 100 Continue must come first, though the form holds no
        // password field.
        const QByteArray cont =
            _server->raw("POST " + path +
                         " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nExpect: 100-continue\r\n"
                         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 35\r\n\r\n"
                         "emailAddress=a%40example.org&passwo");
        QVERIFY(cont.startsWith("HTTP/1.1 100 Continue"));
        // The service still answers a normal sign-in after all the cases above.
        QCOMPARE(_server->signIn(QStringLiteral("a@example.org"), QStringLiteral("secret-a")).second, _idA);
    }

    // Clients that send half a request and stall hold only their own connection.
    void slowClientsDoNotStarveOthers()
    {
        // Forty connections left half-open: odd ones send headers promising 500 body bytes and
        // give 5, even ones stop inside the Host header.
        QList<QTcpSocket*> slow;
        for (int i = 0; i < 40; ++i) {
            // Parented to the test object and deleted by qDeleteAll once the check is done, which
            // closes them.
            auto* s = new QTcpSocket(this);
            s->connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(_server->port()));
            QVERIFY(s->waitForConnected(5000));
            s->write(i % 2 ? "POST /api/1.0.0/clients/login.php HTTP/1.1\r\nHost: x\r\nContent-Length: 500\r\n\r\nemail"
                           : "POST /api/1.0.0/clients/login.php HTTP/1.1\r\nHo");
            s->flush();
            slow << s;
        }
        // A full sign-in on a new connection must succeed while all forty stall.
        QCOMPARE(_server->signIn(QStringLiteral("a@example.org"), QStringLiteral("secret-a")).second, _idA);
        qDeleteAll(slow);
    }

    // Two service processes on one database, racing to add the same donor number: exactly one wins.
    void concurrentDuplicatesAcrossProcesses()
    {
        // A second service process on the same database URL.
        Server second(_server->dbUrl());
        QVERIFY(second.start());
        QNetworkAccessManager nam;
        QList<QNetworkReply*> replies;
        for (int i = 0; i < 12; ++i) {
            // Even requests go to the first process and odd ones to the second, six each.
            const QString base =
                (i % 2 ? second.base() : _server->base()) + QStringLiteral("/api/1.0.0/donors/add_donor.php");
            QNetworkRequest request{QUrl(base)};
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
            // All twelve carry the same donor number, 9000, for A.
            const QByteArray body = "clientIdHash=" + _tokenA.toUtf8() +
                                    "&donorToAdd=" + QUrl::toPercentEncoding(donorText(_idA, 9000 + 0));
            replies << nam.post(request, body);
        }
        int ok = 0, conflict = 0;
        for (QNetworkReply* r : replies) {
            // A reply may already be finished; only unfinished ones are waited for, up to 30
            // seconds each.
            if (!r->isFinished()) {
                QSignalSpy done(r, &QNetworkReply::finished);
                QVERIFY(done.wait(30000));
            }
            const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            ok += status == 200;
            conflict += status == 409;
            r->deleteLater();
        }
        // Exactly one 200 and eleven 409s, so no other status may appear among the twelve.
        QCOMPARE(ok, 1);
        QCOMPARE(conflict, 11);
        QCOMPARE(second.stop(), 0);
    }

    // Over the connection cap new connections are told 503 at once; below it service resumes.
    void connectionCap()
    {
        restart({QStringLiteral("--max-connections"), QStringLiteral("4"), QStringLiteral("--max-connections-per-peer"),
                 QStringLiteral("4")});
        QList<QTcpSocket*> held;
        for (int i = 0; i < 4; ++i) {
            auto* s = new QTcpSocket(this);
            s->connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(_server->port()));
            QVERIFY(s->waitForConnected(5000));
            held << s;
        }
        // Gives the service time to accept all four before the fifth arrives.
        QTest::qWait(200);
        // The fifth connection must be answered 503 within the 3000 ms allowed.
        QVERIFY(_server->raw("GET /uploads/1/x HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 3000)
                    .startsWith("HTTP/1.1 503"));
        qDeleteAll(held);
        // The service notices the closed connections on its own time; allow it a few seconds.
        bool served = false;
        // Up to 50 tries, each with a 2000 ms reply timeout and 100 ms between, waiting for the
        // ordinary 404 of a missing upload.
        for (int i = 0; i < 50 && !served; ++i) {
            served = _server->raw("GET /uploads/1/x HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 2000)
                         .startsWith("HTTP/1.1 404");
            if (!served) {
                QTest::qWait(100);
            }
        }
        QVERIFY(served);
        // Back to default limits for the later slots.
        restart();
    }

    // Ten wrong passwords for one address lock it; the lock ends once the clock is moved past its
    // window.
    void bruteForceLocksOneAddress()
    {
        QVERIFY(_server->addClient(QStringLiteral("victim@example.org"), QStringLiteral("right-one")));
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(_server->signIn(QStringLiteral("victim@example.org"), QStringLiteral("guess%1").arg(i)).first,
                     QString());
        }
        // Locked: even the right password is not looked at; other addresses still work.
        QCOMPARE(_server->signIn(QStringLiteral("victim@example.org"), QStringLiteral("right-one")).first, QString());
        QVERIFY(!_server->signIn(QStringLiteral("b@example.org"), QStringLiteral("secret-b")).first.isEmpty());
        // Restart with the clock 16 × 60 = 960 seconds ahead; the right password then works again.
        restart({QStringLiteral("--clock-offset-for-tests"), QString::number(16 * 60)});
        QVERIFY(!_server->signIn(QStringLiteral("victim@example.org"), QStringLiteral("right-one")).first.isEmpty());
        // Back to the real clock.
        restart();
    }

    // Two sessions of one client: t1 changes the password and keeps working, t2 ends.
    void passwordChangeEndsOtherSessions()
    {
        QVERIFY(_server->addClient(QStringLiteral("pw@example.org"), QStringLiteral("first-pw")));
        const auto [t1, id] = _server->signIn(QStringLiteral("pw@example.org"), QStringLiteral("first-pw"));
        const auto t2 = _server->signIn(QStringLiteral("pw@example.org"), QStringLiteral("first-pw")).first;
        const Fields change = {{QStringLiteral("clientIdHash"), t1},
                               {QStringLiteral("clientId"), QString::number(id)},
                               {QStringLiteral("password"), QStringLiteral("12345")}};
        // 12345 is refused with 200 and a message instead of SUCCESS.
        const Reply shortPw = post(QStringLiteral("clients/change_password.php"), change);
        QCOMPARE(shortPw.status, 200);
        QVERIFY(shortPw.body != "SUCCESS");
        Fields good = change;
        // Index 2 is the password field.
        good[2].second = QStringLiteral("second-pw");
        QCOMPARE(post(QStringLiteral("clients/change_password.php"), good).body, QByteArray("SUCCESS"));
        const Fields refresh1 = {{QStringLiteral("clientIdHash"), t1},
                                 {QStringLiteral("clientId"), QString::number(id)}};
        const Fields refresh2 = {{QStringLiteral("clientIdHash"), t2},
                                 {QStringLiteral("clientId"), QString::number(id)}};
        QCOMPARE(post(QStringLiteral("clients/refresh_client_data.php"), refresh1).status, 200);
        // The other session now gets 401, while the session that made the change keeps working.
        QCOMPARE(post(QStringLiteral("clients/refresh_client_data.php"), refresh2).status, 401);
        QCOMPARE(_server->signIn(QStringLiteral("pw@example.org"), QStringLiteral("first-pw")).first, QString());
        QVERIFY(!_server->signIn(QStringLiteral("pw@example.org"), QStringLiteral("second-pw")).first.isEmpty());
    }

    // With "currentPassword" the password changes only when it names the one in use, and wrong
    // ones count toward the address's lockout as failed sign-ins do; without it, as before.
    void passwordChangeChecksTheCurrentPassword()
    {
        QVERIFY(_server->addClient(QStringLiteral("cur@example.org"), QStringLiteral("in-use-1")));
        const auto [token, id] = _server->signIn(QStringLiteral("cur@example.org"), QStringLiteral("in-use-1"));
        // Init-captures copy the structured bindings token and id, since a lambda cannot capture a
        // structured binding by name before C++20.
        const auto change = [&, token = token, id = id](const QString& next, std::optional<QString> current) {
            Fields f = {{QStringLiteral("clientIdHash"), token},
                        {QStringLiteral("clientId"), QString::number(id)},
                        {QStringLiteral("password"), next}};
            // currentPassword is sent only when given; std::nullopt gives the older application's
            // form.
            if (current) {
                f.append({QStringLiteral("currentPassword"), *current});
            }
            return post(QStringLiteral("clients/change_password.php"), f);
        };
        // A wrong current password gets 200 with a text/plain message, and the new password is not
        // set.
        const Reply wrong = change(QStringLiteral("taken-over"), QStringLiteral("a-guess"));
        QCOMPARE(wrong.status, 200);
        QCOMPARE(wrong.body, QByteArray("The current password is not correct."));
        QCOMPARE(QString::fromUtf8(wrong.contentType), plain);
        QCOMPARE(_server->signIn(QStringLiteral("cur@example.org"), QStringLiteral("taken-over")).first, QString());
        QCOMPARE(change(QStringLiteral("in-use-2"), QStringLiteral("in-use-1")).body, QByteArray("SUCCESS"));
        QVERIFY(!_server->signIn(QStringLiteral("cur@example.org"), QStringLiteral("in-use-2")).first.isEmpty());
        // An older application sends no current password and is served as before.
        QCOMPARE(change(QStringLiteral("in-use-3"), std::nullopt).body, QByteArray("SUCCESS"));
        QVERIFY(!_server->signIn(QStringLiteral("cur@example.org"), QStringLiteral("in-use-3")).first.isEmpty());

        // Ten wrong current passwords lock the address: sign-in and the change itself refuse even
        // the right password until the window has passed.
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(change(QStringLiteral("in-use-4"), QStringLiteral("guess%1").arg(i)).body,
                     QByteArray("The current password is not correct."));
        }
        // Now even the right password fails at sign-in.
        QCOMPARE(_server->signIn(QStringLiteral("cur@example.org"), QStringLiteral("in-use-3")).first, QString());
        // The change with the right current password is refused as well.
        const Reply locked = change(QStringLiteral("in-use-4"), QStringLiteral("in-use-3"));
        QCOMPARE(locked.status, 200);
        QVERIFY(locked.body != "SUCCESS");
        // 960 seconds later the address is open again.
        restart({QStringLiteral("--clock-offset-for-tests"), QString::number(16 * 60)});
        QVERIFY(!_server->signIn(QStringLiteral("cur@example.org"), QStringLiteral("in-use-3")).first.isEmpty());
        restart();
    }

    // Sessions end after an idle spell or after an absolute lifetime; restarts with a clock offset
    // in seconds move time forward instead of waiting.
    void tokensExpire()
    {
        QVERIFY(_server->addClient(QStringLiteral("exp@example.org"), QStringLiteral("expire-me")));
        const auto [token, id] = _server->signIn(QStringLiteral("exp@example.org"), QStringLiteral("expire-me"));
        const Fields f = {{QStringLiteral("clientIdHash"), token}};
        QCOMPARE(post(QStringLiteral("statistics/get_data.php"), f).status, 200);
        // Idle for 11 hours: alive (and touched); 13 idle hours after that: ended.
        restart({QStringLiteral("--clock-offset-for-tests"), QString::number(11 * 3600)});
        QCOMPARE(post(QStringLiteral("statistics/get_data.php"), f).status, 200);
        // 24 h + 10 s is 13 h 10 s after the use at 11 h, past the idle limit; that limit
        // therefore lies between 11 h and 13 h 10 s.
        restart({QStringLiteral("--clock-offset-for-tests"), QString::number(24 * 3600 + 10)});
        QCOMPARE(post(QStringLiteral("statistics/get_data.php"), f).status, 401);

        // The absolute lifetime ends a session however busy it is.
        restart();
        // A new session at the real clock after a plain restart.
        const auto busy = _server->signIn(QStringLiteral("exp@example.org"), QStringLiteral("expire-me")).first;
        // The idle limit is raised to 10000 hours, so only the absolute lifetime can end the
        // session; at six days it is still alive.
        restart({QStringLiteral("--session-idle-hours"), QStringLiteral("10000"),
                 QStringLiteral("--clock-offset-for-tests"), QString::number(6 * 86400)});
        QCOMPARE(post(QStringLiteral("statistics/get_data.php"), {{QStringLiteral("clientIdHash"), busy}}).status, 200);
        // Seven days and a minute: past the absolute lifetime, so 401 though the idle limit is far
        // off.
        restart({QStringLiteral("--session-idle-hours"), QStringLiteral("10000"),
                 QStringLiteral("--clock-offset-for-tests"), QString::number(7 * 86400 + 60)});
        QCOMPARE(post(QStringLiteral("statistics/get_data.php"), {{QStringLiteral("clientIdHash"), busy}}).status, 401);
        restart();
    }

    void logsCarryNoSecrets()
    {
        // The log is read with the process stopped, and the service is started again for any later
        // slot.
        _server->stop();
        const QByteArray log = _server->log();
        // Each request is logged as method, path and status.
        QVERIFY(log.contains("POST /api/1.0.0/clients/login.php 200"));
        QVERIFY(!log.contains("secret-a"));
        QVERIFY(!log.contains(_tokenA.toUtf8()));
        // Naud without the é, so the check does not depend on how the log writes that letter.
        QVERIFY(!log.contains("Naud"));
        QVERIFY(_server->start());
    }
};

// Builds main around a QCoreApplication with no GUI; its event loop drives QNetworkAccessManager,
// QSignalSpy and QTest::qWait.
QTEST_GUILESS_MAIN(TestServerApi)
#include "test_server_api.moc"
