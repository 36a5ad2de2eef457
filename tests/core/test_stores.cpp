// The four stores against scripted replies: results, notifications, errors, posted fields.
#include "classes/providers/provider_client.h"
#include "classes/providers/provider_donor.h"
#include "classes/providers/provider_receipt.h"
#include "classes/providers/provider_statistics.h"
#include "core/nv_json.h"
#include "decode_error.h"
#include "scripted_http_server.h"
#include "task_wait.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

using test_support::await;

namespace {

// Builds one client reply object for the scripted server. Both arguments are spliced in raw, so
// enabled "1" becomes a JSON number rather than a boolean. extra is placed just before "enabled"
// and must carry its own trailing comma, as in R"("fundNumber": "F9", )". Without extra the object
// has no fundNumber member.
QByteArray clientObject(const QByteArray& enabled = "true", const QByteArray& extra = "")
{
    return R"({"clientId": 7, "clientIdHash": "h7", "clientName": "Hope", "clientName_af": "Hoop",
      "emailAddress": "a@b.co", "password": "x", "telephone": "012", "postalAddress": "P",
      "physicalAddress": "Q", "npoNumber": null, "ngoNumber": "N", "pboNumber": "B",
      "incomeTaxNumber": "T", "logoFileName": "l.png", )" +
           extra + R"("enabled": )" + enabled + "}";
}

// Fills the placeholders after building the text. replace() changes every occurrence, so %1 sets
// both donorId and donorIdHash. For example, donorObject(2, 20) yields donorId 2, donorIdHash "d2"
// and donorNumber 20. The category lands inside quotes, so callers pass it bare, such as "school".
QByteArray donorObject(int id, int number, const QByteArray& category = "naturalPerson")
{
    return QByteArray(R"({"donorId": %1, "donorIdHash": "d%1", "clientId": 7, "donorNumber": %2,
      "donorCategory": "%3", "donorIDNumber": "800101", "donorIDType": null,
      "countryOfIssue": null, "donorIncomeTaxNumber": "9", "donorStatus": "active",
      "donorTitle": "Mr", "donorInitials": "J", "donorFirstName": "Jan", "donorLastName": "Smith",
      "donorTradingName": null, "donorPhysicalAddress": "1 Rd", "donorPostalAddress": "2 Rd",
      "donorLanguage": "english", "donorGender": "male", "donorEmailAddress": "j@s.co",
      "donorBirthDate": null, "donorTelephoneNumber": null, "donorMobileNumber": null})")
        .replace("%1", QByteArray::number(id))
        .replace("%2", QByteArray::number(number))
        .replace("%3", category);
}

// The date goes inside quotes exactly as given, so a date-only value like "2024-05-01" can be sent
// to test rejection. The amount goes in raw, so "\"1\"" produces a JSON string instead of a
// number. donorId is always 3 and receiptDescription is always null.
QByteArray receiptObject(int id, int number, const QByteArray& date, const QByteArray& amount = "100")
{
    return R"({"receiptId": )" + QByteArray::number(id) + R"(, "receiptIdHash": "r)" + QByteArray::number(id) +
           R"(", "donorId": 3, "receiptNumber": )" + QByteArray::number(number) + R"(, "receiptDate": ")" + date +
           R"(", "receiptAmount": )" + amount + R"(, "receiptDescription": null})";
}

// The posted form as (name, value) pairs, decoded the way a form reader does.
QList<std::pair<QString, QString>> formOf(const ScriptedHttpServer::Request& request)
{
    // '+' becomes a space before percent-decoding, as in form encoding. The "p w+" password can
    // only read back intact if the store sent its '+' as %2B.
    QByteArray body = request.body;
    body.replace('+', ' ');
    QList<std::pair<QString, QString>> pairs;
    // The body is split on '&' before decoding, so an encoded ampersand inside a value such as
    // "Name & Co" stays in its value. Splitting after decoding would cut that value in two. An
    // empty body gives one item and so a single ("", "") pair.
    for (const QByteArray& item : body.split('&')) {
        const qsizetype eq = item.indexOf('=');
        pairs.append({QUrl::fromPercentEncoding(item.left(eq)), QUrl::fromPercentEncoding(item.mid(eq + 1))});
    }
    return pairs;
}

QStringList namesOf(const ScriptedHttpServer::Request& request)
{
    QStringList names;
    for (const auto& [name, value] : formOf(request)) {
        names << name;
    }
    return names;
}

// Returns the first field with that name. The "<absent>" marker keeps a missing field apart from
// one posted empty, which the fundNumber check in the update test relies on.
QString valueOf(const ScriptedHttpServer::Request& request, const QString& name)
{
    for (const auto& [n, value] : formOf(request)) {
        if (n == name) {
            return value;
        }
    }
    return QStringLiteral("<absent>");
}

// section('/', 3) keeps everything from the fourth '/'-separated piece onward. For
// "/api/v1/clients/login.php" the pieces are "", "api", "v1", "clients", "login.php", so the
// result is "clients/login.php".
QString path(const ScriptedHttpServer::Request& request)
{
    return QString::fromLatin1(request.target).section('/', 3); // after "/api/v1/"
}

} // namespace

class TestStores : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each test function and each data row gets a fresh server with an empty reply queue and
    // request log. This is why last() and requests().size() only see the current test's traffic.
    void init() { server = std::make_unique<ScriptedHttpServer>(); }
    void cleanup() { server.reset(); }

    void loginHoldsClientAndNotifiesTwice();
    void loginNullKeepsEarlierClient();
    void loginUndecodableReplyClearsClient_data();
    void loginUndecodableReplyClearsClient();
    void loginNonJsonRaisesAndKeepsClient_data();
    void loginNonJsonRaisesAndKeepsClient();
    void refreshClientData();
    void updateClientNotifiesWhateverTheReply();
    void changePasswordDoesNotNotify();
    void logoOperationsNeverRaise();
    void logoutClearsAndNotifies();

    void refreshDonorsReplacesList();
    void refreshDonorsFailuresKeepList_data();
    void refreshDonorsFailuresKeepList();
    void singleDonorOperations();

    void refreshDonorReceipts();
    void getAllReceiptsSortsAndNotifiesTwice();
    void getAllReceiptsFailureLeavesListEmpty();
    void addReceiptResults();
    void updateAndDeleteReceipt();

    void statisticsReplacedWhole();

private:
    std::unique_ptr<ScriptedHttpServer> server;
    // Every store is built on this base, which is why path() can assume the target starts with
    // "/api/v1/".
    QString base() const { return server->baseUrl("/api/v1"); }
    // Needs at least one recorded request, because QList::last() on an empty list is undefined.
    const ScriptedHttpServer::Request& last() const { return server->requests().last(); }
};

// A successful login emits changed twice. The credentials are posted as exactly two fields in this
// order, with spaces and '+' surviving the form encoding.
void TestStores::loginHoldsClientAndNotifiesTwice()
{
    ClientProvider store(base(), nullptr);
    QSignalSpy spy(&store, &ClientProvider::changed);
    server->enqueueJson(clientObject("false"));
    QVERIFY(await(store.login(" a@b.co ", "p w+")));
    QCOMPARE(spy.count(), 2);
    QVERIFY(store.client());
    QCOMPARE(store.client()->clientId, std::optional<qint64>(7));
    QVERIFY(!store.client()->enabled); // a disabled client still signs in; the screen refuses it
    QVERIFY(!store.client()->fundNumber);
    QCOMPARE(path(last()), QString("clients/login.php"));
    QCOMPARE(namesOf(last()), QStringList({"emailAddress", "password"}));
    QCOMPARE(valueOf(last(), "emailAddress"), QString(" a@b.co ")); // not trimmed
    QCOMPARE(valueOf(last(), "password"), QString("p w+"));
}

// The spy is created after the first login, so it counts only the failed second login. A JSON null
// reply returns false and emits one change, yet the client from before is kept.
void TestStores::loginNullKeepsEarlierClient()
{
    ClientProvider store(base(), nullptr);
    server->enqueueJson(clientObject());
    QVERIFY(await(store.login("a", "b")));
    const KVClient held = *store.client();
    QSignalSpy spy(&store, &ClientProvider::changed);
    server->enqueueJson(" null\n");
    QVERIFY(!await(store.login("a", "wrong")));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(store.client(), std::optional<KVClient>(held));
}

// Every row is valid JSON but will not decode as a client. The reasons are a numeric enabled flag,
// a missing required name, or a top-level value that is not an object.
void TestStores::loginUndecodableReplyClearsClient_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("enabled as 1") << clientObject("1");
    QTest::newRow("clientName missing") << QByteArray(R"({"clientId": 7, "enabled": true})");
    QTest::newRow("an array") << QByteArray("[]");
    QTest::newRow("a number") << QByteArray("42");
    QTest::newRow("a string") << QByteArray("\"SUCCESS\"");
}

// Unlike the null reply, a decodable-but-wrong reply drops the held client. It still emits exactly
// one change.
void TestStores::loginUndecodableReplyClearsClient()
{
    QFETCH(QByteArray, reply);
    ClientProvider store(base(), nullptr);
    server->enqueueJson(clientObject());
    QVERIFY(await(store.login("a", "b")));
    QSignalSpy spy(&store, &ClientProvider::changed);
    server->enqueueJson(reply);
    QVERIFY(!await(store.login("a", "b")));
    QCOMPARE(spy.count(), 1);
    QVERIFY(!store.client());
}

// The first three bodies are not parseable JSON. The status-500 row carries a perfectly good
// client object, showing that a bad status is raised whatever the body holds.
void TestStores::loginNonJsonRaisesAndKeepsClient_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("plain words") << 200 << QByteArray("Wrong password");
    QTest::newRow("empty") << 200 << QByteArray();
    QTest::newRow("truncated") << 200 << QByteArray("{\"clientId\": 7");
    QTest::newRow("status 500") << 500 << clientObject();
}

void TestStores::loginNonJsonRaisesAndKeepsClient()
{
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    ClientProvider store(base(), nullptr);
    server->enqueueJson(clientObject());
    QVERIFY(await(store.login("a", "b")));
    QSignalSpy spy(&store, &ClientProvider::changed);
    server->enqueue(status, "application/json; charset=utf-8", reply);
    // The expected exception depends on the row: a format error for unparseable text at 200, a
    // network error for any other status.
    if (status == 200) {
        QVERIFY_THROWS_EXCEPTION(NVJsonFormatException, await(store.login("a", "b")));
    } else {
        QVERIFY_THROWS_EXCEPTION(NVNetworkException, await(store.login("a", "b")));
    }
    // A raised error emits nothing and leaves the earlier client in place, unlike the null and
    // undecodable cases.
    QCOMPARE(spy.count(), 0);
    QVERIFY(store.client());
}

// A successful refresh emits twice. By the end the spy counts four: two from the success, then one
// each for the null reply and the "{}" reply, both of which return false.
void TestStores::refreshClientData()
{
    ClientProvider store(base(), nullptr);
    QSignalSpy spy(&store, &ClientProvider::changed);
    server->enqueueJson(clientObject("true", R"("fundNumber": "F9", )"));
    QVERIFY(await(store.refreshClientData("h7", 7)));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(store.client()->fundNumber, std::optional<QString>("F9"));
    QCOMPARE(path(last()), QString("clients/refresh_client_data.php"));
    QCOMPARE(namesOf(last()), QStringList({"clientIdHash", "clientId"}));
    QCOMPARE(valueOf(last(), "clientId"), QString("7"));

    server->enqueueJson("null");
    QVERIFY(!await(store.refreshClientData("h7", 7)));
    QVERIFY(store.client()); // JSON null leaves the held client
    server->enqueueJson("{}");
    QVERIFY(!await(store.refreshClientData("h7", 7)));
    QVERIFY(!store.client()); // an undecodable object clears it
    QCOMPARE(spy.count(), 4);
}

// Posts the full editable client record as thirteen form fields in a fixed order. It emits changed
// once per reply, success or not.
void TestStores::updateClientNotifiesWhateverTheReply()
{
    ClientProvider store(base(), nullptr);
    QSignalSpy spy(&store, &ClientProvider::changed);
    const QStringList names{"clientIdHash", "clientId",      "clientName",      "clientName_af", "emailAddress",
                            "telephone",    "postalAddress", "physicalAddress", "fundNumber",    "npoNumber",
                            "ngoNumber",    "pboNumber",     "incomeTaxNumber"};
    struct Case {
        QByteArray reply;
        bool result;
    };
    // Only the exact text "SUCCESS" counts as success. A trailing newline or a change of case
    // fails, and so does any other word.
    const QList<Case> cases{{"SUCCESS", true}, {"SUCCESS\n", false}, {"success", false}, {"FAILED", false}};
    for (const Case& c : cases) {
        server->enqueueText(c.reply);
        // The ninth argument is the empty fundNumber, and the name and postal address carry '&'
        // and a newline to test encoding.
        QCOMPARE(await(store.updateClient("h7", 7, "Name & Co", "Naam", "e@x", "012", "P\nO", "Q", "", "npo", "ngo",
                                          "pbo", "tax")),
                 c.result);
    }
    QCOMPARE(spy.count(), cases.size());
    QCOMPARE(path(last()), QString("clients/update_client.php"));
    QCOMPARE(namesOf(last()), names);
    QCOMPARE(valueOf(last(), "clientName"), QString("Name & Co"));
    QCOMPARE(valueOf(last(), "postalAddress"), QString("P\nO"));
    QCOMPARE(valueOf(last(), "fundNumber"), QString(""));
    // No login happened in this test, and updating does not create or fill a held client.
    QVERIFY(!store.client()); // the held client is not touched

    // A 500 status raises even though the body says SUCCESS.
    server->enqueue(500, "text/plain", "SUCCESS");
    QVERIFY_THROWS_EXCEPTION(NVNetworkException,
                             await(store.updateClient("h", 1, "", "", "", "", "", "", "", "", "", "", "")));
    QCOMPARE(spy.count(), cases.size()); // no notification on a raised error
}

void TestStores::changePasswordDoesNotNotify()
{
    ClientProvider store(base(), nullptr);
    QSignalSpy spy(&store, &ClientProvider::changed);
    server->enqueueText("SUCCESS");
    QVERIFY(await(store.changePassword("h7", 7, "n3w pass")));
    QCOMPARE(namesOf(last()), QStringList({"clientIdHash", "clientId", "password"}));
    QCOMPARE(valueOf(last(), "password"), QString("n3w pass"));
    server->enqueueText("NO");
    QVERIFY(!await(store.changePassword("h7", 7, "x")));
    QCOMPARE(spy.count(), 0);
}

// The logo calls report failure as false instead of raising. They need a held client, because its
// hash and id go into the request.
void TestStores::logoOperationsNeverRaise()
{
    QTemporaryDir dir;
    const QString logo = dir.filePath("logo.png");
    {
        // The file is closed at the end of this block, so its three bytes are on disk before the
        // upload reads it.
        QFile f(logo);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("png");
    }
    ClientProvider store(base(), nullptr);
    QSignalSpy spy(&store, &ClientProvider::changed);
    // No client held: false, nothing sent, no notification.
    QVERIFY(!await(store.uploadClientLogo(logo)));
    QVERIFY(!await(store.removeClientLogo()));
    QCOMPARE(server->requests().size(), 0);
    QCOMPARE(spy.count(), 0);

    server->enqueueJson(clientObject());
    QVERIFY(await(store.login("a", "b")));
    // Clears the two notifications from the login so that later counts cover only the logo calls.
    spy.clear();

    server->enqueueText("SUCCESS");
    QVERIFY(await(store.uploadClientLogo(logo)));
    QCOMPARE(spy.count(), 1);
    // The upload is multipart: one form-data part named clientIdHash carries the held client's
    // hash, h7. The file part keeps its base name.
    QVERIFY(last().body.contains("name=\"clientIdHash\"\r\n\r\nh7\r\n"));
    QVERIFY(last().body.contains("filename=\"logo.png\""));

    server->enqueueText("FAILED");
    QVERIFY(!await(store.uploadClientLogo(logo)));
    QCOMPARE(spy.count(), 2); // a refusal still notifies

    // A 500 reply and a missing local file both yield false without notifying. Only the missing
    // file is certain to send no request.
    server->enqueue(500, "text/plain", "SUCCESS");
    QVERIFY(!await(store.uploadClientLogo(logo)));
    QVERIFY(!await(store.uploadClientLogo(dir.filePath("missing.png"))));
    QCOMPARE(spy.count(), 2); // errors do not

    server->enqueueText("SUCCESS");
    QVERIFY(await(store.removeClientLogo()));
    QCOMPARE(path(last()), QString("clients/remove_client_logo.php"));
    QCOMPARE(namesOf(last()), QStringList({"clientIdHash", "clientId"}));
    QCOMPARE(valueOf(last(), "clientId"), QString("7"));
    QCOMPARE(spy.count(), 3);
    // An empty 404 reply gives false with no notification, matching the upload's error handling.
    server->enqueue(404, "text/plain", "");
    QVERIFY(!await(store.removeClientLogo()));
    QCOMPARE(spy.count(), 3);
}

// Logout is local only: the request count stays the same while the client is cleared and one
// change is emitted.
void TestStores::logoutClearsAndNotifies()
{
    ClientProvider store(base(), nullptr);
    server->enqueueJson(clientObject());
    QVERIFY(await(store.login("a", "b")));
    QSignalSpy spy(&store, &ClientProvider::changed);
    const qsizetype sent = server->requests().size();
    store.logout();
    QVERIFY(!store.client());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(server->requests().size(), sent);
}

// One notification per successful refresh. The list keeps reply order, and donorIndex is rebuilt
// from it each time.
void TestStores::refreshDonorsReplacesList()
{
    DonorProvider store(base(), nullptr);
    QSignalSpy spy(&store, &DonorProvider::changed);
    QVERIFY(store.donors().isEmpty());
    server->enqueueJson("[" + donorObject(2, 20) + "," + donorObject(1, 10, "school") + "]");
    QVERIFY(await(store.refreshDonors("h7")));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(store.donors().size(), 2);
    QCOMPARE(store.donors()[0].donorId, 2); // reply order kept
    QCOMPARE(store.donors()[1].donorCategory, DonorCategory::school);
    QCOMPARE(path(last()), QString("donors/get_all_donors_for_client_redacted.php"));
    QCOMPARE(namesOf(last()), QStringList({"clientIdHash"}));
    QCOMPARE(store.donorIndex()->donors().size(), 2);

    // An empty array is a valid reply: it empties both the list and the index.
    server->enqueueJson("[]");
    QVERIFY(await(store.refreshDonors("h7")));
    QCOMPARE(spy.count(), 2);
    QVERIFY(store.donors().isEmpty());
    QVERIFY(store.donorIndex()->donors().isEmpty()); // the index follows the list
}

// Each row must make the refresh raise: non-JSON text, an object where an array is expected, or an
// array holding one bad element. A bad element is a capitalised category or a null donorId. The
// last row has a bad status.
void TestStores::refreshDonorsFailuresKeepList_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("empty text") << 200 << QByteArray();
    QTest::newRow("an object") << 200 << donorObject(1, 1);
    // The first element is valid, so this row shows the whole reply is rejected when any one
    // element fails. The list is not partly replaced.
    QTest::newRow("one bad element") << 200 << "[" + donorObject(1, 1) + "," + donorObject(2, 2, "Company") + "]";
    QTest::newRow("donorId null") << 200
                                  << "[" + donorObject(1, 1).replace("\"donorId\": 1", "\"donorId\": null") + "]";
    QTest::newRow("status 500") << 500 << QByteArray("[]");
}

void TestStores::refreshDonorsFailuresKeepList()
{
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    DonorProvider store(base(), nullptr);
    server->enqueueJson("[" + donorObject(5, 50) + "]");
    QVERIFY(await(store.refreshDonors("h7")));
    QSignalSpy spy(&store, &DonorProvider::changed);
    server->enqueue(status, "application/json; charset=utf-8", reply);
    // The rows raise different exception types, so any std::exception is accepted here instead of
    // one specific type.
    bool raised = false;
    try {
        await(store.refreshDonors("h7"));
    } catch (const std::exception&) {
        raised = true;
    }
    QVERIFY(raised);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(store.donors().size(), 1);
    QCOMPARE(store.donors()[0].donorId, 5);
}

// Fetching, adding and updating single donors return their results directly. They never emit
// changed and never alter the held list.
void TestStores::singleDonorOperations()
{
    DonorProvider store(base(), nullptr);
    QSignalSpy spy(&store, &DonorProvider::changed);

    server->enqueueJson(donorObject(9, 90));
    const KVDonor fetched = await(store.getSpecificDonor("h7", 9));
    QCOMPARE(fetched.donorId, std::optional<qint64>(9));
    QCOMPARE(path(last()), QString("donors/get_specific_donor.php"));
    QCOMPARE(namesOf(last()), QStringList({"clientIdHash", "donorId"}));
    QCOMPARE(valueOf(last(), "donorId"), QString("9"));

    KVDonor newDonor = fetched;
    // Clearing the id and hash makes toJson write them as null. The check on the posted text
    // confirms they lead the donor JSON.
    newDonor.donorId.reset();
    newDonor.donorIdHash.reset();
    // Non-ASCII letters and '&' check that the JSON survives form encoding and decoding unchanged.
    newDonor.donorLastName = QString::fromUtf8("Müller & Söhne");
    server->enqueueJson(donorObject(10, 90));
    const KVDonor stored = await(store.addDonor("h7", newDonor));
    QCOMPARE(stored.donorId, std::optional<qint64>(10));
    QCOMPARE(path(last()), QString("donors/add_donor.php"));
    QCOMPARE(namesOf(last()), QStringList({"clientIdHash", "donorToAdd"}));
    // The donor is posted as one form field whose value is exactly toJson(). The startsWith check
    // shows this JSON is compact, with no spaces.
    QCOMPARE(valueOf(last(), "donorToAdd"), QString::fromUtf8(newDonor.toJson()));
    QVERIFY(valueOf(last(), "donorToAdd").startsWith(R"({"donorId":null,"donorIdHash":null,)"));

    server->enqueueText("SUCCESS");
    QVERIFY(await(store.updateDonor("h7", fetched)));
    QCOMPARE(namesOf(last()), QStringList({"clientIdHash", "donorToUpdate"}));
    QCOMPARE(valueOf(last(), "donorToUpdate"), QString::fromUtf8(fetched.toJson()));
    // A trailing space makes the reply differ from "SUCCESS", so the update reports false.
    server->enqueueText("SUCCESS ");
    QVERIFY(!await(store.updateDonor("h7", fetched)));

    // "Church" is not an accepted category, so the fetch raises a decode error. A null reply to
    // addDonor also raises instead of returning a value.
    server->enqueueJson(donorObject(9, 90, "Church"));
    QVERIFY_THROWS_EXCEPTION(KVDecodeError, await(store.getSpecificDonor("h7", 9)));
    server->enqueueJson("null");
    QVERIFY_THROWS_EXCEPTION(KVDecodeError, await(store.addDonor("h7", newDonor)));
    QCOMPARE(spy.count(), 0);
    QVERIFY(store.donors().isEmpty()); // nothing of this touches the list
}

void TestStores::refreshDonorReceipts()
{
    ReceiptProvider store(base(), nullptr);
    QSignalSpy spy(&store, &ReceiptProvider::changed);
    // The second receipt's amount 250 decodes to Money::fromCents(25000), 250 units at 100 cents
    // each.
    server->enqueueJson("[" + receiptObject(2, 5, "2024-05-01 00:00:00") + "," +
                        receiptObject(1, 4, "2023-01-01 00:00:00", "250") + "]");
    QVERIFY(await(store.refreshDonorReceipts("h7", 3)));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(store.donorReceipts().size(), 2);
    QCOMPARE(store.donorReceipts()[0].receiptId, std::optional<qint64>(2)); // reply order
    QCOMPARE(store.donorReceipts()[1].receiptAmount, Money::fromCents(25000));
    QCOMPARE(namesOf(last()), QStringList({"clientIdHash", "donorId"}));
    QCOMPARE(valueOf(last(), "donorId"), QString("3"));

    // Each bad reply returns false without raising. The bad replies are empty text, an object, a
    // date with no time part, and an amount given as a string. None of them notifies, and the two
    // held receipts stay.
    for (const QByteArray& bad : {QByteArray(), QByteArray("{}"), "[" + receiptObject(3, 6, "2024-05-01") + "]",
                                  "[" + receiptObject(3, 6, "2024-05-01 00:00:00", "\"1\"") + "]"}) {
        server->enqueueJson(bad);
        QVERIFY(!await(store.refreshDonorReceipts("h7", 3)));
    }
    QCOMPARE(spy.count(), 1);
    QCOMPARE(store.donorReceipts().size(), 2);

    // A 404 raises even with a valid empty array as the body.
    server->enqueue(404, "application/json", "[]");
    QVERIFY_THROWS_EXCEPTION(NVNetworkException, await(store.refreshDonorReceipts("h7", 3)));
}

void TestStores::getAllReceiptsSortsAndNotifiesTwice()
{
    ReceiptProvider store(base(), nullptr);
    // With no receipts loaded the suggested number is 1.
    QCOMPARE(store.suggestReceiptNumber(), 1);
    QSignalSpy spy(&store, &ReceiptProvider::changed);
    // The receipt numbers are 3, 17 and 9, and the dates are chosen so that sorting by date gives
    // ids 2, 3, 1. 2023-01-01 comes first, then 09:59:59 before 10:00:00 on the same day.
    server->enqueueJson("[" + receiptObject(1, 3, "2024-05-01 10:00:00") + "," +
                        receiptObject(2, 17, "2023-01-01 00:00:00") + "," + receiptObject(3, 9, "2024-05-01 09:59:59") +
                        "]");
    QVERIFY(await(store.getAllReceiptsForClient("h7")));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(path(last()), QString("receipts/get_all_receipts_for_client.php"));
    QList<qint64> order;
    for (const KVReceipt& r : store.clientReceipts()) {
        order << *r.receiptId;
    }
    QCOMPARE(order, QList<qint64>({2, 3, 1}));
    // The largest number is 17, so the suggestion is 17 + 1 = 18.
    QCOMPARE(store.suggestReceiptNumber(), 18);

    server->enqueueJson("[]");
    QVERIFY(await(store.getAllReceiptsForClient("h7")));
    // Each load emits twice, so after two loads the spy holds four.
    QCOMPARE(spy.count(), 4);
    QVERIFY(store.clientReceipts().isEmpty());
    QCOMPARE(store.suggestReceiptNumber(), 1);

    // The numbers here are -4 and 0, so the suggestion after this load stays at 1.
    server->enqueueJson("[" + receiptObject(1, -4, "2024-05-01 10:00:00") + "," +
                        receiptObject(2, 0, "2024-05-01 10:00:00") + "]");
    QVERIFY(await(store.getAllReceiptsForClient("h7")));
    QCOMPARE(store.suggestReceiptNumber(), 1); // numbers below 1 never raise it
}

// Unlike the donor store, a failed load leaves the client receipt list empty rather than keeping
// the old one.
void TestStores::getAllReceiptsFailureLeavesListEmpty()
{
    ReceiptProvider store(base(), nullptr);
    server->enqueueJson("[" + receiptObject(1, 3, "2024-05-01 10:00:00") + "]");
    QVERIFY(await(store.getAllReceiptsForClient("h7")));
    QSignalSpy spy(&store, &ReceiptProvider::changed);
    server->enqueueJson("[" + receiptObject(1, 3, "2024-05-01") + "]");
    QVERIFY_THROWS_EXCEPTION(KVDecodeError, await(store.getAllReceiptsForClient("h7")));
    // The single notification comes from the list being cleared. The decode failure afterwards
    // adds none.
    QCOMPARE(spy.count(), 1); // emptied, then nothing
    QVERIFY(store.clientReceipts().isEmpty());
    server->enqueue(500, "text/plain", "");
    // The 500 reply still adds one notification to the list that was already empty, so the
    // clearing happens even when the request fails on status.
    QVERIFY_THROWS_EXCEPTION(NVNetworkException, await(store.getAllReceiptsForClient("h7")));
    QCOMPARE(spy.count(), 2);
}

// addReceipt returns the server's stored receipt, nullopt on a plain-text refusal, or raises on a
// bad object or status. None of these notify.
void TestStores::addReceiptResults()
{
    ReceiptProvider store(base(), nullptr);
    QSignalSpy spy(&store, &ReceiptProvider::changed);
    KVReceipt receipt;
    receipt.donorId = 3;
    receipt.receiptNumber = 18;
    receipt.receiptDate = QDateTime(QDate(2024, 3, 5), QTime(0, 0), Qt::LocalTime);
    // 150000 cents is 1500 units, posted as 1500.0 in the JSON below.
    receipt.receiptAmount = Money::fromCents(150000);
    server->enqueueJson(receiptObject(40, 18, "2024-03-05 00:00:00", "1500.0"));
    const std::optional<KVReceipt> stored = await(store.addReceipt("h7", receipt));
    QVERIFY(stored);
    QCOMPARE(stored->receiptId, std::optional<qint64>(40));
    QCOMPARE(namesOf(last()), QStringList({"clientIdHash", "receiptToAdd"}));
    // Fields left unset on the receipt are still posted, each as null. The local date is written
    // as "yyyy-MM-dd HH:mm:ss".
    QCOMPARE(valueOf(last(), "receiptToAdd"),
             QString(R"({"receiptId":null,"receiptIdHash":null,"donorId":3,"receiptNumber":18,)"
                     R"("receiptDate":"2024-03-05 00:00:00","receiptAmount":1500.0,"receiptDescription":null,)"
                     R"("donationKind":null,"inKindDescription":null,"valuationBasis":null,"receiptStatus":null,)"
                     R"("cancelReason":null,"replacesReceiptId":null,"issuedAt":null})"));

    server->enqueueText("Duplicate receipt number");
    QVERIFY(!await(store.addReceipt("h7", receipt)));
    // An object holding only receiptId cannot be decoded as a full receipt, so it raises rather
    // than returning nullopt.
    server->enqueueJson(R"({"receiptId": 40})");
    QVERIFY_THROWS_EXCEPTION(KVDecodeError, await(store.addReceipt("h7", receipt)));
    server->enqueue(500, "text/plain", "");
    QVERIFY_THROWS_EXCEPTION(NVNetworkException, await(store.addReceipt("h7", receipt)));
    QCOMPARE(spy.count(), 0);
}

// updateReceipt posts each field separately, not as JSON. deleteReceipt posts only the hash and
// id. Neither notifies.
void TestStores::updateAndDeleteReceipt()
{
    ReceiptProvider store(base(), nullptr);
    QSignalSpy spy(&store, &ReceiptProvider::changed);
    server->enqueueText("SUCCESS");
    QVERIFY(await(store.updateReceipt("h7", 40, 3, 18, QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)),
                                      Money::fromCents(150000), "Gift + thanks")));
    QCOMPARE(path(last()), QString("receipts/update_receipt.php"));
    QCOMPARE(namesOf(last()), QStringList({"clientIdHash", "receiptId", "donorId", "receiptNumber", "receiptDate",
                                           "receiptAmount", "receiptDescription"}));
    QCOMPARE(valueOf(last(), "receiptDate"), QString("2024-03-05 14:07:09"));
    // Amounts keep at least one decimal: 150000 cents gives "1500.0", and 1250 cents below gives
    // "12.5".
    QCOMPARE(valueOf(last(), "receiptAmount"), QString("1500.0"));
    // The '+' in the description reads back as '+', so it must have been percent-encoded when
    // posted.
    QCOMPARE(valueOf(last(), "receiptDescription"), QString("Gift + thanks"));
    server->enqueueText("FAILED");
    QVERIFY(!await(store.updateReceipt("h7", 40, 3, 18, QDateTime::currentDateTime(), Money::fromCents(1250), "")));
    QCOMPARE(valueOf(last(), "receiptAmount"), QString("12.5"));

    server->enqueueText("SUCCESS");
    QVERIFY(await(store.deleteReceipt("h7", 40)));
    QCOMPARE(path(last()), QString("receipts/delete_receipt.php"));
    QCOMPARE(namesOf(last()), QStringList({"clientIdHash", "receiptId"}));
    QCOMPARE(valueOf(last(), "receiptId"), QString("40"));
    // Only the exact "SUCCESS" text succeeds. CRLF, a change of case, an empty body and a quoted
    // JSON string all give false.
    for (const QByteArray reply : {"SUCCESS\r\n", "Success", "", "\"SUCCESS\""}) {
        server->enqueueText(reply);
        QVERIFY(!await(store.deleteReceipt("h7", 40)));
    }
    // A 403 raises regardless of the SUCCESS body.
    server->enqueue(403, "text/plain", "SUCCESS");
    QVERIFY_THROWS_EXCEPTION(NVNetworkException, await(store.deleteReceipt("h7", 40)));
    QCOMPARE(spy.count(), 0);
}

// The statistics are kept as a raw JSON object, so unknown members and oddly typed values survive.
// One example is donorCount given as the string "4".
void TestStores::statisticsReplacedWhole()
{
    StatisticsProvider store(base(), nullptr);
    QSignalSpy spy(&store, &StatisticsProvider::changed);
    QVERIFY(store.statistics().isEmpty());
    server->enqueueJson(R"({"donorsTotal": 12, "donationsPerDonor": 99.5,
        "activeDonors": [{"receiptYear": 2024, "receiptMonth": 3, "donorCount": "4"}], "other": 1})");
    await(store.getStatistics("h7"));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(path(last()), QString("statistics/get_data.php"));
    QCOMPARE(namesOf(last()), QStringList({"clientIdHash"}));
    QCOMPARE(store.statistics().value("donorsTotal").toInt(), 12);
    QCOMPARE(store.statistics().value("other").toInt(), 1); // every member kept
    QCOMPARE(store.statistics().value("activeDonors").toArray().size(), 1);

    // A second reply with one member leaves exactly that member: the stored object is replaced
    // whole.
    server->enqueueJson(R"({"donorsTotal": 3})");
    await(store.getStatistics("h7"));
    QCOMPARE(store.statistics().keys(), QStringList({"donorsTotal"})); // replaced, not merged
    QCOMPARE(spy.count(), 2);

    // Three failures follow: an array raises a decode error, unparseable text a format error, and
    // a 500 a network error. None notifies, and the last good statistics stay.
    server->enqueueJson("[1, 2]");
    QVERIFY_THROWS_EXCEPTION(KVDecodeError, await(store.getStatistics("h7")));
    server->enqueueJson("not json");
    QVERIFY_THROWS_EXCEPTION(NVJsonFormatException, await(store.getStatistics("h7")));
    server->enqueue(500, "application/json", "{}");
    QVERIFY_THROWS_EXCEPTION(NVNetworkException, await(store.getStatistics("h7")));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(store.statistics().value("donorsTotal").toInt(), 3);
}

// Runs the tests without a GUI application. The moc include is needed because the Q_OBJECT class
// is defined in this source file.
QTEST_GUILESS_MAIN(TestStores)
#include "test_stores.moc"
