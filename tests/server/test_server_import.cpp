// The two bulk import endpoints against the real service and database: batches written whole,
// existing rows skipped (a second import adds nothing), a refused batch leaving nothing
// written, another client's donors out of reach, batch sizes bounded, the session required.
#include "donor_fixture.h"
#include "server_fixture.h"

#include "kv_donor.h"
#include "kv_receipt.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTest>

using namespace servertest;

namespace {

// Builds the text of a JSON array holding one full donor of `clientId` for each number, in the
// given order. Each last name carries a non-ASCII letter and its number, so UTF-8 must survive the
// import and the read-back. An empty list gives "[]".
QString donorsJson(qint64 clientId, const QList<qint64>& numbers)
{
    QByteArray out("[");
    for (const qint64 n : numbers) {
        KVDonor d = test_support::fullDonor(clientId, n);
        d.donorLastName = QStringLiteral("Naudé %1").arg(n);
        // `out` starts as "[" alone, so only the second and later rows get a comma before them;
        // for example, {1, 2} gives "[d1,d2]".
        out += (out.size() > 1 ? "," : "") + d.toJson();
    }
    return QString::fromUtf8(out + "]");
}

// One receipt row as the import endpoint takes it. The amount is given as text but sent as a JSON
// number: "1500.5" is sent as 1500.5 and later reads back as 150050 cents. The description holds
// an ampersand and quotes, so both the form encoding and the JSON escaping are exercised.
QJsonObject receipt(qint64 donorNumber, qint64 number, const QString& amount = QStringLiteral("1500.5"))
{
    QJsonObject o;
    o.insert("donorNumber", donorNumber);
    o.insert("receiptNumber", number);
    o.insert("receiptDate", "2024-03-01 00:00:00");
    o.insert("receiptAmount", amount.toDouble());
    o.insert("receiptDescription", "Kerskollekte & \"meer\"");
    return o;
}

QString receiptsJson(const QJsonArray& rows)
{
    // Compact text keeps the large batches small in the posted form field.
    return QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact));
}

// A body that is not a JSON object parses to an empty object, so a comparison against an expected
// object then fails instead of crashing.
QJsonObject object(const Reply& r)
{
    return QJsonDocument::fromJson(r.body).object();
}

} // namespace

// One server and database serve every test, and Qt Test runs the slots in the order they are
// declared, so later tests rely on earlier rows. The receipt tests need donors 1 to 4 of client A,
// which the first test leaves behind, and the refusal tests compare row counts taken before and
// after.
class TestServerImport : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    // Started once in initTestCase; each request goes through it.
    std::unique_ptr<Server> _server;
    // Session tokens from signing in; they go in the clientIdHash field of each request.
    QString _tokenA, _tokenB;
    // Database ids of the two clients, used to fill donor rows and to count rows directly.
    qint64 _idA = 0, _idB = 0;

    Reply importDonors(const QString& token, const QString& donors)
    {
        return _server->post(QStringLiteral("donors/import_donors.php"),
                             {{QStringLiteral("clientIdHash"), token}, {QStringLiteral("donors"), donors}});
    }
    // markIssued is sent as text, so a value other than "true" or "false" can be posted to test
    // its refusal.
    Reply importReceipts(const QString& token, const QString& receipts, const QString& markIssued = "false")
    {
        return _server->post(QStringLiteral("receipts/import_receipts.php"),
                             {{QStringLiteral("clientIdHash"), token},
                              {QStringLiteral("receipts"), receipts},
                              {QStringLiteral("markIssued"), markIssued}});
    }
    // Rows of the client in the database.
    qint64 count(const char* table, qint64 clientId)
    {
        // The connection name is derived from this object's address, so it does not collide with
        // another named connection in the process.
        const QString name = QStringLiteral("count%1").arg(qintptr(this));
        // Stays -1 if the query fails, so a broken count can never equal an expected one.
        qint64 n = -1;
        {
            QSqlDatabase db = openDirect(_server->dbUrl(), name);
            QSqlQuery q(db);
            // A table name cannot be a bound value, so it is formatted into the text; only the
            // literal names in this file are passed.
            q.prepare(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE client_id = ?").arg(QLatin1String(table)));
            q.addBindValue(clientId);
            if (q.exec() && q.next()) {
                n = q.value(0).toLongLong();
            }
        }
        // Removed only after the inner scope has destroyed `db` and `q`, because Qt warns when a
        // connection is removed while still in use.
        QSqlDatabase::removeDatabase(name);
        return n;
    }

private Q_SLOTS:
    // Two clients are made so that the tests can check that one client's rows are out of the
    // other's reach.
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        _server = std::make_unique<Server>(freshDatabaseUrl(_dir));
        QVERIFY(_server->start());
        QVERIFY(_server->addClient(QStringLiteral("a@example.org"), QStringLiteral("secret-a")));
        QVERIFY(_server->addClient(QStringLiteral("b@example.org"), QStringLiteral("secret-b")));
        std::tie(_tokenA, _idA) = _server->signIn(QStringLiteral("a@example.org"), QStringLiteral("secret-a"));
        std::tie(_tokenB, _idB) = _server->signIn(QStringLiteral("b@example.org"), QStringLiteral("secret-b"));
    }

    // Trace: the first import adds 1 to 1000. Then {1000, 1001} skips 1000 and adds 1001. The full
    // 1 to 1000 again is skipped whole, which leaves 1001 rows.
    void donorsAreAddedOnceAndSkippedAfter()
    {
        QList<qint64> numbers;
        for (qint64 n = 1; n <= 1000; ++n) {
            numbers.append(n);
        }
        // A full batch of a thousand donors fits the endpoint's body limit.
        Reply r = importDonors(_tokenA, donorsJson(_idA, numbers));
        QCOMPARE(r.status, 200);
        QCOMPARE(object(r), (QJsonObject{{"added", 1000}, {"skipped", 0}}));
        r = importDonors(_tokenA, donorsJson(_idA, {1000, 1001}));
        QCOMPARE(object(r), (QJsonObject{{"added", 1}, {"skipped", 1}}));
        r = importDonors(_tokenA, donorsJson(_idA, numbers));
        QCOMPARE(object(r), (QJsonObject{{"added", 0}, {"skipped", 1000}}));
        QCOMPARE(count("donors", _idA), 1001);
        // The stored donor reads back as sent.
        const Reply one = _server->post(QStringLiteral("donors/get_all_donors_for_client.php"),
                                        {{QStringLiteral("clientIdHash"), _tokenA}});
        // The list's first entry is expected to be donor number 1.
        const KVDonor first = KVDonor::fromJson(QJsonDocument::fromJson(one.body).array().first().toObject());
        QCOMPARE(first.donorLastName, std::optional<QString>(QStringLiteral("Naudé 1")));
        // The ID number comes from the fullDonor fixture; it is not set in donorsJson.
        QCOMPARE(first.donorIDNumber, QStringLiteral("8001015009087"));
    }

    // Each row gives the batch text, the zero-based index of the row the service names and its
    // message. A clientId of 0 or -1 is a marker that the test replaces with client A's or B's id.
    // Donor numbers 2000 and up lie above the 1001 already stored, so any partial write would
    // change the count.
    void refusedDonorBatchWritesNothing_data()
    {
        QTest::addColumn<QString>("donors");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("message");
        KVDonor badLanguage = test_support::fullDonor(0, 2002);
        badLanguage.donorLanguage = QStringLiteral("klingon");
        // Three single-row arrays have their brackets stripped by mid(1).chopped(1) and are joined
        // into one array, which puts the bad language at index 2.
        QTest::newRow("unknown language in the third row")
            << "[" + donorsJson(0, {2000}).mid(1).chopped(1) + "," + donorsJson(0, {2001}).mid(1).chopped(1) + "," +
                   QString::fromUtf8(badLanguage.toJson()) + "]"
            << 2 << "Field donorLanguage names no language.";
        // The repeated 2000 is the third row, index 2; the first 2000 is new, so the clash lies
        // within the batch itself.
        QTest::newRow("a number twice") << donorsJson(0, {2000, 2001, 2000}) << 2 << "Donor number must be unique.";
        QTest::newRow("not an object") << "[" + donorsJson(0, {2000}).mid(1).chopped(1) + ",5]" << 1
                                       << "Each row must be a JSON object.";
        // A row naming client B, posted with A's session, is refused as not found at index 0.
        QTest::newRow("another client's") << donorsJson(-1, {2000}) << 0 << "Not found.";
    }

    void refusedDonorBatchWritesNothing()
    {
        QFETCH(QString, donors);
        // The rows name the signed-in client, except where the case is another client.
        donors.replace(QStringLiteral("\"clientId\":0"), QStringLiteral("\"clientId\":%1").arg(_idA));
        donors.replace(QStringLiteral("\"clientId\":-1"), QStringLiteral("\"clientId\":%1").arg(_idB));
        const qint64 before = count("donors", _idA);
        const Reply r = importDonors(_tokenA, donors);
        // A refused batch gets 400 with a JSON body that names the row and gives the message.
        QCOMPARE(r.status, 400);
        QCOMPARE(r.contentType, QByteArray("application/json; charset=utf-8"));
        QTEST(int(object(r).value("index").toInt()), "index");
        QTEST(object(r).value("message").toString(), "message");
        // Equal counts show that the valid rows before the bad one were not written either.
        QCOMPARE(count("donors", _idA), before);
        // Client B has no donors of its own at this point, so any row written under B would show
        // here.
        QCOMPARE(count("donors", _idB), 0);
    }

    // Receipt numbers 1 to 5000 go to donors 1 to 3 in turn (i=1 goes to donor 2, i=2 to 3, i=3 to
    // 1), so every donor and number pair is distinct. The first import marks them issued. The
    // second, with markIssued false, must skip all of them and leave them issued.
    void receiptsAreAddedOnceAndSkippedAfter()
    {
        QJsonArray rows;
        for (int i = 1; i <= 5000; ++i) {
            rows.append(receipt(1 + i % 3, i));
        }
        Reply r = importReceipts(_tokenA, receiptsJson(rows), QStringLiteral("true"));
        QCOMPARE(r.status, 200);
        QCOMPARE(object(r), (QJsonObject{{"added", 5000}, {"skipped", 0}}));
        r = importReceipts(_tokenA, receiptsJson(rows));
        QCOMPARE(object(r), (QJsonObject{{"added", 0}, {"skipped", 5000}}));
        // The same receipt number of another donor is another receipt.
        r = importReceipts(_tokenA, receiptsJson({receipt(4, 1, QStringLiteral("0.1"))}));
        QCOMPARE(object(r), (QJsonObject{{"added", 1}, {"skipped", 0}}));
        QCOMPARE(count("receipts", _idA), 5001);
        const Reply list = _server->post(QStringLiteral("receipts/get_all_receipts_for_client.php"),
                                         {{QStringLiteral("clientIdHash"), _tokenA}});
        const QJsonArray all = QJsonDocument::fromJson(list.body).array();
        QCOMPARE(all.size(), 5001);
        const KVReceipt first = KVReceipt::fromJson(all.first().toObject());
        QCOMPARE(first.receiptAmount.cents(), 150050);
        QCOMPARE(first.receiptDescription, std::optional<QString>(QStringLiteral("Kerskollekte & \"meer\"")));
        // Receipts said to be receipted already are issued; the one imported without that is a draft.
        for (const QJsonValue& value : all) {
            const KVReceipt r = KVReceipt::fromJson(value.toObject());
            // The row with 10 cents is the only one imported without markIssued, so it alone must
            // be a draft.
            QCOMPARE(r.receiptStatus, std::optional<QString>(r.receiptAmount.cents() == 10 ? QStringLiteral("draft")
                                                                                           : QStringLiteral("issued")));
        }
    }

    // The index column is -1 for the markIssued case, whose refusal is plain text and not JSON.
    // Where the batch has a valid first row, the check shows that the row before the fault is not
    // written. Numbers 9001 and up lie outside 1 to 5000, so any write would change the count.
    void refusedReceiptBatchWritesNothing_data()
    {
        QTest::addColumn<QJsonArray>("rows");
        QTest::addColumn<QString>("markIssued");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown donor") << QJsonArray{receipt(1, 9001), receipt(9999, 9002)} << "false" << 400 << 1
                                       << "No donor has the number 9999.";
        QTest::newRow("zero amount") << QJsonArray{receipt(1, 9001), receipt(1, 9002, "0")} << "true" << 400 << 1
                                     << "Field receiptAmount must be a number above 0 and below 10^13.";
        QJsonObject badDate = receipt(1, 9003);
        // A day that the month does not have must be refused, not rolled over into the next month.
        badDate.insert("receiptDate", "2024-02-30 00:00:00");
        QTest::newRow("bad date") << QJsonArray{badDate} << "false" << 400 << 0
                                  << "Field receiptDate must be a date-time yyyy-MM-dd HH:mm:ss.";
        // Both rows are new to the database; the second repeats the first within the batch.
        QTest::newRow("a number twice") << QJsonArray{receipt(1, 9001), receipt(1, 9001)} << "false" << 400 << 1
                                        << "The donor has a receipt with this number already.";
        QJsonObject fraction = receipt(1, 9004);
        fraction.insert("receiptNumber", 1.5);
        QTest::newRow("number not whole")
            << QJsonArray{fraction} << "false" << 400 << 0 << "Field receiptNumber must be a whole number.";
        QJsonObject kindWithoutTexts = receipt(1, 9005);
        kindWithoutTexts.insert("donationKind", "inKind");
        QTest::newRow("in kind without what was given")
            << QJsonArray{receipt(1, 9001), kindWithoutTexts} << "false" << 400 << 1
            << "Field inKindDescription: a donation in kind needs a description of what was given.";
        QJsonObject kindAsNumber = receipt(1, 9006);
        kindAsNumber.insert("donationKind", 1);
        QTest::newRow("kind not text") << QJsonArray{kindAsNumber} << "false" << 400 << 0
                                       << "Field donationKind must be text or null.";
        // A bad markIssued value is refused before any row is looked at.
        QTest::newRow("markIssued neither true nor false") << QJsonArray{receipt(1, 9001)} << "yes" << 400 << -1 << "";
    }

    void refusedReceiptBatchWritesNothing()
    {
        QFETCH(QJsonArray, rows);
        QFETCH(QString, markIssued);
        QFETCH(int, index);
        const qint64 before = count("receipts", _idA);
        const Reply r = importReceipts(_tokenA, receiptsJson(rows), markIssued);
        QTEST(r.status, "status");
        // Rows with an index expect a JSON body; the -1 row expects the plain-text refusal.
        if (index >= 0) {
            QCOMPARE(object(r).value("index").toInt(), index);
            QTEST(object(r).value("message").toString(), "message");
        } else {
            QCOMPARE(r.body, QByteArray("Field markIssued must be true or false.\n"));
        }
        QCOMPARE(count("receipts", _idA), before);
    }

    // Donor 2 with receipt number 9100 is found in the full list by its number, so the test does
    // not depend on the list's order.
    void receiptsInKindKeepWhatWasGiven()
    {
        QJsonObject row = receipt(2, 9100);
        row.insert("donationKind", "inKind");
        row.insert("inKindDescription", "Two laptops");
        row.insert("valuationBasis", "Dealer's quote");
        QCOMPARE(object(importReceipts(_tokenA, receiptsJson({row}))), (QJsonObject{{"added", 1}, {"skipped", 0}}));
        const Reply list = _server->post(QStringLiteral("receipts/get_all_receipts_for_client.php"),
                                         {{QStringLiteral("clientIdHash"), _tokenA}});
        std::optional<KVReceipt> stored;
        for (const QJsonValue& value : QJsonDocument::fromJson(list.body).array()) {
            const KVReceipt r = KVReceipt::fromJson(value.toObject());
            if (r.receiptNumber == 9100)
                stored = r;
        }
        QVERIFY(stored);
        QVERIFY(stored->isInKind());
        QCOMPARE(stored->inKindDescription, std::optional<QString>(QStringLiteral("Two laptops")));
        QCOMPARE(stored->valuationBasis, std::optional<QString>(QStringLiteral("Dealer's quote")));
    }

    // Client B has no donors at all, so donor number 1, which client A has, is unknown to B's
    // session.
    void anotherClientsDonorsAreOutOfReach()
    {
        // Client B has no donor 1: A's donors are not B's.
        const Reply r = importReceipts(_tokenB, receiptsJson({receipt(1, 1)}));
        QCOMPARE(r.status, 400);
        QCOMPARE(object(r).value("message").toString(), QStringLiteral("No donor has the number 1."));
        QCOMPARE(count("receipts", _idB), 0);
    }

    // Numbers 5001 to 6001 make 1001 rows, one more than the batch limit. A token the service
    // never issued gives 401, and a receipts field that is an object and not an array gives a
    // plain-text 400.
    void batchesAreBoundedAndNeedASession()
    {
        QList<qint64> numbers;
        for (qint64 n = 1; n <= 1001; ++n) {
            numbers.append(5000 + n);
        }
        Reply r = importDonors(_tokenA, donorsJson(_idA, numbers));
        QCOMPARE(r.status, 400);
        QCOMPARE(r.body, QByteArray("Field donors holds more than 1000 rows; send them in batches.\n"));
        r = importDonors(QStringLiteral("nonsense"), donorsJson(_idA, {7000}));
        QCOMPARE(r.status, 401);
        r = importReceipts(_tokenA, QStringLiteral("{\"not\":\"an array\"}"));
        QCOMPARE(r.status, 400);
        QCOMPARE(r.body, QByteArray("Field receipts must be a JSON array.\n"));
        // Other form endpoints keep their small body limit.
        r = _server->post(
            QStringLiteral("donors/add_donor.php"),
            {{QStringLiteral("clientIdHash"), _tokenA}, {QStringLiteral("donorToAdd"), QString(70000, u'x')}});
        // A 70000-character field is refused by add_donor.php, even though the donor import above
        // took a thousand full donors.
        QCOMPARE(r.status, 413);
    }
};

// Builds main() without a GUI application; the .moc include is needed because the Q_OBJECT class
// is declared in this .cpp.
QTEST_GUILESS_MAIN(TestServerImport)
#include "test_server_import.moc"
