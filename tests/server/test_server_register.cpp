// The receipt register against the real binary and database: issued receipts are cancelled, not
// erased; cancelled ones count in no total; every change is logged in a chain per client that
// `dms-server audit verify` checks.
#include "donor_fixture.h"
#include "server_fixture.h"

#include "kv_donor.h"
#include "kv_receipt.h"
#include "nv_helper.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTest>

using namespace servertest;

namespace {

// Parses a reply body as a JSON array. A body that is not an array, such as an error text, gives
// an empty array, because QJsonDocument::fromJson yields a null document and array() on it is
// empty.
QJsonArray array(const Reply& r)
{
    return QJsonDocument::fromJson(r.body).array();
}

// One signed-in client of a running service, with the requests the register needs.
struct Office {
    // Held by reference, so an Office must not outlive its Server. In TestServerRegister, _a and
    // _b are declared after _server, so they are destroyed first.
    Server& server;
    // Sent as the clientIdHash field of every request made through post().
    QString token;
    // Passed to test_support::fullDonor so that each donor is built for this client.
    qint64 clientId = 0;

    // Takes the fields by value, so prepending the token never changes the caller's list. The
    // token always goes first.
    Reply post(const QString& path, Fields fields)
    {
        fields.prepend({QStringLiteral("clientIdHash"), token});
        return server.post(path, fields);
    }
    // Returns the new donor's id. It returns -1 when the status is not 200, and logs the status
    // and body. It also returns -1 when the reply carries no donorId, so callers check for a value
    // greater than 0.
    qint64 addDonor(qint64 number)
    {
        const Reply r = post(
            QStringLiteral("donors/add_donor.php"),
            {{QStringLiteral("donorToAdd"), QString::fromUtf8(test_support::fullDonor(clientId, number).toJson())}});
        if (r.status != 200) {
            qWarning() << "add_donor.php:" << r.status << r.body;
            return -1;
        }
        return KVDonor::fromJson(QJsonDocument::fromJson(r.body).object()).donorId.value_or(-1);
    }
    // Sends a whole KVReceipt as JSON, dated today at 10:00. The amount must be decimal text that
    // Money::fromDecimalText accepts, because its result is dereferenced. Without replaces,
    // replacesReceiptId stays empty.
    Reply addReceipt(qint64 donorId, qint64 number, const QString& amount, std::optional<qint64> replaces = {})
    {
        KVReceipt r;
        r.donorId = donorId;
        r.receiptNumber = number;
        r.receiptDate = QDateTime(QDate::currentDate(), QTime(10, 0));
        r.receiptAmount = *Money::fromDecimalText(amount.toLatin1());
        r.replacesReceiptId = replaces;
        return post(QStringLiteral("receipts/add_receipt.php"),
                    {{QStringLiteral("receiptToAdd"), QString::fromUtf8(r.toJson())}});
    }
    // Takes the reply of addReceipt. It returns -1 on any status other than 200 or when the id is
    // absent, so a failed add shows as a value that is not greater than 0.
    qint64 receiptId(const Reply& added)
    {
        return added.status == 200
                   ? KVReceipt::fromJson(QJsonDocument::fromJson(added.body).object()).receiptId.value_or(-1)
                   : -1;
    }
    // ids is the receiptIds text exactly as sent. The refused rows below show it as a
    // comma-separated list of numbers. The document defaults to "receipt-en".
    Reply issue(const QString& ids, const QString& document = QStringLiteral("receipt-en"))
    {
        return post(QStringLiteral("receipts/record_issue.php"),
                    {{QStringLiteral("receiptIds"), ids}, {QStringLiteral("document"), document}});
    }
    Reply cancel(qint64 receiptId, const QString& reason)
    {
        return post(QStringLiteral("receipts/cancel_receipt.php"),
                    {{QStringLiteral("receiptId"), QString::number(receiptId)}, {QStringLiteral("reason"), reason}});
    }
    // Unlike addReceipt, this sends each field as its own form value, not as JSON. The date is
    // today at 11:00 and the description is always "Corrected", so only number, donor and amount
    // vary per call.
    Reply update(qint64 receiptId, qint64 donorId, qint64 number, const QString& amount)
    {
        return post(QStringLiteral("receipts/update_receipt.php"),
                    {{QStringLiteral("receiptId"), QString::number(receiptId)},
                     {QStringLiteral("donorId"), QString::number(donorId)},
                     {QStringLiteral("receiptNumber"), QString::number(number)},
                     {QStringLiteral("receiptDate"),
                      QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 11:00:00")},
                     {QStringLiteral("receiptAmount"), amount},
                     {QStringLiteral("receiptDescription"), QStringLiteral("Corrected")}});
    }
    Reply remove(qint64 receiptId)
    {
        return post(QStringLiteral("receipts/delete_receipt.php"),
                    {{QStringLiteral("receiptId"), QString::number(receiptId)}});
    }
    // Searches the donor's receipt list for the id. It returns an empty object when the id is not
    // there, which is how a deletion is checked.
    QJsonObject receipt(qint64 donorId, qint64 receiptId)
    {
        const QJsonArray list = array(post(QStringLiteral("receipts/get_all_receipts_for_donor.php"),
                                           {{QStringLiteral("donorId"), QString::number(donorId)}}));
        for (const QJsonValue v : list) {
            if (v.toObject().value(QLatin1String("receiptId")).toInteger() == receiptId)
                return v.toObject();
        }
        return {};
    }
    // Gets the audit entries of one record. recordKind is "receipt" or "donor" in these tests, and
    // "session" is refused.
    QJsonArray history(const QString& kind, qint64 recordId)
    {
        return array(
            post(QStringLiteral("audit/get_history.php"),
                 {{QStringLiteral("recordKind"), kind}, {QStringLiteral("recordId"), QString::number(recordId)}}));
    }
};

// Runs the command-line `audit verify` against the database at url and returns its exit code and
// output. Callers stop the server before calling it.
CliResult verify(const QString& url)
{
    return runCli({QStringLiteral("audit"), QStringLiteral("verify"), QStringLiteral("--db"), url,
                   QStringLiteral("--password-cost"), QStringLiteral("test")});
}

// Runs one statement on a separate connection named "direct" and reports whether it succeeded, so
// a statement a trigger rejects returns false. The inner scope destroys the QSqlDatabase and
// QSqlQuery before removeDatabase, which Qt requires of a connection being removed.
bool execDirect(const QString& url, const QString& sql)
{
    bool ok = false;
    {
        QSqlDatabase db = openDirect(url, QStringLiteral("direct"));
        QSqlQuery q(db);
        ok = q.exec(sql);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("direct"));
    return ok;
}

// Removes the database's own guard of the log, as someone with the database's password could.
bool dropAppendOnlyGuard(const QString& url)
{
    // PostgreSQL has one trigger named here. Any other URL is treated as having separate update
    // and delete triggers, and both must drop for the result to be true.
    if (url.startsWith(QLatin1String("postgres")))
        return execDirect(url, QStringLiteral("DROP TRIGGER audit_log_no_change ON audit_log"));
    return execDirect(url, QStringLiteral("DROP TRIGGER audit_log_no_update")) &&
           execDirect(url, QStringLiteral("DROP TRIGGER audit_log_no_delete"));
}

// Returns every audit_log id in ascending order, using the same scoped-connection pattern as
// execDirect. The list is empty if the query fails.
QList<qint64> auditIds(const QString& url)
{
    QList<qint64> ids;
    {
        QSqlDatabase db = openDirect(url, QStringLiteral("direct"));
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT id FROM audit_log ORDER BY id"));
        while (q.next())
            ids << q.value(0).toLongLong();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("direct"));
    return ids;
}

} // namespace

// The test functions share one server with two signed-in clients, A and B, made once in
// initTestCase. They run in declaration order and keep their changes, so each uses its own receipt
// numbers (10 to 12, 20, 30) so as not to collide.
class TestServerRegister : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    // Owns the shared server. Both Office objects refer to it.
    std::unique_ptr<Server> _server;
    // A does all the work. B only owns a receipt that A's refused requests aim at, and checks that
    // A's records stay hidden from it.
    std::unique_ptr<Office> _a, _b;
    qint64 _donor = 0;
    qint64 _donorB = 0;
    // B's draft receipt. issueAndCancelRefuseWhatTheyCannotDo checks after each row that it is
    // still "draft".
    qint64 _receiptB = 0;

private Q_SLOTS:
    // The server is started before the clients are added. B's donor also has number 1, and the
    // check on _receiptB shows that B's donor and receipt were both added.
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        _server = std::make_unique<Server>(freshDatabaseUrl(_dir));
        QVERIFY(_server->start());
        QVERIFY(_server->addClient(QStringLiteral("a@example.org"), QStringLiteral("secret-a")));
        QVERIFY(_server->addClient(QStringLiteral("b@example.org"), QStringLiteral("secret-b")));
        // signIn returns the session token and the client's id.
        const auto [tokenA, idA] = _server->signIn(QStringLiteral("a@example.org"), QStringLiteral("secret-a"));
        const auto [tokenB, idB] = _server->signIn(QStringLiteral("b@example.org"), QStringLiteral("secret-b"));
        _a.reset(new Office{*_server, tokenA, idA});
        _b.reset(new Office{*_server, tokenB, idB});
        _donor = _a->addDonor(1);
        QVERIFY(_donor > 0);
        _donorB = _b->addDonor(1);
        _receiptB = _b->receiptId(_b->addReceipt(_donorB, 1, QStringLiteral("5.00")));
        QVERIFY(_receiptB > 0);
    }

    // A draft may be changed and deleted; once a document was made, only cancelled.
    void issuedReceiptsAreCancelledNotErased()
    {
        // Two receipts for the same donor: one stays a draft, and one gets a document made.
        const qint64 draft = _a->receiptId(_a->addReceipt(_donor, 10, QStringLiteral("100.00")));
        const qint64 issued = _a->receiptId(_a->addReceipt(_donor, 11, QStringLiteral("200.00")));
        QVERIFY(draft > 0 && issued > 0);
        QCOMPARE(_a->receipt(_donor, draft).value(QLatin1String("receiptStatus")).toString(), QStringLiteral("draft"));
        // A draft takes changes: its amount goes from 100.00 to 150.00.
        QCOMPARE(_a->update(draft, _donor, 10, QStringLiteral("150.00")).body, QByteArray("SUCCESS"));

        // Issuing stamps issuedAt with today's date and moves the status to "issued".
        QCOMPARE(_a->issue(QString::number(issued), QStringLiteral("certificate")).body, QByteArray("SUCCESS"));
        const QJsonObject stored = _a->receipt(_donor, issued);
        QCOMPARE(stored.value(QLatin1String("receiptStatus")).toString(), QStringLiteral("issued"));
        QVERIFY(
            stored.value(QLatin1String("issuedAt")).toString().startsWith(QDate::currentDate().toString(Qt::ISODate)));
        // Once issued, both a change and a deletion answer 409. The message points to cancelling,
        // and the amount stays at 200.
        const Reply update = _a->update(issued, _donor, 11, QStringLiteral("250.00"));
        QCOMPARE(update.status, 409);
        QVERIFY2(update.body.contains("Cancel it"), update.body.constData());
        QCOMPARE(_a->remove(issued).status, 409);
        QCOMPARE(_a->receipt(_donor, issued).value(QLatin1String("receiptAmount")).toDouble(), 200.0);

        // A reason of only spaces is refused with 400 and leaves the status at "issued".
        QCOMPARE(_a->cancel(issued, QStringLiteral("   ")).status, 400);
        QCOMPARE(_a->receipt(_donor, issued).value(QLatin1String("receiptStatus")).toString(),
                 QStringLiteral("issued"));
        // The reason is stored trimmed: " Wrong amount " becomes "Wrong amount". A second cancel
        // answers 409.
        QCOMPARE(_a->cancel(issued, QStringLiteral(" Wrong amount ")).body, QByteArray("SUCCESS"));
        QCOMPARE(_a->cancel(issued, QStringLiteral("Again")).status, 409);
        const QJsonObject cancelled = _a->receipt(_donor, issued);
        QCOMPARE(cancelled.value(QLatin1String("receiptStatus")).toString(), QStringLiteral("cancelled"));
        QCOMPARE(cancelled.value(QLatin1String("cancelReason")).toString(), QStringLiteral("Wrong amount"));
        // A cancelled receipt can be neither changed, deleted nor issued again.
        QCOMPARE(_a->update(issued, _donor, 11, QStringLiteral("250.00")).status, 409);
        QCOMPARE(_a->remove(issued).status, 409);
        QCOMPARE(_a->issue(QString::number(issued)).status, 409);

        // The cancelled number is never used again for the donor; the replacement takes a new one.
        const Reply reused = _a->addReceipt(_donor, 11, QStringLiteral("250.00"));
        // The refusal names the cancelled receipt.
        QCOMPARE(reused.status, 409);
        QVERIFY2(reused.body.contains("cancelled"), reused.body.constData());
        // Moving the draft onto number 11 by an update is refused in the same way as adding it
        // anew.
        QCOMPARE(_a->update(draft, _donor, 11, QStringLiteral("150.00")).status, 409);
        // The replacement uses number 12 and points back to the cancelled receipt. It starts as a
        // draft.
        const qint64 replacement = _a->receiptId(_a->addReceipt(_donor, 12, QStringLiteral("250.00"), issued));
        QVERIFY(replacement > 0);
        const QJsonObject replaced = _a->receipt(_donor, replacement);
        QCOMPARE(replaced.value(QLatin1String("replacesReceiptId")).toInteger(), issued);
        QCOMPARE(replaced.value(QLatin1String("receiptStatus")).toString(), QStringLiteral("draft"));

        // A draft is still deleted outright.
        QCOMPARE(_a->remove(draft).body, QByteArray("SUCCESS"));
        // Gone entirely: receipt() finds no entry and returns an empty object.
        QVERIFY(_a->receipt(_donor, draft).isEmpty());
    }

    // Each row swaps one field of an otherwise complete request for the value shown, then expects
    // a status. "OTHER" is replaced at run time by the id of B's receipt.
    void issueAndCancelRefuseWhatTheyCannotDo_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("status");
        // "letter" is not a document kind the service accepts.
        QTest::newRow("unknown document") << "receipts/record_issue.php"
                                          << "document"
                                          << "letter" << 400;
        // A semicolon is not accepted as the separator between ids.
        QTest::newRow("ids not numbers") << "receipts/record_issue.php"
                                         << "receiptIds"
                                         << "1;2" << 400;
        // An empty entry between two commas is refused.
        QTest::newRow("empty id") << "receipts/record_issue.php"
                                  << "receiptIds"
                                  << "1,,2" << 400;
        // A names B's receipt in an issue request and gets 404.
        QTest::newRow("another client's receipt") << "receipts/record_issue.php"
                                                  << "receiptIds"
                                                  << "OTHER" << 404;
        QTest::newRow("cancel another client's receipt") << "receipts/cancel_receipt.php"
                                                         << "receiptId"
                                                         << "OTHER" << 404;
        // History is asked for a record kind that does not exist.
        QTest::newRow("history of an unknown kind") << "audit/get_history.php"
                                                    << "recordKind"
                                                    << "session" << 400;
    }
    // One set of fields serves all three endpoints, and each endpoint reads the fields it needs.
    // Every id names B's receipt, so the 400 rows also require the input check to answer before
    // any lookup could touch that receipt.
    void issueAndCancelRefuseWhatTheyCannotDo()
    {
        QFETCH(QString, endpoint);
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(int, status);
        const qint64 other = _receiptB;
        Fields fields{{QStringLiteral("receiptIds"), QString::number(other)},
                      {QStringLiteral("receiptId"), QString::number(other)},
                      {QStringLiteral("document"), QStringLiteral("certificate")},
                      {QStringLiteral("reason"), QStringLiteral("Duplicate")},
                      {QStringLiteral("recordKind"), QStringLiteral("receipt")},
                      {QStringLiteral("recordId"), QString::number(other)}};
        // Bound by reference, so the swapped value changes fields in place.
        for (auto& [name, text] : fields) {
            if (name == field)
                text = value == QLatin1String("OTHER") ? QString::number(other) : value;
        }
        QCOMPARE(_a->post(endpoint, fields).status, status);
        // B's receipt stays as it was.
        QCOMPARE(_b->receipt(_donorB, other).value(QLatin1String("receiptStatus")).toString(), QStringLiteral("draft"));
    }

    // Reads donationsTotalAmountPast12Months before and after. The receipt is dated today, so it
    // falls in that window. A draft already counts: the total rises by 1000 right after the add,
    // then returns to before once the receipt is issued and cancelled.
    void cancelledReceiptsCountInNoTotal()
    {
        Office& a = *_a;
        const auto total = [&a] {
            const QJsonObject stats =
                QJsonDocument::fromJson(a.post(QStringLiteral("statistics/get_data.php"), {}).body).object();
            return stats.value(QLatin1String("donationsTotalAmountPast12Months")).toDouble();
        };
        const double before = total();
        const qint64 id = a.receiptId(a.addReceipt(_donor, 20, QStringLiteral("1000.00")));
        QVERIFY(id > 0);
        QCOMPARE(total(), before + 1000.0);
        QCOMPARE(a.issue(QString::number(id)).body, QByteArray("SUCCESS"));
        QCOMPARE(a.cancel(id, QStringLiteral("Cheque bounced")).body, QByteArray("SUCCESS"));
        QCOMPARE(total(), before);
        // Both lists still return it, with its status.
        const QJsonArray all = array(a.post(QStringLiteral("receipts/get_all_receipts_for_client.php"), {}));
        // Ends true only if the receipt is in the list with status "cancelled". If it were listed
        // twice, the last match decides.
        bool listed = false;
        for (const QJsonValue v : all) {
            if (v.toObject().value(QLatin1String("receiptId")).toInteger() == id)
                listed = v.toObject().value(QLatin1String("receiptStatus")).toString() == QLatin1String("cancelled");
        }
        QVERIFY(listed);
    }

    // Each record's entries, newest first, changed fields only, the client's own only; no token.
    void historyShowsTheRecordsOwnEntries()
    {
        // Five changes in order: add, update, issue with "receipt-af", issue again with
        // "certificate", cancel.
        const qint64 id = _a->receiptId(_a->addReceipt(_donor, 30, QStringLiteral("10.00")));
        QCOMPARE(_a->update(id, _donor, 30, QStringLiteral("12.50")).body, QByteArray("SUCCESS"));
        QCOMPARE(_a->issue(QString::number(id), QStringLiteral("receipt-af")).body, QByteArray("SUCCESS"));
        QCOMPARE(_a->issue(QString::number(id), QStringLiteral("certificate")).body, QByteArray("SUCCESS"));
        QCOMPARE(_a->cancel(id, QStringLiteral("Donor asked")).body, QByteArray("SUCCESS"));
        const QJsonArray history = _a->history(QStringLiteral("receipt"), id);
        QStringList actions;
        for (const QJsonValue v : history)
            actions << v.toObject().value(QLatin1String("action")).toString();
        // The history is newest first. A second issue of an issued receipt is logged as "issue
        // copy".
        QCOMPARE(actions, (QStringList{"cancel", "issue copy", "issue", "update", "add"}));
        // history[3] is the update. Only the amount changed, so it alone appears in before and
        // after, as text ("10.0" becomes "12.5"). The unchanged receiptNumber is left out.
        const QJsonObject update = history[3].toObject();
        QCOMPARE(update.value(QLatin1String("before")).toObject().value(QLatin1String("receiptAmount")).toString(),
                 QStringLiteral("10.0"));
        QCOMPARE(update.value(QLatin1String("after")).toObject().value(QLatin1String("receiptAmount")).toString(),
                 QStringLiteral("12.5"));
        QVERIFY(!update.value(QLatin1String("after")).toObject().contains(QLatin1String("receiptNumber")));
        // history[2] is the first issue, and it records which document was made.
        QCOMPARE(history[2].toObject().value(QLatin1String("after")).toObject().value(QLatin1String("document")),
                 QJsonValue(QStringLiteral("receipt-af")));
        // Each entry carries a 12-character sessionRef. The raw body must contain neither the
        // token nor its first 12 characters, so that reference is not the token's start.
        QCOMPARE(history[0].toObject().value(QLatin1String("sessionRef")).toString().size(), 12);
        const Reply raw = _a->post(QStringLiteral("audit/get_history.php"),
                                   {{QStringLiteral("recordKind"), QStringLiteral("receipt")},
                                    {QStringLiteral("recordId"), QString::number(id)}});
        QVERIFY(!raw.body.contains(_a->token.toUtf8()));
        QVERIFY(!raw.body.contains(_a->token.left(12).toUtf8()));
        // Another client learns nothing of it.
        QCOMPARE(_b->history(QStringLiteral("receipt"), id), QJsonArray());

        // Renames A's donor from initTestCase. Its history then holds two entries, newest first:
        // this update, then the add.
        KVDonor changed = test_support::fullDonor(_a->clientId, 1);
        changed.donorId = _donor;
        changed.donorLastName = QStringLiteral("Naudé");
        QCOMPARE(_a->post(QStringLiteral("donors/update_donor.php"),
                          {{QStringLiteral("donorToUpdate"), QString::fromUtf8(changed.toJson())}})
                     .body,
                 QByteArray("SUCCESS"));
        const QJsonArray donor = _a->history(QStringLiteral("donor"), _donor);
        QCOMPARE(donor.size(), 2);
        // The update entry keeps only the changed field. Neither the number nor the first name
        // appears in before or after.
        const QJsonObject before = donor[0].toObject().value(QLatin1String("before")).toObject();
        const QJsonObject after = donor[0].toObject().value(QLatin1String("after")).toObject();
        QCOMPARE(before.value(QLatin1String("donorLastName")).toString(), QStringLiteral("Smith"));
        QCOMPARE(after.value(QLatin1String("donorLastName")).toString(), QStringLiteral("Naudé"));
        QVERIFY(!before.contains(QLatin1String("donorNumber")) && !after.contains(QLatin1String("donorFirstName")));
        QCOMPARE(donor[1].toObject().value(QLatin1String("action")).toString(), QStringLiteral("add"));
    }

    // An altered, a removed and a removed last entry are each named; an untouched log is whole.
    void verifyFindsTheFirstBrokenEntry_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<int>("brokenIndex"); // into the entries by id; -1: none named
        // Rewrites after_values of C's second entry. That entry itself is then the first that
        // fails, at index 1.
        QTest::newRow("altered") << "UPDATE audit_log SET after_values = '{\"receiptAmount\":\"1.0\"}' WHERE id = %1"
                                 << 1;
        // Deleting C's second entry leaves its third entry as the first that no longer fits the
        // chain, at index 2.
        QTest::newRow("removed") << "DELETE FROM audit_log WHERE id = %1" << 2;
        // Deleting C's last entry leaves no later entry to fail. Verify instead reports that C's
        // log as a whole does not match.
        QTest::newRow("removed last") << "DELETE FROM audit_log WHERE id = %2" << -1;
    }
    // Each row builds its own server and database, so one row's damage never reaches the next.
    void verifyFindsTheFirstBrokenEntry()
    {
        QFETCH(QString, damage);
        QFETCH(int, brokenIndex);
        QTemporaryDir dir;
        Server server(freshDatabaseUrl(dir));
        QVERIFY(server.start());
        QVERIFY(server.addClient(QStringLiteral("c@example.org"), QStringLiteral("secret-c")));
        QVERIFY(server.addClient(QStringLiteral("d@example.org"), QStringLiteral("secret-d")));
        const auto [tokenC, idC] = server.signIn(QStringLiteral("c@example.org"), QStringLiteral("secret-c"));
        const auto [tokenD, idD] = server.signIn(QStringLiteral("d@example.org"), QStringLiteral("secret-d"));
        Office c{server, tokenC, idC};
        Office d{server, tokenD, idD};
        // Two clients writing in turn: each chain holds only its own client's entries.
        const qint64 donorC = c.addDonor(1);
        const qint64 donorD = d.addDonor(1);
        const qint64 receiptC = c.receiptId(c.addReceipt(donorC, 1, QStringLiteral("10.00")));
        QVERIFY(d.receiptId(d.addReceipt(donorD, 1, QStringLiteral("20.00"))) > 0);
        QCOMPARE(c.update(receiptC, donorC, 1, QStringLiteral("11.00")).body, QByteArray("SUCCESS"));
        QCOMPARE(c.issue(QString::number(receiptC)).body, QByteArray("SUCCESS"));
        // Stopping returns 0. Verify and the direct statements then run on a database the server
        // no longer holds.
        QCOMPARE(server.stop(), 0);

        const CliResult whole = verify(server.dbUrl());
        QCOMPARE(whole.exitCode, 0);
        // Before any damage, verify exits 0 and counts all six entries of both clients.
        QVERIFY2(whole.out.contains("The log is whole: 6 entries checked."), whole.out.constData());

        // Client C's entries: donor added, receipt added, updated, issued.
        QList<qint64> ids = auditIds(server.dbUrl());
        QCOMPARE(ids.size(), 6);
        const QList<qint64> ofC{ids[0], ids[2], ids[4], ids[5]};
        // Fills the row's statement with the real ids. A row uses at most one of the two
        // placeholders.
        damage.replace(QLatin1String("%1"), QString::number(ofC[1]))
            .replace(QLatin1String("%2"), QString::number(ofC[3]));
        // The database refuses the change itself; past its guard, the chain still tells.
        QVERIFY(!execDirect(server.dbUrl(), damage));
        QCOMPARE(auditIds(server.dbUrl()), ids);
        QCOMPARE(verify(server.dbUrl()).exitCode, 0);
        // With the triggers gone, the same statement succeeds, and the chain alone must reveal it:
        // verify exits 1.
        QVERIFY(dropAppendOnlyGuard(server.dbUrl()));
        QVERIFY(execDirect(server.dbUrl(), damage));
        const CliResult broken = verify(server.dbUrl());
        QCOMPARE(broken.exitCode, 1);
        // Rows with an index expect the first broken entry to be named with its id and client. The
        // row with -1 expects the message about the whole log.
        if (brokenIndex >= 0) {
            QVERIFY2(broken.out.contains("Log entry " + QByteArray::number(ofC[brokenIndex]) + " (client " +
                                         QByteArray::number(idC) + ") does not match"),
                     broken.out.constData());
        } else {
            QVERIFY2(broken.out.contains("The log of client " + QByteArray::number(idC) + " does not match"),
                     broken.out.constData());
        }
    }
};

QTEST_GUILESS_MAIN(TestServerRegister)
#include "test_server_register.moc"
