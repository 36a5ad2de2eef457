// Acknowledged writes survive a kill -9, and the SQLite file stays intact.
#include "server_fixture.h"

#include "kv_donor.h"
#include "kv_receipt.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

using namespace servertest;

// Test class with a single slot that runs against the fixture's Server, backed by a SQLite file
// inside a temporary directory.
class TestServerDurability : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Stores 40 donors with one receipt each and collects every id the server returns. It then
    // kills the process abruptly, checks the raw file with SQLite's own integrity check, restarts
    // on the same database and requires the server to list exactly the collected ids.
    void acknowledgedWritesSurviveKill9()
    {
        QTemporaryDir dir;
        // The same file path is opened directly further down, so the name given here and there
        // must match.
        const QString url = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("dms.sqlite3"));
        Server server(url);
        QVERIFY(server.start());
        QVERIFY(server.addClient(QStringLiteral("k@example.org"), QStringLiteral("kill-nine")));
        // Both the session token and the client id come from signing in; an empty token means
        // sign-in failed, and the test stops there.
        const auto [token, id] = server.signIn(QStringLiteral("k@example.org"), QStringLiteral("kill-nine"));
        QVERIFY(!token.isEmpty());
        const int count = 40;
        QSet<qint64> donors, receipts;
        for (int i = 1; i <= count; ++i) {
            KVDonor d;
            d.clientId = id;
            d.donorNumber = i;
            d.donorCategory = DonorCategory::company;
            d.donorTradingName = QStringLiteral("Firma %1 (Edms) Bpk").arg(i);
            d.donorLanguage = QStringLiteral("english");
            const Reply r = server.post(QStringLiteral("donors/add_donor.php"),
                                        {{QStringLiteral("clientIdHash"), token},
                                         {QStringLiteral("donorToAdd"), QString::fromUtf8(d.toJson())}});
            QCOMPARE(r.status, 200);
            // The reply body must carry the new donorId, because the optional is dereferenced
            // without a check.
            const qint64 donorId = *KVDonor::fromJson(QJsonDocument::fromJson(r.body).object()).donorId;
            donors << donorId;
            KVReceipt rc;
            rc.donorId = donorId;
            rc.receiptNumber = i;
            rc.receiptDate = QDateTime(QDate(2025, 3, 1), QTime(0, 0));
            // The amount grows with the loop index: i = 3 gives 3 × 1050 = 3150 cents.
            rc.receiptAmount = Money::fromCents(i * 1050);
            const Reply rr = server.post(QStringLiteral("receipts/add_receipt.php"),
                                         {{QStringLiteral("clientIdHash"), token},
                                          {QStringLiteral("receiptToAdd"), QString::fromUtf8(rc.toJson())}});
            QCOMPARE(rr.status, 200);
            receipts << *KVReceipt::fromJson(QJsonDocument::fromJson(rr.body).object()).receiptId;
        }
        // Nothing is shut down in an orderly way, so a write that was acknowledged but not yet on
        // disk would be missing after the restart.
        server.kill9(); // right after the last acknowledgement

        {
            // A separately named connection keeps this check apart from any default connection. It
            // lives inside a block so the QSqlDatabase and QSqlQuery objects are gone before
            // removeDatabase runs.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
            db.setDatabaseName(dir.filePath(QStringLiteral("dms.sqlite3")));
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("PRAGMA integrity_check")));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
            // Releases the statement so the connection can close cleanly.
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("check"));

        // Restarts on the same database URL that was killed above.
        QVERIFY(server.start());
        const QJsonArray donorList =
            QJsonDocument::fromJson(server
                                        .post(QStringLiteral("donors/get_all_donors_for_client_redacted.php"),
                                              {{QStringLiteral("clientIdHash"), token}})
                                        .body)
                .array();
        const QJsonArray receiptList =
            QJsonDocument::fromJson(server
                                        .post(QStringLiteral("receipts/get_all_receipts_for_client.php"),
                                              {{QStringLiteral("clientIdHash"), token}})
                                        .body)
                .array();
        QSet<qint64> donorsAfter, receiptsAfter;
        // A missing donorId would read as 0 and then fail the set comparison below.
        for (const auto v : donorList)
            donorsAfter << v.toObject().value(QLatin1String("donorId")).toInteger();
        for (const auto v : receiptList)
            receiptsAfter << v.toObject().value(QLatin1String("receiptId")).toInteger();
        // Comparing sets ignores order but catches both lost ids and unexpected extra ones.
        QCOMPARE(donorsAfter, donors);
        QCOMPARE(receiptsAfter, receipts);
    }
};

QTEST_GUILESS_MAIN(TestServerDurability)
#include "test_server_durability.moc"
