// The donor's SARS data and receipts in kind at the service, on SQLite and PostgreSQL: stored
// and returned, refused with the same rules as the donor form, flagged in the donor list, and
// added to a database that did not have them.
#include "donor_fixture.h"
#include "old_schema.h"
#include "server_fixture.h"

#include "kv_donor.h"
#include "kv_donor_redacted.h"
#include "kv_receipt.h"
#include "nv_helper.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlRecord>
#include <QTest>

using namespace servertest;

namespace {

// A full individual donor with a South African ID number, ID type, country, a 10-digit tax number
// and nature "INDIVIDUAL". The "valid person" row shows that these pass the service's checks
// together with fullDonor's birth date.
KVDonor person(qint64 clientId, qint64 number)
{
    KVDonor d = test_support::fullDonor(clientId, number);
    d.donorIDNumber = QStringLiteral("8003015000082");
    d.donorIDType = QStringLiteral("South African ID");
    d.countryOfIssue = QStringLiteral("South Africa");
    d.donorIncomeTaxNumber = QStringLiteral("0001339050");
    d.natureOfPerson = QStringLiteral("INDIVIDUAL");
    return d;
}

// Starts from person and turns it into a company: it drops the ID type and country. It sets nature
// "PRIVATE_CO", a registration number in YYYY/NNNNNN/NN form and another tax number.
KVDonor company(qint64 clientId, qint64 number)
{
    KVDonor d = person(clientId, number);
    d.donorCategory = DonorCategory::company;
    d.donorTradingName = QStringLiteral("Acme (Pty) Ltd");
    d.donorIDType.reset();
    d.countryOfIssue.reset();
    d.natureOfPerson = QStringLiteral("PRIVATE_CO");
    d.donorIDNumber = QStringLiteral("2015/123456/07");
    d.donorIncomeTaxNumber = QStringLiteral("9001234567");
    return d;
}

// Turns the JSON of toJson into the text of a form field.
QString text(const QByteArray& json)
{
    return QString::fromUtf8(json);
}

// Lists a table's column names through QSqlDatabase::record, without the server running. The list
// is empty if the table does not exist. The scope ends the connection before removeDatabase, as Qt
// requires.
QStringList tableColumns(const QString& url, const QString& table)
{
    QStringList columns;
    {
        QSqlDatabase db = openDirect(url, QStringLiteral("columns"));
        const QSqlRecord record = db.record(table);
        for (int i = 0; i < record.count(); ++i)
            columns << record.fieldName(i);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("columns"));
    return columns;
}

} // namespace

// One server and one client serve every test function except the migration test, which makes its
// own database.
class TestServerSars : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    std::unique_ptr<Server> _server;
    QString _token;
    qint64 _clientId = 0;
    // Pre-incremented for each donor added in wrongNumbersAreRefused. This overrides the numbers
    // set in the data rows and keeps those donors apart from 1 to 300, which the other tests use.
    qint64 _nextNumber = 1000;

    // Adds no token. Each caller puts clientIdHash into its own fields.
    Reply post(const QString& path, const Fields& fields) { return _server->post(path, fields); }

    Reply addDonor(const KVDonor& d)
    {
        return post(QStringLiteral("donors/add_donor.php"),
                    {{QStringLiteral("clientIdHash"), _token}, {QStringLiteral("donorToAdd"), text(d.toJson())}});
    }

    // Reads a donor back through get_specific_donor.php. The reply body is parsed without checking
    // the status.
    KVDonor storedDonor(qint64 donorId)
    {
        const Reply r =
            post(QStringLiteral("donors/get_specific_donor.php"),
                 {{QStringLiteral("clientIdHash"), _token}, {QStringLiteral("donorId"), QString::number(donorId)}});
        return KVDonor::fromJson(QJsonDocument::fromJson(r.body).object());
    }

    // Returns the donor's receipts in the order the service lists them. Tests below take front()
    // as the single receipt.
    QList<KVReceipt> receiptsOf(qint64 donorId)
    {
        const Reply r =
            post(QStringLiteral("receipts/get_all_receipts_for_donor.php"),
                 {{QStringLiteral("clientIdHash"), _token}, {QStringLiteral("donorId"), QString::number(donorId)}});
        QList<KVReceipt> out;
        for (const QJsonValue v : QJsonDocument::fromJson(r.body).array())
            out << KVReceipt::fromJson(v.toObject());
        return out;
    }

private Q_SLOTS:
    // The client is added before the server starts, and the sign-in must return a token.
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        _server = std::make_unique<Server>(freshDatabaseUrl(_dir));
        QVERIFY(_server->addClient(QStringLiteral("sars@example.org"), QStringLiteral("secret-1")));
        QVERIFY(_server->start());
        const auto [token, clientId] = _server->signIn(QStringLiteral("sars@example.org"), QStringLiteral("secret-1"));
        QVERIFY(!token.isEmpty());
        _token = token;
        _clientId = clientId;
    }

    // A company's nature of person is returned by the add and by a later read. After an update to
    // "CLOSE_CORPORATION" with a new registration number, the whole stored donor equals the
    // changed one.
    void natureOfPersonIsStoredAndReturned()
    {
        KVDonor d = company(_clientId, 1);
        const Reply added = addDonor(d);
        QCOMPARE(added.status, 200);
        const KVDonor stored = KVDonor::fromJson(QJsonDocument::fromJson(added.body).object());
        QCOMPARE(stored.natureOfPerson, std::optional<QString>(QStringLiteral("PRIVATE_CO")));
        QCOMPARE(storedDonor(*stored.donorId).natureOfPerson, stored.natureOfPerson);

        KVDonor changed = stored;
        changed.natureOfPerson = QStringLiteral("CLOSE_CORPORATION");
        changed.donorIDNumber = QStringLiteral("1998/012345/23");
        const Reply updated =
            post(QStringLiteral("donors/update_donor.php"),
                 {{QStringLiteral("clientIdHash"), _token}, {QStringLiteral("donorToUpdate"), text(changed.toJson())}});
        QCOMPARE(updated.body, QByteArray("SUCCESS"));
        QCOMPARE(storedDonor(*stored.donorId), changed);

        // An older application sends no nature of person: the donor has none.
        QJsonObject older = QJsonDocument::fromJson(person(_clientId, 2).toJson()).object();
        // The key is removed from the JSON itself, so the request lacks the field entirely rather
        // than sending it empty.
        older.remove(QStringLiteral("natureOfPerson"));
        const Reply olderAdd = post(QStringLiteral("donors/add_donor.php"),
                                    {{QStringLiteral("clientIdHash"), _token},
                                     {QStringLiteral("donorToAdd"), text(QJsonDocument(older).toJson())}});
        QCOMPARE(olderAdd.status, 200);
        QVERIFY(!KVDonor::fromJson(QJsonDocument::fromJson(olderAdd.body).object()).natureOfPerson);
    }

    // Rows that start from one donor build on it: "no tax number yet" reuses the 102 donor with
    // the tax number cleared. The trust rows share one donor made from company(107).
    void wrongNumbersAreRefused_data()
    {
        QTest::addColumn<KVDonor>("donor");
        QTest::addColumn<QByteArray>("reason"); // empty: accepted
        KVDonor d = person(_clientId, 100);
        QTest::newRow("valid person") << d << QByteArray();
        // Only the last digit differs from the valid number, which breaks the check digit.
        d.donorIDNumber = QStringLiteral("8003015000083");
        QTest::newRow("ID check digit") << d
                                        << QByteArray("Field donorIDNumber: This ID number's check digit is wrong.\n");
        d = person(_clientId, 101);
        // A birth date that differs from the one the ID number encodes is refused.
        d.donorBirthDate = QDateTime(QDate(1981, 3, 1), QTime(0, 0));
        QTest::newRow("ID disagrees with the birth date")
            << d
            << QByteArray("Field donorIDNumber: This ID number's birth date (its first six digits) differs from the "
                          "birth date.\n");
        d = person(_clientId, 102);
        d.donorIncomeTaxNumber = QStringLiteral("012345678");
        QTest::newRow("tax number of 9 digits")
            << d << QByteArray("Field donorIncomeTaxNumber: An income tax number has 10 digits.\n");
        // An empty tax number is accepted. Only a number of the wrong length is refused.
        d.donorIncomeTaxNumber.clear();
        QTest::newRow("no tax number yet") << d << QByteArray();
        d = person(_clientId, 103);
        d.donorIDType = QStringLiteral("Foreign passport");
        d.countryOfIssue = QStringLiteral("Namibia");
        // Under "Foreign passport", spaces and a dash in the number are accepted as typed.
        d.donorIDNumber = QStringLiteral("P 12-34");
        QTest::newRow("foreign passport as typed") << d << QByteArray();
        d = person(_clientId, 104);
        d.donorIDType = QStringLiteral("ID Book");
        d.donorIDNumber = QStringLiteral("12");
        // An unrecognised ID type with a short number is accepted without checks.
        QTest::newRow("an older application's free text") << d << QByteArray();
        d = person(_clientId, 105);
        // The nature codes are matched exactly: lower-case "individual" is refused, though
        // "INDIVIDUAL" is accepted.
        d.natureOfPerson = QStringLiteral("individual");
        QTest::newRow("unknown nature of person")
            << d << QByteArray("Field natureOfPerson: Choose a nature of person SARS knows.\n");
        d = company(_clientId, 106);
        // A two-digit year in the registration number is refused.
        d.donorIDNumber = QStringLiteral("15/123456/07");
        QTest::newRow("company number")
            << d << QByteArray("Field donorIDNumber: A company registration number is written YYYY/NNNNNN/NN.\n");
        d = company(_clientId, 107);
        d.donorCategory = DonorCategory::trust;
        d.natureOfPerson = QStringLiteral("INTERVIVOS_TRUST");
        // A trust number with the office letter in brackets is accepted.
        d.donorIDNumber = QStringLiteral("IT1234/2015(T)");
        QTest::newRow("trust number") << d << QByteArray();
        d.donorIDNumber = QStringLiteral("T1234/2015");
        QTest::newRow("trust number malformed")
            << d
            << QByteArray("Field donorIDNumber: A trust number is written like IT1234/2015 (an office letter may "
                          "follow: IT1234/2015(T)).\n");
    }

    // Every donor gets a fresh number. An accepted row stops at status 200. A refused row also
    // checks the update path: it stores a valid donor, sends the bad fields under that donor's id
    // and number, and expects the same 400 and text, with the stored ID number unchanged.
    void wrongNumbersAreRefused()
    {
        QFETCH(KVDonor, donor);
        QFETCH(QByteArray, reason);
        donor.donorNumber = ++_nextNumber;
        const Reply added = addDonor(donor);
        if (reason.isEmpty()) {
            QCOMPARE(added.status, 200);
            return;
        }
        QCOMPARE(added.status, 400);
        QCOMPARE(added.body, reason);
        // The same rules hold for a change of a stored donor.
        KVDonor valid = person(_clientId, ++_nextNumber);
        const Reply stored = addDonor(valid);
        QCOMPARE(stored.status, 200);
        KVDonor changed = donor;
        changed.donorNumber = valid.donorNumber;
        changed.donorId = KVDonor::fromJson(QJsonDocument::fromJson(stored.body).object()).donorId;
        const Reply update =
            post(QStringLiteral("donors/update_donor.php"),
                 {{QStringLiteral("clientIdHash"), _token}, {QStringLiteral("donorToUpdate"), text(changed.toJson())}});
        QCOMPARE(update.status, 400);
        QCOMPARE(update.body, reason);
        QCOMPARE(storedDonor(*changed.donorId).donorIDNumber, valid.donorIDNumber);
    }

    // Three donors: one complete, one with no tax number and one with no ID type. The list also
    // holds donors from earlier tests, so the flags are looked up by donor number.
    void donorListSaysWhoNeedsAttention()
    {
        KVDonor ready = person(_clientId, 200);
        KVDonor noTax = person(_clientId, 201);
        noTax.donorIncomeTaxNumber.clear();
        KVDonor noType = person(_clientId, 202);
        noType.donorIDType.reset();
        QCOMPARE(addDonor(ready).status, 200);
        QCOMPARE(addDonor(noTax).status, 200);
        QCOMPARE(addDonor(noType).status, 200);
        const Reply list = post(QStringLiteral("donors/get_all_donors_for_client_redacted.php"),
                                {{QStringLiteral("clientIdHash"), _token}});
        QCOMPARE(list.status, 200);
        QMap<qint64, bool> flagged;
        for (const QJsonValue v : QJsonDocument::fromJson(list.body).array()) {
            // needsAttention must be a JSON boolean, not only something that fromJson turns into
            // one.
            QVERIFY(v.toObject().value(QLatin1String("needsAttention")).isBool());
            const KVDonorRedacted d = KVDonorRedacted::fromJson(v.toObject());
            flagged[d.donorNumber] = d.needsAttention;
        }
        // The default of true makes a missing donor 200 fail, not pass.
        QCOMPARE(flagged.value(200, true), false);
        QCOMPARE(flagged.value(201), true);
        QCOMPARE(flagged.value(202), true);
        // Still no numbers in the redacted list.
        QVERIFY(!list.body.contains("8003015000082"));
        QVERIFY(!list.body.contains("0001339050"));
    }

    // 250000 cents is 2500.00. The description contains "|", which must come back unchanged. The
    // stored receipt must be the donor's only receipt.
    void receiptsInKind()
    {
        const Reply donor = addDonor(person(_clientId, 300));
        QCOMPARE(donor.status, 200);
        const qint64 donorId = QJsonDocument::fromJson(donor.body).object().value(QLatin1String("donorId")).toInteger();
        KVReceipt r;
        r.donorId = donorId;
        r.receiptNumber = 1;
        r.receiptDate = NVHelper::dateTimeFromMySQLDateTime(QStringLiteral("2026-04-01 00:00:00"));
        r.receiptAmount = Money::fromCents(250000);
        r.donationKind = QStringLiteral("inKind");
        r.inKindDescription = QStringLiteral("Two laptops | refurbished");
        r.valuationBasis = QStringLiteral("Market value, dealer's quote");
        const Reply added =
            post(QStringLiteral("receipts/add_receipt.php"),
                 {{QStringLiteral("clientIdHash"), _token}, {QStringLiteral("receiptToAdd"), text(r.toJson())}});
        QCOMPARE(added.status, 200);
        const KVReceipt stored = KVReceipt::fromJson(QJsonDocument::fromJson(added.body).object());
        QCOMPARE(receiptsOf(donorId), QList<KVReceipt>{stored});
        QVERIFY(stored.isInKind());
        QCOMPARE(stored.inKindDescription, r.inKindDescription);
        QCOMPARE(stored.valuationBasis, r.valuationBasis);

        // In kind needs both texts; the kind is one of two words.
        KVReceipt bad = r;
        bad.receiptNumber = 2;
        bad.valuationBasis = QStringLiteral(" ");
        Reply refused =
            post(QStringLiteral("receipts/add_receipt.php"),
                 {{QStringLiteral("clientIdHash"), _token}, {QStringLiteral("receiptToAdd"), text(bad.toJson())}});
        QCOMPARE(refused.status, 400);
        QVERIFY2(refused.body.startsWith("Field valuationBasis"), refused.body.constData());
        bad = r;
        bad.receiptNumber = 2;
        bad.inKindDescription.reset();
        refused =
            post(QStringLiteral("receipts/add_receipt.php"),
                 {{QStringLiteral("clientIdHash"), _token}, {QStringLiteral("receiptToAdd"), text(bad.toJson())}});
        QCOMPARE(refused.status, 400);
        QVERIFY2(refused.body.startsWith("Field inKindDescription"), refused.body.constData());
        // The kind is refused when it is neither "cash" nor "inKind". None of the three refusals
        // adds a receipt.
        bad.donationKind = QStringLiteral("shares");
        refused =
            post(QStringLiteral("receipts/add_receipt.php"),
                 {{QStringLiteral("clientIdHash"), _token}, {QStringLiteral("receiptToAdd"), text(bad.toJson())}});
        QCOMPARE(refused.status, 400);
        QCOMPARE(receiptsOf(donorId).size(), 1);

        // The form fields of an update, without donationKind. The amount "2600" is sent with no
        // decimals.
        Fields update{{QStringLiteral("clientIdHash"), _token},
                      {QStringLiteral("receiptId"), QString::number(*stored.receiptId)},
                      {QStringLiteral("donorId"), QString::number(donorId)},
                      {QStringLiteral("receiptNumber"), QStringLiteral("1")},
                      {QStringLiteral("receiptDate"), QStringLiteral("2026-04-02 00:00:00")},
                      {QStringLiteral("receiptAmount"), QStringLiteral("2600")},
                      {QStringLiteral("receiptDescription"), QStringLiteral("x")}};
        // An older application's change keeps the kind.
        QCOMPARE(post(QStringLiteral("receipts/update_receipt.php"), update).body, QByteArray("SUCCESS"));
        QCOMPARE(receiptsOf(donorId).front().inKindDescription, r.inKindDescription);
        // Made cash: the in-kind texts go.
        Fields toCash = update;
        // When the kind changes to cash, the in-kind description is cleared even though "ignored"
        // is sent with it.
        toCash << qMakePair(QStringLiteral("donationKind"), QStringLiteral("cash"))
               << qMakePair(QStringLiteral("inKindDescription"), QStringLiteral("ignored"));
        QCOMPARE(post(QStringLiteral("receipts/update_receipt.php"), toCash).body, QByteArray("SUCCESS"));
        KVReceipt now = receiptsOf(donorId).front();
        QVERIFY(!now.isInKind());
        QVERIFY(!now.inKindDescription);
        // In kind again without a basis: refused, nothing changed.
        Fields noBasis = update;
        // Going back to in kind with a description but no valuation basis is refused, and the
        // receipt stays equal to the cash version.
        noBasis << qMakePair(QStringLiteral("donationKind"), QStringLiteral("inKind"))
                << qMakePair(QStringLiteral("inKindDescription"), QStringLiteral("A bicycle"));
        QCOMPARE(post(QStringLiteral("receipts/update_receipt.php"), noBasis).status, 400);
        QCOMPARE(receiptsOf(donorId).front(), now);
    }

    void migrationAddsTheColumnsToAnOlderDatabase()
    {
        QTemporaryDir dir;
        const QString url = freshDatabaseUrl(dir);
        // Builds an old database with two receipts of 10.00 and 20.00. Its donors table has no
        // nature_of_person column.
        QVERIFY(createVersion1Database(url, {10.0, 20.0}));
        QVERIFY(!tableColumns(url, QStringLiteral("donors")).contains(QStringLiteral("nature_of_person")));
        // Running setPassword on the old database is what adds the new columns to donors and
        // receipts, as the checks after it show.
        const CliResult migrated = setPassword(url, QStringLiteral("old@example.org"), QStringLiteral("migrated"));
        QVERIFY2(migrated.exitCode == 0, migrated.err.constData());
        QVERIFY(tableColumns(url, QStringLiteral("donors")).contains(QStringLiteral("nature_of_person")));
        for (const char* column : {"donation_kind", "in_kind_description", "valuation_basis"})
            QVERIFY2(tableColumns(url, QStringLiteral("receipts")).contains(QLatin1String(column)), column);

        // On the migrated database, the old donor 1 has no nature of person, and both old receipts
        // read as not in kind.
        Server server(url);
        QVERIFY(server.start());
        const auto [token, clientId] = server.signIn(QStringLiteral("old@example.org"), QStringLiteral("migrated"));
        QVERIFY(!token.isEmpty());
        const Reply donor =
            server.post(QStringLiteral("donors/get_specific_donor.php"),
                        {{QStringLiteral("clientIdHash"), token}, {QStringLiteral("donorId"), QStringLiteral("1")}});
        QCOMPARE(donor.status, 200);
        QVERIFY(!KVDonor::fromJson(QJsonDocument::fromJson(donor.body).object()).natureOfPerson);
        const Reply receipts = server.post(QStringLiteral("receipts/get_all_receipts_for_client.php"),
                                           {{QStringLiteral("clientIdHash"), token}});
        const QJsonArray list = QJsonDocument::fromJson(receipts.body).array();
        QCOMPARE(list.size(), 2);
        for (const QJsonValue v : list)
            QVERIFY(!KVReceipt::fromJson(v.toObject()).isInKind());
        // The old donor lacks everything the return needs.
        const Reply redacted = server.post(QStringLiteral("donors/get_all_donors_for_client_redacted.php"),
                                           {{QStringLiteral("clientIdHash"), token}});
        // The old donor lacks the data that SARS needs, so the first donor in the redacted list is
        // flagged.
        QVERIFY(
            KVDonorRedacted::fromJson(QJsonDocument::fromJson(redacted.body).array().at(0).toObject()).needsAttention);
    }
};

QTEST_GUILESS_MAIN(TestServerSars)
#include "test_server_sars.moc"
