// Amounts are whole cents from the request to the database and back, on SQLite and PostgreSQL:
// refused where they enter when out of range, summed exactly, and converted from databases
// that stored them as binary fractions.
#include "old_schema.h"
#include "server_fixture.h"

#include "kv_client.h"
#include "kv_donor.h"
#include "kv_receipt.h"
#include "money.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

using namespace servertest;

namespace {

// Reads the column names of the receipts table through a direct connection named "check", without
// going through the server. The handle lives in its own block so that no QSqlDatabase copy is left
// when the name is removed, because Qt warns when a connection is removed while it is still in
// use.
QStringList receiptColumns(const QString& url)
{
    QStringList columns;
    {
        QSqlDatabase db = openDirect(url, QStringLiteral("check"));
        const QSqlRecord record = db.record(QStringLiteral("receipts"));
        for (int i = 0; i < record.count(); ++i) {
            columns << record.fieldName(i);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return columns;
}

// Builds the receipt JSON as raw text so that amountText goes in verbatim. This lets tests send
// forms a typed serializer would never produce, such as 1e400, a quoted "12", null or true. Every
// receipt gets number 7 and the date 2025-03-01 10:00:00. Callers that need another date replace
// that text, and a second receipt for the same donor collides on the shared number.
QByteArray receiptJson(qint64 donorId, const QByteArray& amountText)
{
    return "{\"receiptId\":null,\"receiptIdHash\":null,\"donorId\":" + QByteArray::number(donorId) +
           ",\"receiptNumber\":7,\"receiptDate\":\"2025-03-01 10:00:00\",\"receiptAmount\":" + amountText +
           ",\"receiptDescription\":\"x\"}";
}

// Adds a company donor for the signed-in client and returns the donorId from the reply. It returns
// -1 when the status is not 200, which is why callers check that the id is greater than 0.
qint64 addDonor(Server& server, const QString& token, qint64 clientId, qint64 number)
{
    KVDonor d;
    d.clientId = clientId;
    d.donorNumber = number;
    d.donorCategory = DonorCategory::company;
    d.donorTradingName = QStringLiteral("Firma %1").arg(number);
    d.donorLanguage = QStringLiteral("english");
    // The donor travels as a form field holding its JSON, with the token sent as clientIdHash.
    const Reply r = server.post(
        QStringLiteral("donors/add_donor.php"),
        {{QStringLiteral("clientIdHash"), token}, {QStringLiteral("donorToAdd"), QString::fromUtf8(d.toJson())}});
    return r.status == 200 ? QJsonDocument::fromJson(r.body).object().value(QLatin1String("donorId")).toInteger() : -1;
}

} // namespace

class TestServerMoney : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Version 1 amounts were stored as doubles. Each must land on the nearest cent of its decimal
    // text, and the server must send the amounts back and sum them exactly.
    void migrationConvertsAmountsToCents()
    {
        QTemporaryDir dir;
        const QString url = freshDatabaseUrl(dir);
        // 1.005 and 2.675 are just below the half cent as doubles; their decimal text is not.
        QVERIFY(createVersion1Database(url, {10.7, 0.1, 0.2, 1.005, 2.675, 0.125, 1234567.891}));
        // Running setPassword on the old database is what migrates it: afterwards the receipts
        // table has amount_cents and no amount column.
        const CliResult migrated = setPassword(url, QStringLiteral("old@example.org"), QStringLiteral("migrated"));
        QVERIFY2(migrated.exitCode == 0, migrated.err.constData());
        QVERIFY(!receiptColumns(url).contains(QStringLiteral("amount")));
        QVERIFY(receiptColumns(url).contains(QStringLiteral("amount_cents")));

        Server server(url);
        QVERIFY(server.start());
        const auto [token, clientId] = server.signIn(QStringLiteral("old@example.org"), QStringLiteral("migrated"));
        QVERIFY(!token.isEmpty());
        const Reply list = server.post(QStringLiteral("receipts/get_all_receipts_for_client.php"),
                                       {{QStringLiteral("clientIdHash"), token}});
        QCOMPARE(list.status, 200);
        QList<qint64> cents;
        // Each receipt is decoded through KVReceipt, so the comparison is on cents and not on how
        // the number was written.
        for (const QJsonValue v : QJsonDocument::fromJson(list.body).array()) {
            cents << KVReceipt::fromJson(v.toObject()).receiptAmount.cents();
        }
        // The order follows the inputs. Rounding is half up on the decimal text, so 1.005 gives
        // 101 and 2.675 gives 268, where rounding the doubles themselves would give 100 and 267.
        // Likewise 0.125 gives 13 and 1234567.891 gives 123456789.
        QCOMPARE(cents, (QList<qint64>{1070, 10, 20, 101, 268, 13, 123456789}));
        // The wire form is the shortest decimal of the cents, for example 10.7 rather than 10.70.
        // The trailing comma pins the match to exactly these digits.
        QVERIFY(list.body.contains("\"receiptAmount\":10.7,"));
        QVERIFY(list.body.contains("\"receiptAmount\":1234567.89,"));

        const Reply stats =
            server.post(QStringLiteral("statistics/get_data.php"), {{QStringLiteral("clientIdHash"), token}});
        QCOMPARE(stats.status, 200);
        // The total is the exact sum of the listed cents: 1070 + 10 + 20 + 101 + 268 + 13 +
        // 123456789 = 123458271 cents, sent as 1234582.71.
        QVERIFY2(stats.body.contains("\"donationsTotalAmountPast12Months\":1234582.71,"), stats.body.constData());
    }

    // An organisation stored before the IT3(d) settings existed reads them as absent, and can set them.
    void migrationGivesOldClientsEmptyReturnSettings()
    {
        QTemporaryDir dir;
        const QString url = freshDatabaseUrl(dir);
        QVERIFY(createVersion1Database(url, {1.0}));
        const CliResult migrated = setPassword(url, QStringLiteral("old@example.org"), QStringLiteral("migrated"));
        QVERIFY2(migrated.exitCode == 0, migrated.err.constData());
        Server server(url);
        QVERIFY(server.start());
        const auto [token, clientId] = server.signIn(QStringLiteral("old@example.org"), QStringLiteral("migrated"));
        QVERIFY(!token.isEmpty());
        // refresh_client_data.php returns the whole client record. Each SARS contact field must
        // decode as absent and must be written in the body as JSON null.
        const Reply reply = server.post(
            QStringLiteral("clients/refresh_client_data.php"),
            {{QStringLiteral("clientIdHash"), token}, {QStringLiteral("clientId"), QString::number(clientId)}});
        QCOMPARE(reply.status, 200);
        const KVClient c = KVClient::fromJson(QJsonDocument::fromJson(reply.body).object());
        QCOMPARE(c.sarsContactName, std::nullopt);
        QCOMPARE(c.sarsContactTelephone, std::nullopt);
        QCOMPARE(c.sarsContactEmail, std::nullopt);
        QCOMPARE(c.sarsSourceId, std::nullopt);
        QVERIFY(reply.body.contains("\"sarsContactName\":null"));
    }

    // 1e300 as cents is far beyond what a qint64 holds (about 9.2e18). The migration must
    // therefore stop with exit code 1 and leave the database exactly as it was.
    void migrationRefusesAmountsItCannotConvertAndChangesNothing()
    {
        QTemporaryDir dir;
        const QString url = freshDatabaseUrl(dir);
        QVERIFY(createVersion1Database(url, {12.5, 1e300}));
        const CliResult refused = setPassword(url, QStringLiteral("old@example.org"), QStringLiteral("migrated"));
        QCOMPARE(refused.exitCode, 1);
        // The error names the offending receipt by id; the second inserted amount is id 2.
        QVERIFY2(refused.err.contains("ids 2"), refused.err.constData());
        QVERIFY(receiptColumns(url).contains(QStringLiteral("amount")));
        QVERIFY(!receiptColumns(url).contains(QStringLiteral("amount_cents")));
        {
            QSqlDatabase db = openDirect(url, QStringLiteral("check"));
            QSqlQuery q(db);
            // Nothing is applied in part: the schema stays at version 1, and the password the same
            // command would have set is not written either.
            QVERIFY(q.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toInt(), 1);
            QVERIFY(q.exec(QStringLiteral("SELECT password_hash FROM clients")));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("not-a-hash"));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
    }

    // Amounts no receipt may hold are kept (they are an office's records) but named: in the
    // migration's warnings and by `dms-server check`; lists carry them, totals skip them.
    void migrationKeepsAmountsOfZeroOrBelowAndNamesThem()
    {
        QTemporaryDir dir;
        const QString url = freshDatabaseUrl(dir);
        // The amounts 0.0, -0.0, 1e-300, 0.004 and -5.5 are ids 2 to 6, and each must draw a
        // warning. The 12.5 of id 1 must not draw one.
        QVERIFY(createVersion1Database(url, {12.5, 0.0, -0.0, 1e-300, 0.004, -5.5}));
        const CliResult migrated = setPassword(url, QStringLiteral("old@example.org"), QStringLiteral("migrated"));
        QVERIFY2(migrated.exitCode == 0, migrated.err.constData());
        for (int id = 2; id <= 6; ++id) {
            QVERIFY2(migrated.err.contains("warning: receipt id " + QByteArray::number(id) + ":"),
                     migrated.err.constData());
        }
        QVERIFY(!migrated.err.contains("receipt id 1:"));
        // check exits 1 while any receipt needs attention and prints one line per receipt id. The
        // lambda is reused once the amounts are corrected.
        const auto check = [&url] {
            return runCli({QStringLiteral("check"), QStringLiteral("--db"), url, QStringLiteral("--password-cost"),
                           QStringLiteral("test")});
        };
        const CliResult listed = check();
        QCOMPARE(listed.exitCode, 1);
        for (int id = 2; id <= 6; ++id) {
            QVERIFY2(listed.out.contains("receipt id " + QByteArray::number(id) + " ("), listed.out.constData());
        }
        // The listing shows the stored amount in decimal, so -550 cents appears as -5.5.
        QVERIFY(listed.out.contains("amount -5.5;"));

        Server server(url);
        QVERIFY(server.start());
        const auto [token, clientId] = server.signIn(QStringLiteral("old@example.org"), QStringLiteral("migrated"));
        QVERIFY(!token.isEmpty());
        const Reply list = server.post(QStringLiteral("receipts/get_all_receipts_for_client.php"),
                                       {{QStringLiteral("clientIdHash"), token}});
        QList<qint64> cents;
        for (const QJsonValue v : QJsonDocument::fromJson(list.body).array()) {
            cents << KVReceipt::fromJson(v.toObject()).receiptAmount.cents();
        }
        // Both 1e-300 and 0.004 round to 0 cents. That leaves four receipts holding 0 and one
        // holding -550, all still listed.
        QCOMPARE(cents, (QList<qint64>{1250, 0, 0, 0, 0, -550}));
        const Reply stats =
            server.post(QStringLiteral("statistics/get_data.php"), {{QStringLiteral("clientIdHash"), token}});
        // Only the 1250 cents count toward the totals. With one donor, the per-donor figure equals
        // the total.
        QVERIFY2(stats.body.contains("\"donationsTotalAmountPast12Months\":12.5,\"donationsPerDonor\":12.5,"),
                 stats.body.constData());

        // Such a receipt can be given a positive amount, never 0 again.
        const auto update = [&](int receiptId, const QString& amount) {
            return server.post(QStringLiteral("receipts/update_receipt.php"),
                               {{QStringLiteral("clientIdHash"), token},
                                {QStringLiteral("receiptId"), QString::number(receiptId)},
                                {QStringLiteral("donorId"), QStringLiteral("1")},
                                {QStringLiteral("receiptNumber"), QString::number(receiptId)},
                                {QStringLiteral("receiptDate"), QStringLiteral("2025-03-01 10:00:00")},
                                {QStringLiteral("receiptAmount"), amount},
                                {QStringLiteral("receiptDescription"), QString()}});
        };
        // An update may not set a zero amount. 0 is refused with 400 even on a receipt that
        // already holds 0 cents.
        QCOMPARE(update(2, QStringLiteral("0")).status, 400);
        for (int id = 2; id <= 6; ++id) {
            QCOMPARE(update(id, QStringLiteral("3.00")).body, QByteArray("SUCCESS"));
        }
        // Once every flagged amount is 3.00, check finds nothing to report and exits 0.
        const CliResult clean = check();
        QCOMPARE(clean.exitCode, 0);
        QVERIFY(clean.out.contains("No receipt needs attention."));
    }

    // Receipts stored before the register may have gone out: they count as issued, are cancelled
    // rather than deleted, and their documents are copies.
    void receiptsStoredBeforeTheRegisterCountAsIssued()
    {
        QTemporaryDir dir;
        const QString url = freshDatabaseUrl(dir);
        QVERIFY(createVersion1Database(url, {10, 20}));
        const CliResult migrated = setPassword(url, QStringLiteral("old@example.org"), QStringLiteral("migrated"));
        QVERIFY2(migrated.exitCode == 0, migrated.err.constData());
        // The migration adds a receipt_status column, and receipts that predate it come back as
        // issued.
        QVERIFY(receiptColumns(url).contains(QStringLiteral("receipt_status")));
        Server server(url);
        QVERIFY(server.start());
        const auto [token, clientId] = server.signIn(QStringLiteral("old@example.org"), QStringLiteral("migrated"));
        const Reply list = server.post(QStringLiteral("receipts/get_all_receipts_for_client.php"),
                                       {{QStringLiteral("clientIdHash"), token}});
        const QJsonArray receipts = QJsonDocument::fromJson(list.body).array();
        QCOMPARE(receipts.size(), 2);
        for (const QJsonValue v : receipts) {
            QCOMPARE(v.toObject().value(QLatin1String("receiptStatus")).toString(), QStringLiteral("issued"));
            QVERIFY(KVReceipt::fromJson(v.toObject()).isIssued());
        }
        // An issued receipt cannot be deleted, so the request answers 409. Cancelling it with a
        // reason is the allowed path.
        QCOMPARE(
            server
                .post(QStringLiteral("receipts/delete_receipt.php"),
                      {{QStringLiteral("clientIdHash"), token}, {QStringLiteral("receiptId"), QStringLiteral("1")}})
                .status,
            409);
        QCOMPARE(server
                     .post(QStringLiteral("receipts/cancel_receipt.php"),
                           {{QStringLiteral("clientIdHash"), token},
                            {QStringLiteral("receiptId"), QStringLiteral("1")},
                            {QStringLiteral("reason"), QStringLiteral("Entered twice")}})
                     .body,
                 QByteArray("SUCCESS"));
        // The server must stop with exit code 0 before the CLI opens the same database. The audit
        // chain must then verify with exactly one entry after the refused delete and the
        // cancellation.
        QCOMPARE(server.stop(), 0);
        const CliResult verified = runCli({QStringLiteral("audit"), QStringLiteral("verify"), QStringLiteral("--db"),
                                           url, QStringLiteral("--password-cost"), QStringLiteral("test")});
        QCOMPARE(verified.exitCode, 0);
        QVERIFY2(verified.out.contains("1 entries checked"), verified.out.constData());
    }

    // Numbers a donor had twice before they had to be unique: named, renumbered, then indexed.
    void sharedReceiptNumbersAreNamedUntilRenumbered()
    {
        QTemporaryDir dir;
        const QString url = freshDatabaseUrl(dir);
        QVERIFY(createVersion1Database(url, {10, 20, 30}));
        {
            QSqlDatabase db = openDirect(url, QStringLiteral("old"));
            // Outside the server, every old receipt is given number 7. The migration therefore
            // meets one number used three times for the same client and donor.
            QVERIFY(exec(db, QStringLiteral("UPDATE receipts SET receipt_number = 7")));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("old"));
        const CliResult migrated = setPassword(url, QStringLiteral("old@example.org"), QStringLiteral("migrated"));
        // The migration only warns and does not renumber; its count is of numbers, not of
        // receipts.
        QVERIFY2(migrated.err.contains("warning: 1 receipt numbers are used more than once"), migrated.err.constData());
        const auto check = [&url] {
            return runCli({QStringLiteral("check"), QStringLiteral("--db"), url, QStringLiteral("--password-cost"),
                           QStringLiteral("test")});
        };
        const CliResult listed = check();
        QCOMPARE(listed.exitCode, 1);
        // check names every receipt id sharing the number and exits 1 until all but one are
        // renumbered.
        QVERIFY2(listed.out.contains("receipt number 7 of client 1, donor 1 is used by receipts id 1, 2, 3; "
                                     "renumber all but one"),
                 listed.out.constData());

        Server server(url);
        QVERIFY(server.start());
        const auto [token, clientId] = server.signIn(QStringLiteral("old@example.org"), QStringLiteral("migrated"));
        // While the duplicates remain, adding another receipt numbered 7 for donor 1 is refused
        // with 409.
        QCOMPARE(server
                     .post(QStringLiteral("receipts/add_receipt.php"),
                           {{QStringLiteral("clientIdHash"), token},
                            {QStringLiteral("receiptToAdd"), QString::fromLatin1(receiptJson(1, "5"))}})
                     .status,
                 409);
        // Receipts 2 and 3 become 102 and 103, leaving receipt 1 alone on number 7.
        for (int id = 2; id <= 3; ++id) {
            QCOMPARE(server
                         .post(QStringLiteral("receipts/update_receipt.php"),
                               {{QStringLiteral("clientIdHash"), token},
                                {QStringLiteral("receiptId"), QString::number(id)},
                                {QStringLiteral("donorId"), QStringLiteral("1")},
                                {QStringLiteral("receiptNumber"), QString::number(100 + id)},
                                {QStringLiteral("receiptDate"), QStringLiteral("2025-03-01 10:00:00")},
                                {QStringLiteral("receiptAmount"), QStringLiteral("1")},
                                {QStringLiteral("receiptDescription"), QString()}})
                         .body,
                     QByteArray("SUCCESS"));
        }
        QCOMPARE(server.stop(), 0);
        QCOMPARE(check().exitCode, 0); // its start-up created the index
        {
            QSqlDatabase db = openDirect(url, QStringLiteral("old"));
            QSqlQuery q(db);
            // With the index in place, the database itself refuses a second number 7 for client 1
            // and donor 1, even on a direct insert.
            QVERIFY(!q.exec(QStringLiteral("INSERT INTO receipts (client_id, id_hash, donor_id, receipt_number, "
                                           "receipt_date, amount_cents) VALUES (1, 'dup', 1, 7, '2025-01-01 00:00:00', "
                                           "1)")));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("old"));
    }

    // 9,500 receipts near the largest amount pass 2^63 cents within twelve months.
    void statisticsSumBeyondSixtyFourBits()
    {
        QTemporaryDir dir;
        // A fresh database with one client and one donor, so every figure covers only the rows
        // inserted below.
        Server server(freshDatabaseUrl(dir));
        QVERIFY(server.start());
        QVERIFY(server.addClient(QStringLiteral("big@example.org"), QStringLiteral("secret-big")));
        const auto [token, clientId] = server.signIn(QStringLiteral("big@example.org"), QStringLiteral("secret-big"));
        const qint64 donorId = addDonor(server, token, clientId, 1);
        QVERIFY(donorId > 0);
        // The first day of the current month at 09:00 is never after today, so every inserted
        // receipt falls within the past twelve months.
        const QString date = QDate::currentDate().toString(QStringLiteral("yyyy-MM-01 09:00:00"));
        {
            QSqlDatabase db = openDirect(server.dbUrl(), QStringLiteral("big"));
            QVERIFY(db.transaction());
            QSqlQuery q(db);
            q.prepare(
                QStringLiteral("INSERT INTO receipts (client_id, id_hash, donor_id, receipt_number, receipt_date, "
                               "amount_cents) VALUES (?, ?, ?, ?, ?, ?)"));
            // Each row gets its own id_hash and receipt number, so no two rows share a number for
            // the same client and donor.
            for (int i = 1; i <= 9500; ++i) {
                q.bindValue(0, clientId);
                q.bindValue(1, QStringLiteral("big%1").arg(i));
                q.bindValue(2, donorId);
                q.bindValue(3, i);
                q.bindValue(4, date);
                // kMaxAmountCents - 1 is 999,999,999,999,999 cents, the largest amount of
                // 9,999,999,999,999.99. Nine thousand five hundred of them make
                // 9,499,999,999,999,990,500 cents. That is above 2^63 - 1 =
                // 9,223,372,036,854,775,807, so a qint64 running sum would overflow.
                q.bindValue(5, Money::kMaxAmountCents - 1);
                QVERIFY(q.exec());
            }
            // This update runs in the same transaction as the inserts, so both take effect
            // together at commit.
            QVERIFY(exec(db, QStringLiteral("UPDATE clients SET data_version = data_version + 1")));
            QVERIFY(db.commit());
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("big"));
        const Reply stats =
            server.post(QStringLiteral("statistics/get_data.php"), {{QStringLiteral("clientIdHash"), token}});
        // Every figure must carry the whole sum. With one donor, the per-donor figure equals the
        // total.
        QCOMPARE(stats.status, 200);
        // 9,500 x 9,999,999,999,999.99 exactly.
        QVERIFY2(stats.body.contains("\"donationsTotalAmountPast12Months\":94999999999999905.0,"
                                     "\"donationsPerDonor\":94999999999999905.0,"),
                 stats.body.constData());
        QVERIFY2(stats.body.contains("\"donationTotal\":94999999999999905.0}"), stats.body.constData());
    }

    void amountsAreRefusedWhereTheyEnter_data()
    {
        // Every row must be refused. The rows cover zero, sub-cent values that round to 0 cents,
        // and negatives. They also cover 1e13 and 10000000000000, which are 10,000,000,000,000.00,
        // one cent above the largest amount. Finally there is 1e400, beyond a double, and JSON
        // that is not a number.
        QTest::addColumn<QByteArray>("amount");
        // The first three once made every later list carry raw server memory.
        for (const char* text : {"1e-300", "5e-324", "-1e-100", "0", "0.004", "-5", "1e13", "10000000000000", "1e400",
                                 "\"12\"", "null", "true"}) {
            // The row name is the amount text itself.
            QTest::newRow(text) << QByteArray(text);
        }
    }

    // Each row's amount must be refused on both ways in, add and update, and must leave the stored
    // receipts intact and readable.
    void amountsAreRefusedWhereTheyEnter()
    {
        QFETCH(QByteArray, amount);
        QTemporaryDir dir;
        Server server(freshDatabaseUrl(dir));
        QVERIFY(server.start());
        QVERIFY(server.addClient(QStringLiteral("m@example.org"), QStringLiteral("secret-m")));
        const auto [token, clientId] = server.signIn(QStringLiteral("m@example.org"), QStringLiteral("secret-m"));
        const qint64 donorId = addDonor(server, token, clientId, 1);
        QVERIFY(donorId > 0);
        // 0.005 is half a cent and rounds up to 1 cent. This good receipt is the one the update
        // tries to change and the one the list must still hold.
        const Reply good =
            server.post(QStringLiteral("receipts/add_receipt.php"),
                        {{QStringLiteral("clientIdHash"), token},
                         {QStringLiteral("receiptToAdd"), QString::fromLatin1(receiptJson(donorId, "0.005"))}});
        QCOMPARE(good.status, 200);
        const QString receiptId =
            QString::number(QJsonDocument::fromJson(good.body).object().value(QLatin1String("receiptId")).toInteger());

        const Reply add =
            server.post(QStringLiteral("receipts/add_receipt.php"),
                        {{QStringLiteral("clientIdHash"), token},
                         {QStringLiteral("receiptToAdd"), QString::fromLatin1(receiptJson(donorId, amount))}});
        QCOMPARE(add.status, 400);
        // The update keeps the receipt's own number, date and donor, so the amount is the only
        // field that differs from a valid request.
        const Reply update = server.post(QStringLiteral("receipts/update_receipt.php"),
                                         {{QStringLiteral("clientIdHash"), token},
                                          {QStringLiteral("receiptId"), receiptId},
                                          {QStringLiteral("donorId"), QString::number(donorId)},
                                          {QStringLiteral("receiptNumber"), QStringLiteral("7")},
                                          {QStringLiteral("receiptDate"), QStringLiteral("2025-03-01 10:00:00")},
                                          {QStringLiteral("receiptAmount"), QString::fromLatin1(amount)},
                                          {QStringLiteral("receiptDescription"), QStringLiteral("x")}});
        QCOMPARE(update.status, 400);

        // The list still holds the one good receipt, and decodes.
        const Reply list = server.post(QStringLiteral("receipts/get_all_receipts_for_client.php"),
                                       {{QStringLiteral("clientIdHash"), token}});
        QCOMPARE(list.status, 200);
        // The parse error is checked so that a list body that fails to parse is reported as such,
        // not as a wrong receipt count.
        QJsonParseError error{};
        const QJsonArray receipts = QJsonDocument::fromJson(list.body, &error).array();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(receipts.size(), 1);
        // The stored amount is still the 1 cent from 0.005, untouched by the refused update.
        QCOMPARE(KVReceipt::fromJson(receipts[0].toObject()).receiptAmount.cents(), qint64(1));
    }

    void statisticsAreExactCentsAndNeverNull()
    {
        QTemporaryDir dir;
        Server server(freshDatabaseUrl(dir));
        QVERIFY(server.start());
        QVERIFY(server.addClient(QStringLiteral("s@example.org"), QStringLiteral("secret-s")));
        const auto [token, clientId] = server.signIn(QStringLiteral("s@example.org"), QStringLiteral("secret-s"));
        // With no receipts, the figures are sent as 0.0, never as null.
        const Reply empty =
            server.post(QStringLiteral("statistics/get_data.php"), {{QStringLiteral("clientIdHash"), token}});
        QCOMPARE(empty.status, 200);
        QVERIFY2(empty.body.contains("\"donationsTotalAmountPast12Months\":0.0,\"donationsPerDonor\":0.0,"),
                 empty.body.constData());

        const QString date = QDate::currentDate().toString(QStringLiteral("yyyy-MM-01 09:00:00"));
        // Three donors, so the per-donor figure is the total divided by three.
        const qint64 donorIds[3] = {addDonor(server, token, clientId, 1), addDonor(server, token, clientId, 2),
                                    addDonor(server, token, clientId, 3)};
        QVERIFY(donorIds[2] > 0);
        // 10.7 + 0.1 + 0.2 is 11.00 exactly; split over three donors 3.666... is 3.67 each.
        const QPair<int, const char*> receipts[] = {{0, "10.7"}, {1, "0.1"}, {2, "0.2"}};
        for (const auto& [donor, amount] : receipts) {
            QByteArray json = receiptJson(donorIds[donor], amount);
            // Moves each receipt to this month's first day so it counts within the past twelve
            // months.
            json.replace("2025-03-01 10:00:00", date.toLatin1());
            const Reply r = server.post(
                QStringLiteral("receipts/add_receipt.php"),
                {{QStringLiteral("clientIdHash"), token}, {QStringLiteral("receiptToAdd"), QString::fromLatin1(json)}});
            QCOMPARE(r.status, 200);
        }
        const Reply stats =
            server.post(QStringLiteral("statistics/get_data.php"), {{QStringLiteral("clientIdHash"), token}});
        QCOMPARE(stats.status, 200);
        // The per-donor figure is 1100 cents / 3 = 366.67 cents, rounded to 367. Whole totals keep
        // one decimal, as in 11.0.
        QVERIFY2(stats.body.contains("\"donationsTotalAmountPast12Months\":11.0,\"donationsPerDonor\":3.67,"),
                 stats.body.constData());
        QVERIFY2(stats.body.contains("\"donationTotal\":11.0}"), stats.body.constData());
    }
};

QTEST_GUILESS_MAIN(TestServerMoney)
#include "test_server_money.moc"
