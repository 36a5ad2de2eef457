// One reading of every posted value, whichever endpoint it comes through: amounts from their
// decimal digits, receipt numbers in one range and unique per donor (also between two processes
// writing at the same moment), text without half surrogate pairs, and e-mail addresses compared
// in their normalised form.
#include "server_fixture.h"

#include "kv_donor.h"
#include "kv_receipt.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace servertest;

namespace {

// The receipt is written as raw JSON text, so the number and amount reach the server digit for
// digit. A round trip through QJsonDocument would turn "1.005" into a double. `description` is
// JSON text with its own quotes, so escape sequences pass as written.
QByteArray receiptText(qint64 donorId, const QByteArray& number, const QByteArray& amount,
                       const QByteArray& description = "\"Gift\"")
{
    return "{\"receiptId\":null,\"receiptIdHash\":null,\"donorId\":" + QByteArray::number(donorId) +
           ",\"receiptNumber\":" + number + ",\"receiptDate\":\"2025-03-01 10:00:00\",\"receiptAmount\":" + amount +
           ",\"receiptDescription\":" + description + "}";
}

// Percent-encodes each name and value and joins them with "&". For example, {{"a", "b c"}} gives
// "a=b%20c".
QByteArray formEncode(const Fields& fields)
{
    QByteArray body;
    for (const auto& [name, value] : fields) {
        body += (body.isEmpty() ? "" : "&") + QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

// One request on a blocking socket, for use from several threads at once; the status, or 0.
int postBlocking(int port, const QByteArray& endpoint, const Fields& fields)
{
    // Built up front so that the threads only send bytes and need no shared Qt state.
    const QByteArray body = formEncode(fields);
    // Connection: close makes the server end the stream after its reply, which is what ends the
    // recv loop below.
    const QByteArray request = "POST /api/1.0.0/" + endpoint +
                               " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                               "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                               QByteArray::number(body.size()) + "\r\n\r\n" + body;
    // The result is not checked; if the socket fails, connect fails too and the function returns
    // 0.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<quint16>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QByteArray reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request.constData(), request.size(), MSG_NOSIGNAL) == request.size()) {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
            reply.append(buffer, n);
        }
    }
    ::close(fd);
    // The status is the three digits after "HTTP/1.1 ". No reply, or another reply, gives 0, which
    // counts as neither 200 nor 409 in the concurrency test.
    return reply.startsWith("HTTP/1.1 ") ? reply.mid(9, 3).toInt() : 0;
}

} // namespace

// One server, one client and one donor are shared by all tests. `_nextNumber` is a single counter,
// starting above 1000, for both donor and receipt numbers, so that each test row gets numbers no
// earlier row used.
class TestServerInput : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    std::unique_ptr<Server> _server;
    QString _token;
    qint64 _clientId = 0;
    qint64 _donorId = 0;
    qint64 _nextNumber = 1000;

    // `fields` is taken by value so that the token can be put first without touching the caller's
    // list.
    Reply post(const QString& endpoint, Fields fields)
    {
        fields.prepend({QStringLiteral("clientIdHash"), _token});
        return _server->post(endpoint, fields);
    }

    // A minimal company donor. Returns the donorId from the reply, or -1 when the add is not
    // answered with 200.
    qint64 addDonor(qint64 number)
    {
        KVDonor d;
        d.clientId = _clientId;
        d.donorNumber = number;
        d.donorCategory = DonorCategory::company;
        d.donorTradingName = QStringLiteral("Firma %1").arg(number);
        d.donorLanguage = QStringLiteral("english");
        const Reply r = post(QStringLiteral("donors/add_donor.php"),
                             {{QStringLiteral("donorToAdd"), QString::fromUtf8(d.toJson())}});
        return r.status == 200 ? QJsonDocument::fromJson(r.body).object().value(QLatin1String("donorId")).toInteger()
                               : -1;
    }

    Reply addReceipt(const QByteArray& json)
    {
        return post(QStringLiteral("receipts/add_receipt.php"),
                    {{QStringLiteral("receiptToAdd"), QString::fromUtf8(json)}});
    }

    // The update takes plain form fields, so the amount text is read without a JSON parser; this
    // is the second of the two ways the amount tests compare.
    Reply updateReceipt(qint64 receiptId, qint64 donorId, const QString& number, const QString& amount)
    {
        return post(QStringLiteral("receipts/update_receipt.php"),
                    {{QStringLiteral("receiptId"), QString::number(receiptId)},
                     {QStringLiteral("donorId"), QString::number(donorId)},
                     {QStringLiteral("receiptNumber"), number},
                     {QStringLiteral("receiptDate"), QStringLiteral("2025-03-01 10:00:00")},
                     {QStringLiteral("receiptAmount"), amount},
                     {QStringLiteral("receiptDescription"), QStringLiteral("Gift")}});
    }

    QList<KVReceipt> receiptsOf(qint64 donorId)
    {
        QList<KVReceipt> out;
        const Reply r = post(QStringLiteral("receipts/get_all_receipts_for_donor.php"),
                             {{QStringLiteral("donorId"), QString::number(donorId)}});
        for (const QJsonValue v : QJsonDocument::fromJson(r.body).array()) {
            out << KVReceipt::fromJson(v.toObject());
        }
        return out;
    }

    // A refused add has no receiptId in its body, and toInteger then gives 0.
    qint64 idOf(const Reply& added)
    {
        return QJsonDocument::fromJson(added.body).object().value(QLatin1String("receiptId")).toInteger();
    }

    // Sends every client field with fixed values, so that only the e-mail address varies between
    // calls.
    Reply updateEmail(const QString& token, qint64 clientId, const QString& email)
    {
        return _server->post(QStringLiteral("clients/update_client.php"),
                             {{QStringLiteral("clientIdHash"), token},
                              {QStringLiteral("clientId"), QString::number(clientId)},
                              {QStringLiteral("clientName"), QStringLiteral("Naam")},
                              {QStringLiteral("clientName_af"), QStringLiteral("Naam")},
                              {QStringLiteral("emailAddress"), email},
                              {QStringLiteral("telephone"), QStringLiteral("021")},
                              {QStringLiteral("postalAddress"), QStringLiteral("P")},
                              {QStringLiteral("physicalAddress"), QStringLiteral("S")},
                              {QStringLiteral("fundNumber"), QString()},
                              {QStringLiteral("npoNumber"), QString()},
                              {QStringLiteral("ngoNumber"), QString()},
                              {QStringLiteral("pboNumber"), QString()},
                              {QStringLiteral("incomeTaxNumber"), QString()}});
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        _server = std::make_unique<Server>(freshDatabaseUrl(_dir));
        QVERIFY(_server->start());
        QVERIFY(_server->addClient(QStringLiteral("input@example.org"), QStringLiteral("input-secret")));
        std::tie(_token, _clientId) =
            _server->signIn(QStringLiteral("input@example.org"), QStringLiteral("input-secret"));
        QVERIFY(!_token.isEmpty());
        _donorId = addDonor(1);
        QVERIFY(_donorId > 0);
    }

    void cleanupTestCase() { _server.reset(); }

    // Add reads the amount inside posted JSON, update a form field: the same text gives the
    // same cents, or the same refusal, on both.
    void amountsReadAlikeOnAddAndUpdate_data()
    {
        QTest::addColumn<QByteArray>("amount");
        QTest::addColumn<qint64>("cents"); // 0: refused
        // "1.005" from its digits is 100.5 cents and rounds to 101, while the double nearest 1.005
        // lies just below it and would give 100. The long "1.99499..." stays below the half cent
        // and gives 199. A result of 0 cents is refused, because an amount must be above 0.
        QTest::newRow("just below the half cent, as digits") << QByteArray("1.994999999999999999999") << qint64(199);
        QTest::newRow("below half a cent") << QByteArray("0.0049999999999999999999") << qint64(0);
        QTest::newRow("half a cent") << QByteArray("0.005") << qint64(1);
        QTest::newRow("1.005 from its digits") << QByteArray("1.005") << qint64(101);
        QTest::newRow("exponent") << QByteArray("1.5e2") << qint64(15000);
        QTest::newRow("largest") << QByteArray("9999999999999.99") << qint64(999999999999999);
        // These spellings are refused by their form alone, even where the value they name would be
        // valid.
        QTest::newRow("point without fraction") << QByteArray("1.") << qint64(0);
        QTest::newRow("fraction without integer") << QByteArray(".5") << qint64(0);
        QTest::newRow("plus sign") << QByteArray("+5") << qint64(0);
        QTest::newRow("leading zero") << QByteArray("05") << qint64(0);
        QTest::newRow("minus zero") << QByteArray("-0") << qint64(0);
        QTest::newRow("negative") << QByteArray("-5.5") << qint64(0);
        // One above the largest accepted value, since an amount must be below 10^13.
        QTest::newRow("10^13") << QByteArray("10000000000000") << qint64(0);
    }

    void amountsReadAlikeOnAddAndUpdate()
    {
        QFETCH(QByteArray, amount);
        QFETCH(qint64, cents);
        // Each row uses two fresh receipt numbers: one for the add and one for the base receipt
        // that is then updated.
        const qint64 number = ++_nextNumber;
        const Reply added = addReceipt(receiptText(_donorId, QByteArray::number(number), amount));
        QCOMPARE(added.status, cents > 0 ? 200 : 400);
        // The base receipt starts at 7, which is 700 cents. A refused update must leave it at 700,
        // which the last comparison checks.
        const Reply base = addReceipt(receiptText(_donorId, QByteArray::number(++_nextNumber), "7"));
        QCOMPARE(base.status, 200);
        const Reply updated =
            updateReceipt(idOf(base), _donorId, QString::number(_nextNumber), QString::fromLatin1(amount));
        QCOMPARE(updated.status, cents > 0 ? 200 : 400);
        QMap<qint64, qint64> stored;
        for (const KVReceipt& r : receiptsOf(_donorId)) {
            stored[r.receiptNumber] = r.receiptAmount.cents();
        }
        // A refused add leaves no row, so the default of 0 matches the 0 expected for a refusal.
        QCOMPARE(stored.value(number, 0), cents);
        QCOMPARE(stored.value(_nextNumber), cents > 0 ? cents : 700);
    }

    void receiptNumbersHaveOneRange_data()
    {
        QTest::addColumn<QByteArray>("number");
        QTest::addColumn<bool>("accepted");
        // The accepted range ends at 18 nines; zero, negative numbers and 19-digit numbers are
        // refused.
        QTest::newRow("0") << QByteArray("0") << false;
        QTest::newRow("-5") << QByteArray("-5") << false;
        QTest::newRow("2^63-1") << QByteArray("9223372036854775807") << false;
        QTest::newRow("19 digits") << QByteArray("1000000000000000000") << false;
        QTest::newRow("18 nines") << QByteArray("999999999999999999") << true;
        QTest::newRow("1") << QByteArray("1") << true;
    }

    void receiptNumbersHaveOneRange()
    {
        QFETCH(QByteArray, number);
        QFETCH(bool, accepted);
        // A fresh donor for each row, so an accepted number is never taken already by an earlier
        // row.
        const qint64 donorId = addDonor(++_nextNumber);
        const Reply added = addReceipt(receiptText(donorId, number, "10"));
        QCOMPARE(added.status, accepted ? 200 : 400);
        const Reply base = addReceipt(receiptText(donorId, "424242", "10"));
        QCOMPARE(base.status, 200);
        // A number outside the range gives 400 before any uniqueness check.
        const Reply updated = updateReceipt(idOf(base), donorId, QString::fromLatin1(number), QStringLiteral("10"));
        // Accepted numbers are the first receipt's already: a second one is refused as taken.
        QCOMPARE(updated.status, accepted ? 409 : 400);
    }

    // Trace: 777 is added for `donor`, a second 777 for it gives 409, and 777 for `other` is
    // accepted. Moving receipt 778 to 777, under either donor, gives 409. Updating the first
    // receipt while keeping 777 succeeds, so a receipt's own number does not count against it.
    // That leaves 777 and 778 under `donor`.
    void receiptNumbersAreUniquePerDonor()
    {
        const qint64 donor = addDonor(++_nextNumber);
        const qint64 other = addDonor(++_nextNumber);
        const Reply first = addReceipt(receiptText(donor, "777", "10"));
        QCOMPARE(first.status, 200);
        QCOMPARE(addReceipt(receiptText(donor, "777", "20")).status, 409);
        QCOMPARE(addReceipt(receiptText(other, "777", "20")).status, 200); // another donor's numbers are its own
        const Reply second = addReceipt(receiptText(donor, "778", "30"));
        QCOMPARE(second.status, 200);
        QCOMPARE(updateReceipt(idOf(second), donor, QStringLiteral("777"), QStringLiteral("30")).status, 409);
        QCOMPARE(updateReceipt(idOf(second), other, QStringLiteral("777"), QStringLiteral("30")).status, 409);
        // Keeping its own number, a receipt may change.
        QCOMPARE(updateReceipt(idOf(first), donor, QStringLiteral("777"), QStringLiteral("11")).status, 200);
        QList<qint64> numbers;
        for (const KVReceipt& r : receiptsOf(donor)) {
            numbers << r.receiptNumber;
        }
        std::sort(numbers.begin(), numbers.end());
        QCOMPARE(numbers, (QList<qint64>{777, 778}));
    }

    // Two service processes on one database, sixteen sessions adding the same number at once.
    void concurrentDuplicateNumbersFromTwoProcesses()
    {
        // A second service process on the same database, so uniqueness cannot rest on any one
        // process's memory.
        Server second(_server->dbUrl());
        QVERIFY(second.start());
        const qint64 donor = addDonor(++_nextNumber);
        // Threads alternate between the two ports, so each process gets eight of the sixteen
        // requests.
        const int ports[2] = {_server->port(), second.port()};
        const Fields fields = {{QStringLiteral("clientIdHash"), _token},
                               {QStringLiteral("receiptToAdd"), QString::fromUtf8(receiptText(donor, "555", "10"))}};
        // Every thread spins until `go` is set after all are created, so that the requests start
        // as close together as possible.
        std::atomic<bool> go{false};
        // Starts at -1; postBlocking gives 0 when no reply arrives, and either value would break
        // the counts below.
        std::vector<int> statuses(16, -1);
        std::vector<std::thread> threads;
        for (int i = 0; i < 16; ++i) {
            threads.emplace_back([&, i] {
                while (!go) {
                    std::this_thread::yield();
                }
                statuses[i] = postBlocking(ports[i % 2], "receipts/add_receipt.php", fields);
            });
        }
        go = true;
        for (std::thread& t : threads) {
            t.join();
        }
        // Exactly one insert wins, and the fifteen losers must get 409 and not an error status.
        QCOMPARE(std::count(statuses.begin(), statuses.end(), 200), 1);
        QCOMPARE(std::count(statuses.begin(), statuses.end(), 409), 15);
        QCOMPARE(receiptsOf(donor).size(), 1);
        QCOMPARE(second.stop(), 0);
    }

    void halfSurrogatePairsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("description");
        QTest::addColumn<int>("status");
        // Every half pair is refused in both the receipt description and the donor trading name. A
        // backslash escaped with another one leaves "ud800" as plain letters and is accepted, and
        // so is a whole pair.
        QTest::newRow("high half before a letter") << QByteArray(R"("g\ud800ift")") << 400;
        QTest::newRow("high half at the end") << QByteArray(R"("gift\uD800")") << 400;
        QTest::newRow("low half alone") << QByteArray(R"("g\udc00ift")") << 400;
        QTest::newRow("two high halves") << QByteArray(R"("\ud800\ud800")") << 400;
        QTest::newRow("escaped backslash, then u") << QByteArray(R"("a\\ud800")") << 200;
        QTest::newRow("a whole pair") << QByteArray(R"("\ud83d\ude00")") << 200;
    }

    void halfSurrogatePairsAreRefused()
    {
        QFETCH(QByteArray, description);
        QFETCH(int, status);
        const Reply added = addReceipt(receiptText(_donorId, QByteArray::number(++_nextNumber), "10", description));
        QCOMPARE(added.status, status);
        if (status == 200) {
            // Qt parses a top-level JSON array or object, so the string is wrapped in brackets to
            // get what the description should read back as.
            const QString stored = QJsonDocument::fromJson("[" + description + "]").array().at(0).toString();
            QCOMPARE(KVReceipt::fromJson(QJsonDocument::fromJson(added.body).object()).receiptDescription, stored);
        }
        KVDonor d;
        d.clientId = _clientId;
        d.donorNumber = ++_nextNumber;
        d.donorCategory = DonorCategory::company;
        d.donorTradingName = QStringLiteral("placeholder");
        d.donorLanguage = QStringLiteral("english");
        // The donor's JSON is built with a placeholder string, whose quoted text is then swapped
        // for the raw description, so its escapes reach the server as written.
        const QByteArray donor = d.toJson().replace("\"placeholder\"", description);
        QCOMPARE(
            post(QStringLiteral("donors/add_donor.php"), {{QStringLiteral("donorToAdd"), QString::fromUtf8(donor)}})
                .status,
            status);
    }

    void lookAlikeEmailAddressesAreOneAddress()
    {
        // A second client, A, owns the address that B's look-alike spellings must clash with.
        QVERIFY(_server->addClient(QStringLiteral("a@example.org"), QStringLiteral("secret-a")));
        QVERIFY(_server->addClient(QStringLiteral("b@example.org"), QStringLiteral("secret-b")));
        const auto [tokenB, clientB] = _server->signIn(QStringLiteral("b@example.org"), QStringLiteral("secret-b"));
        QVERIFY(!tokenB.isEmpty());
        const QByteArray taken = "The e-mail address is used by another organisation.";
        const QByteArray invalid = "The e-mail address is not valid.";
        // Every update is answered with 200, and the outcome is the body text: "taken" where a
        // spelling folds to A's address, "invalid" for invisible characters or mixed scripts, and
        // SUCCESS where the address is really different. The last case that succeeds becomes B's
        // address.
        const QList<QPair<QString, QByteArray>> cases = {
            {QStringLiteral("A@Example.ORG"), taken},
            {QString::fromUtf8("\xEF\xBD\x81@example.org"), taken},                     // full-width a
            {QString::fromUtf8("a@\xEF\xBD\x85xample.org"), taken},                     // full-width e
            {QString::fromUtf8("a@example.org\xE2\x80\x8B"), invalid},                  // zero-width space
            {QString::fromUtf8("a\xE2\x80\x8D@example.org"), invalid},                  // zero-width joiner
            {QString::fromUtf8("a@ex\xD0\xB0mple.org"), invalid},                       // Cyrillic a
            {QString::fromUtf8("\xD0\xB0\xD0\xB1@example.org"), QByteArray("SUCCESS")}, // all Cyrillic: its own address
            {QString::fromUtf8("zo\xC3\xAB@example.org"), QByteArray("SUCCESS")},
        };
        for (const auto& [email, expected] : cases) {
            const Reply r = updateEmail(tokenB, clientB, email);
            QCOMPARE(r.status, 200);
            QVERIFY2(r.body == expected, qPrintable(email + QStringLiteral(": ") + QString::fromUtf8(r.body)));
        }
        // Sign-in compares the same form: a full-width or upper-case spelling finds the client.
        QCOMPARE(_server->signIn(QString::fromUtf8("\xEF\xBC\xA1@EXAMPLE.org"), QStringLiteral("secret-a")).second,
                 _server->signIn(QStringLiteral("a@example.org"), QStringLiteral("secret-a")).second);
        // The upper-case spelling of the last address B took must sign in to B.
        QCOMPARE(_server->signIn(QString::fromUtf8("ZO\xC3\x8B@example.org"), QStringLiteral("secret-b")).second,
                 clientB);
        // The command line refuses such an address too.
        const CliResult added =
            runCli({QStringLiteral("client"), QStringLiteral("add"), QStringLiteral("--db"), _server->dbUrl(),
                    QStringLiteral("--password-cost"), QStringLiteral("test"), QStringLiteral("--email"),
                    QString::fromUtf8("\xEF\xBD\x81@example.org"), QStringLiteral("--name"), QStringLiteral("N"),
                    QStringLiteral("--name-af"), QStringLiteral("N"), QStringLiteral("--telephone"),
                    QStringLiteral("0"), QStringLiteral("--postal-address"), QStringLiteral("P"),
                    QStringLiteral("--physical-address"), QStringLiteral("S")},
                   "secret-c\n");
        // The command line exits with 1 for an address that folds to one already in use; the
        // password is given on stdin.
        QCOMPARE(added.exitCode, 1);
    }
};

// Builds main() without a GUI application; the .moc include is needed because the Q_OBJECT class
// is declared in this .cpp.
QTEST_GUILESS_MAIN(TestServerInput)
#include "test_server_input.moc"
