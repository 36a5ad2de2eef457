// What an attacker on loopback tried against the service, each now refused or held: parallel
// password guesses, a sign-in flood, impossible dates, NUL bytes, weak hashes, readable files,
// short passwords counted in UTF-16 units.
#include "server_fixture.h"

#include "kv_donor.h"
#include "kv_receipt.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <memory>
#include <sys/stat.h>

using namespace servertest;

namespace {

// QUrl::toPercentEncoding leaves only unreserved characters as they are, so an '&', '=' or NUL in
// a value becomes %26, %3D or %00 and cannot split the form body.
QByteArray formEncode(const QString& s)
{
    return QUrl::toPercentEncoding(s);
}

// Builds a raw HTTP/1.1 POST request by hand rather than going through the fixture. This lets many
// requests be written on separate sockets at the same moment.
QByteArray postRequest(const QString& endpoint, const Fields& fields)
{
    QByteArray body;
    for (const auto& [name, value] : fields) {
        // The first pair gets no separator. For example, {emailAddress: a@b, password: p} becomes
        // "emailAddress=a%40b&password=p".
        body += (body.isEmpty() ? "" : "&") + formEncode(name) + '=' + formEncode(value);
    }
    // After percent-encoding the body is plain ASCII, so body.size() is its byte count, which is
    // what Content-Length needs. "Connection: close" makes the server end each reply by closing,
    // and ParallelRequests relies on that.
    return "POST /api/1.0.0/" + endpoint.toLatin1() +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// A sign-in form with the address and password fields that clients/login.php reads.
QByteArray signInRequest(const QString& email, const QString& password)
{
    return postRequest(QStringLiteral("clients/login.php"),
                       {{QStringLiteral("emailAddress"), email}, {QStringLiteral("password"), password}});
}

// Requests sent each on its own connection, all at once; each reply is complete when the
// server closes the connection (the requests ask it to).
class ParallelRequests {
public:
    // Opens one socket for each request, and all of them start connecting at once. The index is
    // taken before the push_back, so request i, socket i, _replies[i] and _done[i] all match. Each
    // handler uses the socket as its context object, so it is dropped along with the socket.
    ParallelRequests(int port, const QList<QByteArray>& requests)
    {
        for (const QByteArray& request : requests) {
            auto socket = std::make_shared<QTcpSocket>();
            const int index = static_cast<int>(_sockets.size());
            _replies.append(QByteArray());
            _done.append(false);
            // The request is written only once the connection is up, so nothing is written to an
            // unconnected socket.
            QObject::connect(socket.get(), &QTcpSocket::connected, socket.get(),
                             [s = socket.get(), request] { s->write(request); });
            // bytesWritten can fire several times for one request. A request counts as sent only
            // when its write buffer has drained, and then the current waitUntil predicate is
            // checked again.
            QObject::connect(socket.get(), &QTcpSocket::bytesWritten, socket.get(), [this, s = socket.get()] {
                if (s->bytesToWrite() == 0) {
                    ++_sent;
                    if (_wake) {
                        _wake();
                    }
                }
            });
            // Replies may arrive in pieces, so each piece is appended to that request's buffer.
            QObject::connect(socket.get(), &QTcpSocket::readyRead, socket.get(),
                             [this, s = socket.get(), index] { _replies[index] += s->readAll(); });
            // Bytes still buffered when the peer closes are read before the slot is marked
            // finished, so the end of the body is not lost.
            QObject::connect(socket.get(), &QTcpSocket::disconnected, socket.get(), [this, s = socket.get(), index] {
                _replies[index] += s->readAll();
                finish(index);
            });
            // A remote close is the normal end of each reply here, so it is left to the
            // disconnected handler. Only other errors, such as a refused connection, end the slot
            // at this point.
            QObject::connect(socket.get(), &QTcpSocket::errorOccurred, socket.get(), [this, s = socket.get(), index] {
                if (s->error() != QAbstractSocket::RemoteHostClosedError) {
                    finish(index);
                }
            });
            _sockets.push_back(socket);
            socket->connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
        }
    }

    // Runs the event loop until `predicate` holds or nothing can change any more.
    bool waitUntil(const std::function<bool()>& predicate, int timeoutMs = 120000)
    {
        // The single-shot timer caps the wait at timeoutMs, 120 s by default, even if the
        // predicate never becomes true.
        QEventLoop loop;
        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
        timeout.start(timeoutMs);
        // Every sent or finished event calls _wake, which re-checks the predicate and quits the
        // loop as soon as it holds. No polling is needed.
        _wake = [&] {
            if (predicate()) {
                loop.quit();
            }
        };
        // The predicate is checked before exec because it may already hold. If no further event
        // arrived, the loop would then sit until the timeout.
        if (!predicate()) {
            loop.exec();
        }
        // _wake captures loop and predicate by reference, and both die when this method returns.
        // It is cleared so that later socket events do not reach them.
        _wake = nullptr;
        // False here means the timeout ended the wait before the predicate held.
        return predicate();
    }
    bool waitForAll()
    {
        return waitUntil([this] { return finished() == size(); });
    }

    qsizetype sent() const { return _sent; }
    qsizetype size() const { return static_cast<qsizetype>(_sockets.size()); }
    // Counts the slots marked done, whether they ended by a close or by a socket error.
    qsizetype finished() const { return std::count(_done.begin(), _done.end(), true); }
    bool isFinished(int i) const { return _done[i]; }
    // The body of reply i.
    QByteArray body(int i) const
    {
        // The headers end at the first blank line. The body starts 4 bytes after it, and a reply
        // with no blank line gives an empty body.
        const auto at = _replies[i].indexOf("\r\n\r\n");
        return at < 0 ? QByteArray() : _replies[i].mid(at + 4);
    }
    // In "HTTP/1.1 200 OK" the characters at offsets 9 to 11 are "200". An empty or cut-short
    // reply gives toInt() 0.
    int status(int i) const { return _replies[i].mid(9, 3).toInt(); }

private:
    // Marks a slot done at most once, so a socket that both errors and disconnects is counted
    // once.
    void finish(int index)
    {
        if (!_done[index]) {
            _done[index] = true;
            if (_wake) {
                _wake();
            }
        }
    }
    std::vector<std::shared_ptr<QTcpSocket>> _sockets;
    QList<QByteArray> _replies;
    QList<bool> _done;
    std::function<void()> _wake;
    qsizetype _sent = 0;
};

// Counts the stored sign-in failures for one email key through a separate connection, bypassing
// the service. It returns -1 if the query fails.
qint64 storedFailures(const QString& url, const QString& emailKey)
{
    qint64 count = -1;
    {
        // db and q live in an inner scope so they are destroyed before removeDatabase. Qt warns
        // about a connection that is removed while still in use.
        QSqlDatabase db = openDirect(url, QStringLiteral("failures"));
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT COUNT(*) FROM login_failures WHERE email_key = ?"));
        q.addBindValue(emailKey);
        if (q.exec() && q.next()) {
            count = q.value(0).toLongLong();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("failures"));
    return count;
}

// Reads the password_hash of the first row in users. Its callers use a fresh database that holds a
// single client.
QString storedHash(const QString& url)
{
    QString hash;
    {
        QSqlDatabase db = openDirect(url, QStringLiteral("hash"));
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT password_hash FROM users")) && q.next()) {
            hash = q.value(0).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("hash"));
    return hash;
}

// Returns only the permission bits, e.g. 0600 for rw-------. It returns -1 if stat fails, for
// example when the file does not exist.
int mode(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// Serialises a valid KVDonor, then overwrites donorBirthDate with the raw JSON value. This way an
// impossible date string or null reaches the server without KVDonor checking it first. The default
// last name contains a non-ASCII letter.
QString donorJson(qint64 clientId, std::optional<qint64> donorId, qint64 number, const QJsonValue& birthDate,
                  const QString& lastName = QStringLiteral("Naudé"))
{
    KVDonor d;
    d.donorId = donorId;
    d.clientId = clientId;
    d.donorNumber = number;
    d.donorCategory = DonorCategory::naturalPerson;
    d.donorFirstName = QStringLiteral("Jan");
    d.donorLastName = lastName;
    d.donorLanguage = QStringLiteral("english");
    // Round-trips through QJsonObject so that a single field can be replaced after KVDonor has
    // produced the rest.
    QJsonObject o = QJsonDocument::fromJson(d.toJson()).object();
    o.insert(QStringLiteral("donorBirthDate"), birthDate);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Same approach as donorJson. A valid receipt of 1000 cents is built, then its receiptDate is
// replaced with the untouched string under test.
QString receiptJson(qint64 donorId, const QString& date, qint64 number = 1)
{
    KVReceipt r;
    r.donorId = donorId;
    r.receiptNumber = number;
    r.receiptDate = QDateTime(QDate(2025, 1, 1), QTime(0, 0));
    r.receiptAmount = Money::fromCents(1000);
    QJsonObject o = QJsonDocument::fromJson(r.toJson()).object();
    o.insert(QStringLiteral("receiptDate"), date);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

} // namespace

// Test functions share state and run in declaration order. initTestCase signs in the owner and
// creates one donor and one receipt, and later tests update those. The password test changes the
// owner's password and replaces _token.
class TestServerAttacks : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    std::unique_ptr<Server> _server;
    QString _token;
    qint64 _clientId = 0;
    qint64 _donorId = 0;
    qint64 _receiptId = 0;
    // Donors added by the date test get numbers from 101 upward, clear of number 1 used in
    // initTestCase.
    qint64 _nextDonorNumber = 100;
    // Starts at 100, so receipts added by the date test never reuse number 1 of the receipt from
    // initTestCase.
    qint64 _nextReceiptNumber = 100; // a donor's receipt numbers are its own

    // Puts the session token first as clientIdHash, so every call through here is authenticated as
    // the owner.
    Reply post(const QString& endpoint, Fields fields)
    {
        fields.prepend({QStringLiteral("clientIdHash"), _token});
        return _server->post(endpoint, fields);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        _server = std::make_unique<Server>(freshDatabaseUrl(_dir));
        // A zone with daylight saving: 2025-03-30 02:00 to 03:00 never happened there.
        _server->setEnvironment({QStringLiteral("TZ=Europe/Berlin")});
        QVERIFY(_server->start());
        // Each guessing test uses its own address, so the failures from one test never count
        // towards another test's limit. All four clients share one password.
        for (const char* email : {"guess@example.org", "race@example.org", "shared@example.org", "owner@example.org"}) {
            QVERIFY(_server->addClient(QString::fromLatin1(email), QStringLiteral("the-right-one")));
        }
        std::tie(_token, _clientId) =
            _server->signIn(QStringLiteral("owner@example.org"), QStringLiteral("the-right-one"));
        QVERIFY(!_token.isEmpty());
        const Reply donor = post(QStringLiteral("donors/add_donor.php"),
                                 {{QStringLiteral("donorToAdd"),
                                   donorJson(_clientId, std::nullopt, 1, QStringLiteral("1980-01-01 00:00:00"))}});
        QCOMPARE(donor.status, 200);
        // The donor and receipt ids come from the JSON replies and are used as targets by the
        // update requests later on.
        _donorId = QJsonDocument::fromJson(donor.body).object().value(QLatin1String("donorId")).toInteger();
        const Reply receipt =
            post(QStringLiteral("receipts/add_receipt.php"),
                 {{QStringLiteral("receiptToAdd"), receiptJson(_donorId, QStringLiteral("2025-01-01 00:00:00"))}});
        QCOMPARE(receipt.status, 200);
        _receiptId = QJsonDocument::fromJson(receipt.body).object().value(QLatin1String("receiptId")).toInteger();
    }

    void cleanupTestCase() { _server.reset(); }

    // Sends 100 wrong passwords for one address at once. Exactly ten stored failures shows the
    // other ninety were refused before their hashes were computed and checked, not afterwards.
    void parallelGuessesAreCountedBeforeTheyAreHashed()
    {
        QList<QByteArray> guesses;
        for (int i = 0; i < 100; ++i) {
            guesses << signInRequest(QStringLiteral("guess@example.org"), QStringLiteral("wrong-%1").arg(i));
        }
        ParallelRequests parallel(_server->port(), guesses);
        QVERIFY(parallel.waitForAll());
        for (int i = 0; i < 100; ++i) {
            // "null" is the body both for a wrong password and for a refusal over the limit, so
            // the reply does not show which one applied.
            QCOMPARE(parallel.body(i), QByteArray("null"));
        }
        // Every evaluated guess left its failure; no more than the limit were evaluated.
        QCOMPARE(storedFailures(_server->dbUrl(), QStringLiteral("guess@example.org")), 10);
        // The limit has been reached, so even the right password is now refused.
        const auto [token, id] = _server->signIn(QStringLiteral("guess@example.org"), QStringLiteral("the-right-one"));
        QVERIFY(token.isEmpty());
    }

    // A second service process runs on the same database, and 40 guesses go to each process at
    // once. Ten stored failures across both shows the limit holds over the database and not per
    // process.
    void guessesSpreadOverTwoProcessesHoldTheLimit()
    {
        Server second(_server->dbUrl());
        QVERIFY(second.start());
        QList<QByteArray> guesses;
        for (int i = 0; i < 40; ++i) {
            guesses << signInRequest(QStringLiteral("shared@example.org"), QStringLiteral("wrong-%1").arg(i));
        }
        ParallelRequests first(_server->port(), guesses);
        ParallelRequests other(second.port(), guesses);
        QVERIFY(first.waitForAll());
        QVERIFY(other.waitForAll());
        QCOMPARE(storedFailures(_server->dbUrl(), QStringLiteral("shared@example.org")), 10);
    }

    // Twelve wrong guesses are in flight, and the right password is sent once ten failures are
    // stored. The right password must still be refused, and the count must stay at ten, so neither
    // the two late guesses nor the right one add a row.
    void rightPasswordJustAfterParallelGuessesIsRefused()
    {
        QList<QByteArray> requests;
        for (int i = 0; i < 12; ++i) {
            requests << signInRequest(QStringLiteral("race@example.org"), QStringLiteral("wrong-%1").arg(i));
        }
        ParallelRequests wrong(_server->port(), requests);
        // Sent while the twelve are still being answered, once ten of them count.
        QVERIFY(wrong.waitUntil([&] { return wrong.sent() == 12; }));
        // Polls the database every 5 ms. The finished() bound ends the loop if all twelve are
        // answered first, so it cannot spin forever when fewer than ten rows appear.
        while (storedFailures(_server->dbUrl(), QStringLiteral("race@example.org")) < 10 && wrong.finished() < 12) {
            QTest::qWait(5);
        }
        ParallelRequests right(_server->port(),
                               {signInRequest(QStringLiteral("race@example.org"), QStringLiteral("the-right-one"))});
        QVERIFY(right.waitForAll());
        QVERIFY(wrong.waitForAll());
        QCOMPARE(right.body(0), QByteArray("null"));
        QCOMPARE(storedFailures(_server->dbUrl(), QStringLiteral("race@example.org")), 10);
    }

    // Each row gives a date string and whether all four write paths must accept it (200) or refuse
    // it (400).
    void datesAreValidatedOnEveryWrite_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("year 0") << QStringLiteral("0000-01-01 00:00:00") << false;
        QTest::newRow("twelve-digit year") << QStringLiteral("123456789012-01-01 00:00:00") << false;
        QTest::newRow("month 13, hour 25") << QStringLiteral("2024-13-45 25:61:61") << false;
        QTest::newRow("30 February") << QStringLiteral("2024-02-30 10:00:00") << false;
        QTest::newRow("no leading zeros") << QStringLiteral("2024-1-5 10:00:00") << false;
        QTest::newRow("date only") << QStringLiteral("2024-01-05") << false;
        // This clock time falls in the hour skipped in the TZ set in initTestCase, so it names no
        // real instant there.
        QTest::newRow("daylight-saving gap") << QStringLiteral("2025-03-30 02:30:00") << false;
        QTest::newRow("after the gap") << QStringLiteral("2025-03-30 03:30:00") << true;
        QTest::newRow("leap day") << QStringLiteral("2024-02-29 23:59:59") << true;
    }

    // Sends one date through four writes: add donor and update donor as JSON, add receipt as JSON,
    // and update receipt as separate form fields. All four must give the same status.
    void datesAreValidatedOnEveryWrite()
    {
        QFETCH(QString, date);
        QFETCH(bool, accepted);
        const int expected = accepted ? 200 : 400;
        const Reply addDonor =
            post(QStringLiteral("donors/add_donor.php"),
                 {{QStringLiteral("donorToAdd"), donorJson(_clientId, std::nullopt, ++_nextDonorNumber, date)}});
        QCOMPARE(addDonor.status, expected);
        // Updates the donor from initTestCase, so its birth date can be read back below and
        // compared with what was sent.
        const Reply updateDonor = post(QStringLiteral("donors/update_donor.php"),
                                       {{QStringLiteral("donorToUpdate"), donorJson(_clientId, _donorId, 1, date)}});
        QCOMPARE(updateDonor.status, expected);
        const Reply addReceipt =
            post(QStringLiteral("receipts/add_receipt.php"),
                 {{QStringLiteral("receiptToAdd"), receiptJson(_donorId, date, ++_nextReceiptNumber)}});
        QCOMPARE(addReceipt.status, expected);
        // update_receipt.php takes plain form fields instead of JSON, so the date reaches the
        // server through a different parser.
        const Reply updateReceipt = post(QStringLiteral("receipts/update_receipt.php"),
                                         {{QStringLiteral("receiptId"), QString::number(_receiptId)},
                                          {QStringLiteral("donorId"), QString::number(_donorId)},
                                          {QStringLiteral("receiptNumber"), QStringLiteral("1")},
                                          {QStringLiteral("receiptDate"), date},
                                          {QStringLiteral("receiptAmount"), QStringLiteral("10.0")},
                                          {QStringLiteral("receiptDescription"), QString()}});
        QCOMPARE(updateReceipt.status, expected);

        // What is stored reads back.
        const Reply donor = post(QStringLiteral("donors/get_specific_donor.php"),
                                 {{QStringLiteral("donorId"), QString::number(_donorId)}});
        QCOMPARE(donor.status, 200);
        const QString stored =
            QJsonDocument::fromJson(donor.body).object().value(QLatin1String("donorBirthDate")).toString();
        // An accepted date must read back character for character, with no time-zone shift. A
        // refused one must not have been stored.
        if (accepted) {
            QCOMPARE(stored, date);
        } else {
            QVERIFY(stored != date);
        }
        const Reply receipts = post(QStringLiteral("receipts/get_all_receipts_for_donor.php"),
                                    {{QStringLiteral("donorId"), QString::number(_donorId)}});
        QCOMPARE(receipts.status, 200);
        // A refused date must appear nowhere in the donor's receipts. For accepted rows this check
        // passes in any case.
        QVERIFY(!receipts.body.contains(date.toLatin1()) || accepted);
    }

    // A marker followed by U+0000 goes through five inputs: a donor's last name in JSON, a receipt
    // description, a client name, both sign-in fields, and an upload form field. Each must be
    // refused with 400.
    void nulBytesAreRefusedAndNeverLogged()
    {
        const QString marker = QStringLiteral("PRIVATE-VALUE-4711");
        const QString withNul = marker + QChar(0) + QStringLiteral("tail");
        const Reply donor =
            post(QStringLiteral("donors/add_donor.php"),
                 {{QStringLiteral("donorToAdd"), donorJson(_clientId, std::nullopt, 999, QJsonValue::Null, withNul)}});
        QCOMPARE(donor.status, 400);
        const Reply receipt = post(QStringLiteral("receipts/update_receipt.php"),
                                   {{QStringLiteral("receiptId"), QString::number(_receiptId)},
                                    {QStringLiteral("donorId"), QString::number(_donorId)},
                                    {QStringLiteral("receiptNumber"), QStringLiteral("1")},
                                    {QStringLiteral("receiptDate"), QStringLiteral("2025-01-01 00:00:00")},
                                    {QStringLiteral("receiptAmount"), QStringLiteral("10.0")},
                                    {QStringLiteral("receiptDescription"), withNul}});
        QCOMPARE(receipt.status, 400);
        const Reply client = post(QStringLiteral("clients/update_client.php"),
                                  {{QStringLiteral("clientId"), QString::number(_clientId)},
                                   {QStringLiteral("clientName"), withNul},
                                   {QStringLiteral("clientName_af"), QStringLiteral("Naam")},
                                   {QStringLiteral("emailAddress"), QStringLiteral("owner@example.org")},
                                   {QStringLiteral("telephone"), QStringLiteral("021")},
                                   {QStringLiteral("postalAddress"), QStringLiteral("P")},
                                   {QStringLiteral("physicalAddress"), QStringLiteral("S")},
                                   {QStringLiteral("fundNumber"), QString()},
                                   {QStringLiteral("npoNumber"), QString()},
                                   {QStringLiteral("ngoNumber"), QString()},
                                   {QStringLiteral("pboNumber"), QString()},
                                   {QStringLiteral("incomeTaxNumber"), QString()}});
        QCOMPARE(client.status, 400);
        // Sign-in goes through _server->post directly, because it needs no session token.
        const Reply signIn =
            _server->post(QStringLiteral("clients/login.php"),
                          {{QStringLiteral("emailAddress"), withNul}, {QStringLiteral("password"), withNul}});
        QCOMPARE(signIn.status, 400);
        const Reply logo = _server->upload({{QStringLiteral("clientIdHash"), _token},
                                            {QStringLiteral("clientId"), QString::number(_clientId)},
                                            {QStringLiteral("note"), withNul}},
                                           imageBytes(4, 4), QStringLiteral("logo.png"));
        QCOMPARE(logo.status, 400);
        // Nothing changed: the client's name is still its own.
        const Reply refreshed = post(QStringLiteral("clients/refresh_client_data.php"),
                                     {{QStringLiteral("clientId"), QString::number(_clientId)}});
        // The marker must be absent from the client data, which shows the refused update stored
        // nothing.
        QVERIFY(!refreshed.body.contains(marker.toLatin1()));
        // The service is stopped before its log is searched, then started again so later tests
        // find it running.
        _server->stop();
        QVERIFY(!_server->log().contains(marker.toLatin1()));
        QVERIFY(_server->start());
    }

    // The minimum of six is counted in code points. Three emoji have QString::length() 6 but must
    // be refused, and six emoji (12 UTF-16 units) must be accepted.
    void passwordMinimumCountsCharactersNotUtf16Units()
    {
        // Three emoji are six UTF-16 units but three characters.
        const QString three = QStringLiteral("\U0001F600\U0001F601\U0001F602");
        const Reply shortOne =
            post(QStringLiteral("clients/change_password.php"),
                 {{QStringLiteral("clientId"), QString::number(_clientId)}, {QStringLiteral("password"), three}});
        // The exact message is compared, so a refusal for some other reason would fail this check
        // too.
        QCOMPARE(shortOne.body, QByteArray("The password must have at least 6 characters."));
        // The command-line tool reads the password from standard input up to the newline and must
        // refuse the same three emoji. Exit code 2 is its refusal for a password that is too
        // short.
        const CliResult cli =
            runCli({QStringLiteral("client"), QStringLiteral("add"), QStringLiteral("--db"), _server->dbUrl(),
                    QStringLiteral("--password-cost"), QStringLiteral("test"), QStringLiteral("--email"),
                    QStringLiteral("emoji@example.org"), QStringLiteral("--name"), QStringLiteral("E"),
                    QStringLiteral("--name-af"), QStringLiteral("E"), QStringLiteral("--telephone"),
                    QStringLiteral("1"), QStringLiteral("--postal-address"), QStringLiteral("P"),
                    QStringLiteral("--physical-address"), QStringLiteral("S")},
                   three.toUtf8() + '\n');
        QCOMPARE(cli.exitCode, 2);
        const Reply six = post(
            QStringLiteral("clients/change_password.php"),
            {{QStringLiteral("clientId"), QString::number(_clientId)}, {QStringLiteral("password"), three + three}});
        QCOMPARE(six.body, QByteArray("SUCCESS"));
        // The new six-emoji password must work for sign-in. Its token and id replace the old ones
        // in the shared state.
        std::tie(_token, _clientId) = _server->signIn(QStringLiteral("owner@example.org"), three + three);
        QVERIFY(!_token.isEmpty());
    }

    // Uses a fresh database with a service at production cost. The client is stored with an
    // m=8,t=1 hash, and the first correct sign-in must rewrite it as argon2id with m=65536,t=2.
    // The second sign-in must leave that hash untouched, so the upgrade happens once.
    void weakHashesAreUpgradedAtSignIn()
    {
        QTemporaryDir dir;
        const QString url = freshDatabaseUrl(dir);
        Server server(url);
        QVERIFY(server.start({QStringLiteral("--password-cost"), QStringLiteral("production")}));
        QVERIFY(server.addClient(QStringLiteral("weak@example.org"), QStringLiteral("weak-hash")));
        QVERIFY(storedHash(url).contains(QLatin1String("m=8,t=1")));
        QVERIFY(!server.signIn(QStringLiteral("weak@example.org"), QStringLiteral("weak-hash")).first.isEmpty());
        const QString upgraded = storedHash(url);
        QVERIFY2(upgraded.startsWith(QLatin1String("$argon2id$v=19$m=65536,t=2,")), qPrintable(upgraded));
        QVERIFY(!server.signIn(QStringLiteral("weak@example.org"), QStringLiteral("weak-hash")).first.isEmpty());
        QCOMPARE(storedHash(url), upgraded);
        server.stop();

        // A test-cost process would downgrade real hashes: it refuses such a database.
        QVERIFY(!server.start());
        // The command-line tool at test cost refuses the same database with exit 2, and its error
        // text names the production cost.
        const CliResult list = runCli({QStringLiteral("client"), QStringLiteral("list"), QStringLiteral("--db"), url,
                                       QStringLiteral("--password-cost"), QStringLiteral("test")});
        QCOMPARE(list.exitCode, 2);
        QVERIFY(list.err.contains("production"));
    }

    // The client and session are created at the default cost, then the service restarts at
    // production cost. The statistics call later gets 200 with the old token, so the session
    // survives the restart.
    void signInFloodLeavesOtherRequestsServed()
    {
        QTemporaryDir dir;
        Server server(freshDatabaseUrl(dir));
        QVERIFY(server.start());
        QVERIFY(server.addClient(QStringLiteral("busy@example.org"), QStringLiteral("busy-office")));
        const auto [token, id] = server.signIn(QStringLiteral("busy@example.org"), QStringLiteral("busy-office"));
        QVERIFY(!token.isEmpty());
        server.stop();
        // Real hashing cost, so that the sign-ins queue for the hashing slots.
        QVERIFY(server.start({QStringLiteral("--password-cost"), QStringLiteral("production")}));
        // Thirty sign-ins for addresses that do not exist. Each one still costs a hash at
        // production cost.
        QList<QByteArray> flood;
        for (int i = 0; i < 30; ++i) {
            flood << signInRequest(QStringLiteral("nobody%1@example.org").arg(i), QStringLiteral("guess"));
        }
        ParallelRequests signIns(server.port(), flood);
        // Every sign-in is in the service before the statistics call is made.
        QVERIFY(signIns.waitUntil([&] { return signIns.sent() == 30 && signIns.finished() >= 1; }));
        ParallelRequests statistics(server.port(), {postRequest(QStringLiteral("statistics/get_data.php"),
                                                                {{QStringLiteral("clientIdHash"), token}})});
        QVERIFY(statistics.waitForAll());
        // The count is taken right after statistics answered. Fewer than 15 answered sign-ins
        // means statistics came back before half of them.
        const qsizetype answeredSignIns = signIns.finished();
        QCOMPARE(statistics.status(0), 200);
        // The statistics did not queue behind the sign-ins: most of them are still waiting.
        QVERIFY2(answeredSignIns < 15, qPrintable(QString::number(answeredSignIns)));
        QVERIFY(signIns.waitForAll());
        for (int i = 0; i < 30; ++i) {
            // Unknown addresses get the same "null" as a wrong password.
            QCOMPARE(signIns.body(i), QByteArray("null"));
        }
    }

    void filesAreForTheirOwnerOnly()
    {
        // Only a SQLite database has files whose modes can be checked here.
        if (databaseKind() != QLatin1String("sqlite")) {
            QSKIP("files of the SQLite database only");
        }
        QTemporaryDir home;
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Pointing XDG_DATA_HOME at a temporary directory and removing DMS_SERVER_DB makes the
        // tool create its default database there. Its directory and file modes can then be
        // checked.
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
        env.remove(QStringLiteral("DMS_SERVER_DB"));
        cli.setProcessEnvironment(env);
        cli.start(serverBinary(), {QStringLiteral("client"), QStringLiteral("list")});
        QVERIFY(cli.waitForFinished(60000));
        QCOMPARE(cli.exitCode(), 0);
        // The data directory must be owner-only (0700) and the database file owner read-write
        // (0600).
        QCOMPARE(mode(home.filePath(QStringLiteral("dms-server"))), 0700);
        QCOMPARE(mode(home.filePath(QStringLiteral("dms-server/dms.sqlite3"))), 0600);

        // While the service runs, its write-ahead log and shared memory exist beside the file.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("dms.sqlite3"));
        Server server(QStringLiteral("sqlite:") + file);
        QVERIFY(server.start());
        QVERIFY(server.addClient(QStringLiteral("f@example.org"), QStringLiteral("file-modes")));
        QVERIFY(!server.signIn(QStringLiteral("f@example.org"), QStringLiteral("file-modes")).first.isEmpty());
        // The empty suffix is the database file itself. The -wal and -shm files beside it must
        // have the same 0600 mode.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            QCOMPARE(mode(file + QLatin1String(suffix)), 0600);
        }
        const QString backup = dir.filePath(QStringLiteral("copy.sqlite3"));
        const CliResult copied =
            runCli({QStringLiteral("backup"), backup, QStringLiteral("--db"), QStringLiteral("sqlite:") + file,
                    QStringLiteral("--password-cost"), QStringLiteral("test")});
        QCOMPARE(copied.exitCode, 0);
        // A backup copy gets the same owner-only mode, and its non-zero size shows it holds data.
        QCOMPARE(mode(backup), 0600);
        QVERIFY(QFileInfo(backup).size() > 0);
    }
};

QTEST_GUILESS_MAIN(TestServerAttacks)
#include "test_server_attacks.moc"
