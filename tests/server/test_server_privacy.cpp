// Personal information on the real binary and database: the donor's marketing consent travels
// and survives an older application's update; who viewed or exported what is logged; a donor
// is anonymised only after the five-year keeping period, its receipts and totals untouched, and
// the log names the erased fields without their values.
#include "donor_fixture.h"
#include "server_fixture.h"

#include "kv_donor.h"
#include "kv_receipt.h"
#include "nv_helper.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace servertest;

namespace {

// Parses a reply body. A body that is not JSON of the right shape gives an empty object, so
// lookups on it return undefined values.
QJsonObject object(const Reply& r)
{
    return QJsonDocument::fromJson(r.body).object();
}

// Same as object, for replies whose body is a JSON array.
QJsonArray array(const Reply& r)
{
    return QJsonDocument::fromJson(r.body).array();
}

// Day text in the yyyy-MM-dd form, as expected in the anonymise refusal.
QString day(QDate date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

// All tests share one server and database, started once in initTestCase. There are two
// organisations: client a, used by default, and client b, used to reach records that a must not
// see. Records pile up across tests, so donor and receipt numbers come from counters that only
// grow.
class TestServerPrivacy : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    std::unique_ptr<Server> _server;
    QString _token;
    qint64 _clientId = 0;
    QString _otherToken;
    qint64 _otherClientId = 0;
    qint64 _nextNumber = 1;
    qint64 _nextReceipt = 1;

    // Prepends the token as clientIdHash; an empty token means client a's.
    Reply post(const QString& path, Fields fields, const QString& token = {})
    {
        fields.prepend({QStringLiteral("clientIdHash"), token.isEmpty() ? _token : token});
        return _server->post(path, fields);
    }

    // Returns the new donor's id. It returns -1 with a warning when the server does not answer 200
    // or the reply carries no donorId.
    qint64 addDonor(const KVDonor& d, const QString& token = {})
    {
        const Reply r = post(QStringLiteral("donors/add_donor.php"),
                             {{QStringLiteral("donorToAdd"), QString::fromUtf8(d.toJson())}}, token);
        if (r.status != 200) {
            qWarning() << "add_donor.php:" << r.status << r.body;
            return -1;
        }
        return KVDonor::fromJson(object(r)).donorId.value_or(-1);
    }

    // Adds a receipt dated 10:00 on the given day, with the next receipt number. amount must be
    // decimal text that Money::fromDecimalText accepts.
    qint64 addReceipt(qint64 donorId, QDate date, const char* amount)
    {
        KVReceipt r;
        r.donorId = donorId;
        r.receiptNumber = _nextReceipt++;
        r.receiptDate = QDateTime(date, QTime(10, 0));
        r.receiptAmount = *Money::fromDecimalText(amount);
        const Reply added = post(QStringLiteral("receipts/add_receipt.php"),
                                 {{QStringLiteral("receiptToAdd"), QString::fromUtf8(r.toJson())}});
        if (added.status != 200) {
            qWarning() << "add_receipt.php:" << added.status << added.body;
            return -1;
        }
        return KVReceipt::fromJson(object(added)).receiptId.value_or(-1);
    }

    // The full donor record as client a sees it.
    QJsonObject donor(qint64 donorId)
    {
        return object(post(QStringLiteral("donors/get_specific_donor.php"),
                           {{QStringLiteral("donorId"), QString::number(donorId)}}));
    }

    // Finds the donor in client a's redacted list, or returns an empty object when it is not
    // there.
    QJsonObject listed(qint64 donorId)
    {
        for (const QJsonValue v : array(post(QStringLiteral("donors/get_all_donors_for_client_redacted.php"), {}))) {
            if (v.toObject().value(QLatin1String("donorId")).toInteger() == donorId) {
                return v.toObject();
            }
        }
        return {};
    }

    // The donor's log entries; the tests take the first one as the newest.
    QJsonArray history(qint64 donorId)
    {
        return array(
            post(QStringLiteral("audit/get_history.php"), {{QStringLiteral("recordKind"), QStringLiteral("donor")},
                                                           {QStringLiteral("recordId"), QString::number(donorId)}}));
    }

    Reply anonymise(qint64 donorId, const QString& token = {})
    {
        return post(QStringLiteral("donors/anonymise_donor.php"),
                    {{QStringLiteral("donorId"), QString::number(donorId)}}, token);
    }

    // A complete donor for client a under the next free donor number.
    KVDonor newDonor()
    {
        KVDonor d = test_support::fullDonor(_clientId, _nextNumber++);
        d.donorBirthDate = QDateTime(QDate(1980, 1, 1), QTime(0, 0)); // as the identity number says
        return d;
    }

private Q_SLOTS:
    // Runs once before every test; both organisations are added and signed in here.
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        _server = std::make_unique<Server>(freshDatabaseUrl(_dir));
        QVERIFY(_server->start());
        QVERIFY(_server->addClient(QStringLiteral("a@example.org"), QStringLiteral("secret-a")));
        QVERIFY(_server->addClient(QStringLiteral("b@example.org"), QStringLiteral("secret-b")));
        std::tie(_token, _clientId) = _server->signIn(QStringLiteral("a@example.org"), QStringLiteral("secret-a"));
        std::tie(_otherToken, _otherClientId) =
            _server->signIn(QStringLiteral("b@example.org"), QStringLiteral("secret-b"));
        QVERIFY(!_token.isEmpty() && !_otherToken.isEmpty());
    }

    // Consent and its date are stored, listed and kept when an older application, which
    // knows neither member, saves the donor.
    void consentTravelsAndSurvivesAnOlderApplication()
    {
        KVDonor d = newDonor();
        d.marketingConsent = MarketingConsent::refused;
        d.marketingConsentDate = QDateTime(QDate(2025, 3, 4), QTime(9, 30));
        const qint64 id = addDonor(d);
        QVERIFY(id > 0);
        QCOMPARE(donor(id).value(QLatin1String("marketingConsent")).toString(), QStringLiteral("refused"));
        QCOMPARE(donor(id).value(QLatin1String("marketingConsentDate")).toString(),
                 QStringLiteral("2025-03-04 09:30:00"));
        QCOMPARE(listed(id).value(QLatin1String("marketingConsent")).toString(), QStringLiteral("refused"));
        QCOMPARE(listed(id).value(QLatin1String("marketingConsentDate")).toString(),
                 QStringLiteral("2025-03-04 09:30:00"));

        // Mimics an older application. It sends the record back without either consent member,
        // changing only the first name, and the stored consent must be kept.
        QJsonObject older = donor(id);
        older.remove(QStringLiteral("marketingConsent"));
        older.remove(QStringLiteral("marketingConsentDate"));
        older.insert(QStringLiteral("donorFirstName"), QStringLiteral("Johan"));
        QCOMPARE(post(QStringLiteral("donors/update_donor.php"),
                      {{QStringLiteral("donorToUpdate"), QString::fromUtf8(QJsonDocument(older).toJson())}})
                     .body,
                 QByteArray("SUCCESS"));
        QCOMPARE(donor(id).value(QLatin1String("donorFirstName")).toString(), QStringLiteral("Johan"));
        QCOMPARE(donor(id).value(QLatin1String("marketingConsent")).toString(), QStringLiteral("refused"));

        // A donor added without the members reads as not asked; a change of consent is logged.
        QJsonObject plain = QJsonDocument::fromJson(newDonor().toJson()).object();
        // Without the members, a new donor reads as notAsked with a null date.
        plain.remove(QStringLiteral("marketingConsent"));
        plain.remove(QStringLiteral("marketingConsentDate"));
        const Reply added = post(QStringLiteral("donors/add_donor.php"),
                                 {{QStringLiteral("donorToAdd"), QString::fromUtf8(QJsonDocument(plain).toJson())}});
        QCOMPARE(added.status, 200);
        const qint64 plainId = object(added).value(QLatin1String("donorId")).toInteger();
        QCOMPARE(listed(plainId).value(QLatin1String("marketingConsent")).toString(), QStringLiteral("notAsked"));
        QVERIFY(listed(plainId).value(QLatin1String("marketingConsentDate")).isNull());

        QJsonObject given = donor(plainId);
        given.insert(QStringLiteral("marketingConsent"), QStringLiteral("given"));
        given.insert(QStringLiteral("marketingConsentDate"), QStringLiteral("2026-01-05 08:00:00"));
        QCOMPARE(post(QStringLiteral("donors/update_donor.php"),
                      {{QStringLiteral("donorToUpdate"), QString::fromUtf8(QJsonDocument(given).toJson())}})
                     .body,
                 QByteArray("SUCCESS"));
        // The consent change is the newest log entry: an update whose after state holds the new
        // value.
        const QJsonObject change = history(plainId).first().toObject();
        QCOMPARE(change.value(QLatin1String("action")).toString(), QStringLiteral("update"));
        QCOMPARE(change.value(QLatin1String("after")).toObject().value(QLatin1String("marketingConsent")).toString(),
                 QStringLiteral("given"));

        // Consent accepts only its known words, so maybe is refused with 400.
        given.insert(QStringLiteral("marketingConsent"), QStringLiteral("maybe"));
        QCOMPARE(post(QStringLiteral("donors/update_donor.php"),
                      {{QStringLiteral("donorToUpdate"), QString::fromUtf8(QJsonDocument(given).toJson())}})
                     .status,
                 400);
    }

    // Views and exports are log entries with the person who made them; the log holds only
    // fixed words, and a record of another organisation is not found.
    void viewsAndExportsAreLogged_data()
    {
        // Each row names a record kind, an action, a document and the status the request must get.
        // The document is null when none is sent. The kind other stands for a donor of client b,
        // asked for by client a.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("document");
        QTest::addColumn<int>("status");
        QTest::newRow("view") << "donor"
                              << "view" << QString() << 200;
        QTest::newRow("access request") << "donor"
                                        << "export"
                                        << "access-request" << 200;
        QTest::newRow("donor list") << "client"
                                    << "export"
                                    << "donor-list" << 200;
        QTest::newRow("made-up document") << "donor"
                                          << "export"
                                          << "anything I like" << 400;
        QTest::newRow("unknown action") << "donor"
                                        << "delete" << QString() << 400;
        QTest::newRow("unknown kind") << "receipt"
                                      << "view" << QString() << 400;
        QTest::newRow("another organisation's donor") << "other"
                                                      << "view" << QString() << 404;
    }
    void viewsAndExportsAreLogged()
    {
        QFETCH(QString, kind);
        QFETCH(QString, action);
        QFETCH(QString, document);
        QFETCH(int, status);
        const qint64 own = addDonor(newDonor());
        // Client b's donor is added with b's token and takes the next number from the same
        // counter.
        const qint64 foreign = addDonor(test_support::fullDonor(_otherClientId, _nextNumber++), _otherToken);
        QVERIFY(own > 0 && foreign > 0);
        const bool other = kind == QLatin1String("other");
        // Rows of kind client log against the organisation itself and rows of kind other against
        // b's donor. The remaining rows log against a's own donor.
        const qint64 recordId = kind == QLatin1String("client") ? _clientId : other ? foreign : own;
        Fields fields{{QStringLiteral("recordKind"), other ? QStringLiteral("donor") : kind},
                      {QStringLiteral("recordId"), QString::number(recordId)},
                      {QStringLiteral("action"), action}};
        if (!document.isNull()) {
            fields.append({QStringLiteral("document"), document});
        }
        const Reply r = post(QStringLiteral("audit/record_access.php"), fields);
        QCOMPARE(r.status, status);
        const QJsonArray entries = array(post(QStringLiteral("audit/get_history.php"),
                                              {{QStringLiteral("recordKind"), other ? QStringLiteral("donor") : kind},
                                               {QStringLiteral("recordId"), QString::number(recordId)}},
                                              other ? _otherToken : QString()));
        const QJsonObject newest = entries.first().toObject();
        // A refused request must add no entry, so the newest entry's action differs from the one
        // just refused.
        if (status != 200) {
            QVERIFY(newest.value(QLatin1String("action")).toString() != action);
            return;
        }
        QCOMPARE(newest.value(QLatin1String("action")).toString(), action);
        // An accepted entry names the user and carries the document in its after state. A view
        // sends no document and compares as empty text.
        QVERIFY(!newest.value(QLatin1String("userName")).toString().isEmpty());
        QCOMPARE(newest.value(QLatin1String("after")).toObject().value(QLatin1String("document")).toString(), document);
    }

    // Refused while the youngest standing receipt's period runs, with the date it ends; a
    // cancelled young receipt does not hold the record.
    void anonymiseWaitsForTheKeepingPeriod()
    {
        // One receipt is eight years old and one is from today; only today's can still hold the
        // record.
        const QDate today = QDate::currentDate();
        const qint64 id = addDonor(newDonor());
        QVERIFY(addReceipt(id, today.addYears(-8), "10.00") > 0);
        const qint64 young = addReceipt(id, today, "20.00");
        QVERIFY(young > 0);
        // The tax year of today's receipt ends on the next last day of February (this one
        // when today is in January or February); five years later the record may go.
        const int taxYearEnds = today.month() >= 3 ? today.year() + 1 : today.year();
        // For example, today 2025-06-10 has month 6 ≥ 3, so its tax year ends in 2026. The record
        // is then held until the day before 2031-03-01, which is 2031-02-28. Today 2026-02-10
        // gives the same date. Taking the day before 1 March lands on 29 February in leap years.
        const QDate until = QDate(taxYearEnds + 5, 3, 1).addDays(-1);
        const Reply refused = anonymise(id);
        QCOMPARE(refused.status, 409);
        QVERIFY2(refused.body.contains(day(until).toUtf8()), refused.body.constData());
        // The refusal changed nothing, so the last name is still the one the donor was added with.
        QCOMPARE(donor(id).value(QLatin1String("donorLastName")).toString(), QStringLiteral("Smith"));

        // A cancelled receipt no longer holds the record, so the same request now succeeds.
        QCOMPARE(post(QStringLiteral("receipts/cancel_receipt.php"),
                      {{QStringLiteral("receiptId"), QString::number(young)}, {QStringLiteral("reason"), "Duplicate"}})
                     .body,
                 QByteArray("SUCCESS"));
        QCOMPARE(anonymise(id).body, QByteArray("SUCCESS"));
    }

    // The personal fields become the mark; number, category, receipts and totals stay; the
    // log names the fields and holds none of the old values; the chain stays whole.
    void anonymiseErasesPersonalFieldsOnly()
    {
        const qint64 id = addDonor(newDonor());
        const qint64 number = donor(id).value(QLatin1String("donorNumber")).toInteger();
        // The last day of February more than five tax years back: its period has ended.
        const QDate old(QDate::currentDate().year() - 6, 3, 1);
        // For example, in 2026 old is 2020-03-01, and the receipts fall on 2020-02-29 and
        // 2020-01-21. That tax year ended 2020-02-29, and its five years ran out in 2025.
        QVERIFY(addReceipt(id, old.addDays(-1), "123.45") > 0);
        QVERIFY(addReceipt(id, old.addDays(-40), "0.55") > 0);
        // The mail record keeps the donor's address in a second place, which anonymising must
        // reach too.
        const Fields sent{{QStringLiteral("donorId"), QString::number(id)},
                          {QStringLiteral("document"), QStringLiteral("certificate")},
                          {QStringLiteral("taxYear"), QString::number(old.year() - 1)},
                          {QStringLiteral("address"), QStringLiteral("jp@example.com")},
                          {QStringLiteral("sentAt"), QStringLiteral("2021-03-05 10:00:00")},
                          {QStringLiteral("reply"), QStringLiteral("250 OK")}};
        QCOMPARE(post(QStringLiteral("mail/record_sent.php"), sent).body, QByteArray("SUCCESS"));
        // Totals and the donor's receipt list are captured here to compare after anonymising.
        const QByteArray totalsBefore = post(QStringLiteral("statistics/get_data.php"), {}).body;
        const QByteArray receiptsBefore =
            post(QStringLiteral("receipts/get_all_receipts_for_donor.php"), {{"donorId", QString::number(id)}}).body;

        QCOMPARE(anonymise(id).body, QByteArray("SUCCESS"));

        const KVDonor after = KVDonor::fromJson(donor(id));
        const QString mark = QStringLiteral("Anonymised");
        // Every erased text field must now hold the mark, including the optional name fields,
        // which must therefore be set.
        for (const QString& text :
             {after.donorIDNumber, after.donorIncomeTaxNumber, *after.donorFirstName, *after.donorLastName,
              *after.donorTradingName, after.donorPhysicalAddress, after.donorPostalAddress, after.donorEmailAddress}) {
            QCOMPARE(text, mark);
        }
        // Birth date and both phone numbers are cleared rather than marked.
        QVERIFY(!after.donorBirthDate && !after.donorTelephoneNumber && !after.donorMobileNumber);
        QCOMPARE(after.donorNumber, number);
        QCOMPARE(after.donorCategory, DonorCategory::naturalPerson);
        QCOMPARE(listed(id).value(QLatin1String("donorLastName")).toString(), mark);
        // Totals and receipts must match the earlier replies byte for byte.
        QCOMPARE(post(QStringLiteral("statistics/get_data.php"), {}).body, totalsBefore);
        QCOMPARE(
            post(QStringLiteral("receipts/get_all_receipts_for_donor.php"), {{"donorId", QString::number(id)}}).body,
            receiptsBefore);

        // The record of mail sent to the donor keeps the message, not the address.
        const QJsonArray mail = array(
            post(QStringLiteral("mail/get_sent.php"), {{QStringLiteral("taxYear"), QString::number(old.year() - 1)}}));
        QCOMPARE(mail.size(), 1);
        QCOMPARE(mail.first().toObject().value(QLatin1String("address")).toString(), mark);

        // The newest log entry is the anonymisation. Its after state lists the erased field names,
        // with sentMailAddress standing for the mail record.
        const QJsonObject entry = history(id).first().toObject();
        QCOMPARE(entry.value(QLatin1String("action")).toString(), QStringLiteral("anonymise"));
        const QJsonArray erased =
            entry.value(QLatin1String("after")).toObject().value(QLatin1String("erasedFields")).toArray();
        for (const char* field : {"donorIDNumber", "donorLastName", "donorEmailAddress", "donorBirthDate",
                                  "donorMobileNumber", "donorPhysicalAddress", "sentMailAddress"}) {
            QVERIFY2(erased.contains(QLatin1String(field)), field);
        }
        QVERIFY(!erased.contains(QLatin1String("donorNumber")));
        const QByteArray logged = QJsonDocument(entry).toJson();
        // None of the donor's old values may appear anywhere in the serialized entry.
        for (const char* value :
             {"Smith", "8001015009087", "jp@example.com", "082 333 4444", "Oak Street", "1980-01-01"}) {
            QVERIFY2(!logged.contains(value), value);
        }
        // The audit chain must still verify with the anonymisation entry in it.
        const CliResult verify = runCli({QStringLiteral("audit"), QStringLiteral("verify"), QStringLiteral("--db"),
                                         _server->dbUrl(), QStringLiteral("--password-cost"), QStringLiteral("test")});
        QVERIFY2(verify.exitCode == 0, verify.err.constData());
    }

    void anonymiseIsRefusedWithoutHarm_data()
    {
        // Client b may not anonymise a's donor, and an id 100000 past the new one finds nobody;
        // both answer 404.
        QTest::addColumn<QString>("who");
        QTest::addColumn<int>("status");
        QTest::newRow("another organisation") << "other" << 404;
        QTest::newRow("no such donor") << "missing" << 404;
    }
    void anonymiseIsRefusedWithoutHarm()
    {
        QFETCH(QString, who);
        QFETCH(int, status);
        const qint64 id = addDonor(newDonor());
        const Reply r = who == QLatin1String("other") ? anonymise(id, _otherToken) : anonymise(id + 100000);
        QCOMPARE(r.status, status);
        // In both cases the donor is left untouched.
        QCOMPARE(donor(id).value(QLatin1String("donorLastName")).toString(), QStringLiteral("Smith"));
    }
};

QTEST_GUILESS_MAIN(TestServerPrivacy)
#include "test_server_privacy.moc"
