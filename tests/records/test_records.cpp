// The records' JSON forms: strict decoding, equality, and the exact text of toJson.
#include "decode_error.h"
#include "donor_names.h"
#include "json_writer.h"
#include "kv_client.h"
#include "kv_donor.h"
#include "kv_donor_redacted.h"
#include "kv_receipt.h"
#include "nv_helper.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <ctime>

namespace {

// Parses a fixture and stops the whole run with qFatal if the text is not valid JSON or not an
// object. A typing slip in a fixture therefore cannot pass as a decoder that refused its input.
QJsonObject parse(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        qFatal("bad fixture: %s", json.constData());
    }
    return doc.object();
}

// `base` with one member replaced (or removed when `value` is undefined).
QJsonObject with(QJsonObject base, const QString& key, const QJsonValue& value)
{
    // The base object is taken by value, so every call edits a copy and the shared fixtures stay
    // as written. An undefined value is how rows say "member missing", which keeps that case apart
    // from an explicit JSON null.
    if (value.isUndefined()) {
        base.remove(key);
    } else {
        base.insert(key, value);
    }
    return base;
}

// Inside this raw string, "\n" is a JSON escape, so the parsed postalAddress holds a real line
// break; toJson must write it back as "\n". The unknown member "extra" must be ignored when
// reading, and it is absent from the written form checked below.
const QByteArray clientJson = R"({"clientId": 7, "clientIdHash": "h7", "clientName": "Hope",
  "clientName_af": "Hoop", "emailAddress": "a@b.co", "password": "x", "telephone": "012",
  "postalAddress": "PO Box 1\nPretoria", "physicalAddress": "1 Main Rd", "fundNumber": "F1",
  "npoNumber": "N1", "ngoNumber": null, "pboNumber": "P1", "incomeTaxNumber": "T1",
  "logoFileName": "logo.png", "enabled": true, "extra": [1, 2]})";

// A complete donor used by every donor test. The birth date is in the "YYYY-MM-DD HH:MM:SS" text
// form the decoders demand, and several optional members are sent as null rather than left out.
const QByteArray donorJson = R"({"donorId": 3, "donorIdHash": "d3", "clientId": 7,
  "donorNumber": 12, "donorCategory": "naturalPerson", "donorIDNumber": "800101",
  "donorIDType": "RSA ID", "countryOfIssue": null, "donorIncomeTaxNumber": "9",
  "donorStatus": "active", "donorTitle": "Mr", "donorInitials": "J", "donorFirstName": "Jan",
  "donorLastName": "Smith", "donorTradingName": null, "donorPhysicalAddress": "1 Rd",
  "donorPostalAddress": "2 Rd", "donorLanguage": "afrikaans", "donorGender": "male",
  "donorEmailAddress": "j@s.co", "donorBirthDate": "1980-01-01 00:00:00",
  "donorTelephoneNumber": null, "donorMobileNumber": "082"})";

// The whole-number amount 250 reads as 25000 cents. Each row of receiptDecodesAndRefuses changes
// exactly one member of this object, so the other members must stay decodable.
const QByteArray receiptJson = R"({"receiptId": 5, "receiptIdHash": "r5", "donorId": 3,
  "receiptNumber": 17, "receiptDate": "2024-03-05 14:07:09", "receiptAmount": 250,
  "receiptDescription": "Gift"})";

} // namespace

// QtTest runs each private slot as a test. A slot whose name ends in _data fills a table of rows,
// and its partner runs once per row, reading the columns with QFETCH by the same names and types.
class TestRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void clientDecodes();
    void clientRefusesWrongForms_data();
    void clientRefusesWrongForms();
    void clientToJsonKeepsOrderAndNulls();
    void donorDecodes();
    void donorRefusesWrongForms_data();
    void donorRefusesWrongForms();
    void redactedDonorRules_data();
    void redactedDonorRules();
    void donorToJson();
    void donorNames_data();
    void donorNames();
    void receiptDecodesAndRefuses_data();
    void receiptDecodesAndRefuses();
    void receiptToJson();
    void equalityCoversEveryField();
    void dateTimeText_data();
    void dateTimeText();
    void dateTimeTextRefused_data();
    void dateTimeTextRefused();
    void dateTimeKeepsItsTimeOnADaylightSavingDay();
    void shortestDecimal_data();
    void shortestDecimal();
};

void TestRecords::clientDecodes()
{
    const KVClient c = KVClient::fromJson(parse(clientJson));
    QCOMPARE(c.clientId, std::optional<qint64>(7));
    QCOMPARE(c.clientIdHash, std::optional<QString>("h7"));
    QCOMPARE(c.postalAddress, QString("PO Box 1\nPretoria"));
    QVERIFY(!c.ngoNumber);
    QCOMPARE(c.logoFileName, std::optional<QString>("logo.png"));
    QVERIFY(c.enabled);
    // A service without the IT3(d) settings sends none: they read as absent.
    QCOMPARE(c.sarsContactName, std::nullopt);
    QCOMPARE(c.sarsSourceId, std::nullopt);

    // A missing fundNumber reads as absent. A missing enabled, by contrast, is refused in
    // clientRefusesWrongForms, so optional and required members are told apart by name, not by
    // type.
    const KVClient noFund = KVClient::fromJson(with(parse(clientJson), "fundNumber", QJsonValue::Undefined));
    QVERIFY(!noFund.fundNumber);
    const KVClient disabled = KVClient::fromJson(with(parse(clientJson), "enabled", false));
    QVERIFY(!disabled.enabled);
    // A null clientId gives an empty optional rather than an error, which is what lets toJson
    // write null for it and still read it back.
    const KVClient noId = KVClient::fromJson(with(parse(clientJson), "clientId", QJsonValue::Null));
    QVERIFY(!noId.clientId);
}

void TestRecords::clientRefusesWrongForms_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    // The number 1 is refused for a boolean member, so there is no conversion from number to bool;
    // only a JSON true or false is accepted.
    QTest::newRow("enabled as 1") << "enabled" << QJsonValue(1);
    QTest::newRow("enabled missing") << "enabled" << QJsonValue(QJsonValue::Undefined);
    // clientId must be a JSON number with no fraction. The text "7" and the number 7.5 both throw.
    QTest::newRow("clientId as text") << "clientId" << QJsonValue("7");
    QTest::newRow("clientId fraction") << "clientId" << QJsonValue(7.5);
    // clientName is required and may not be null, whereas ngoNumber, which is null in the fixture,
    // may be.
    QTest::newRow("clientName missing") << "clientName" << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("clientName null") << "clientName" << QJsonValue(QJsonValue::Null);
    // Optional string members still check their type: a number in place of text throws instead of
    // being converted.
    QTest::newRow("telephone as number") << "telephone" << QJsonValue(12);
    QTest::newRow("fundNumber as number") << "fundNumber" << QJsonValue(12);
    QTest::newRow("clientIdHash as number") << "clientIdHash" << QJsonValue(1);
}

void TestRecords::clientRefusesWrongForms()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    // Each row must throw KVDecodeError itself. Any other exception type, or a successful decode,
    // fails that row.
    QVERIFY_THROWS_EXCEPTION(KVDecodeError, KVClient::fromJson(with(parse(clientJson), key, value)));
}

void TestRecords::clientToJsonKeepsOrderAndNulls()
{
    KVClient c = KVClient::fromJson(parse(clientJson));
    // Clearing clientId shows that an absent optional is written as null rather than left out of
    // the text.
    c.clientId.reset();
    // The comparison is exact to the byte. Members come in a fixed order rather than alphabetical,
    // with no blanks between them. "extra" is gone, and the four IT3(d) members that the fixture
    // lacks are appended as null.
    QCOMPARE(c.toJson(), QByteArray(R"({"clientId":null,"clientIdHash":"h7","clientName":"Hope",)"
                                    R"("clientName_af":"Hoop","emailAddress":"a@b.co","password":"x",)"
                                    R"("telephone":"012","postalAddress":"PO Box 1\nPretoria",)"
                                    R"("physicalAddress":"1 Main Rd","fundNumber":"F1","npoNumber":"N1",)"
                                    R"("ngoNumber":null,"pboNumber":"P1","incomeTaxNumber":"T1",)"
                                    R"("logoFileName":"logo.png","enabled":true,"sarsContactName":null,)"
                                    R"("sarsContactTelephone":null,"sarsContactEmail":null,"sarsSourceId":null})"));
    // And it reads back to the same record; the IT3(d) settings, when set, too.
    QCOMPARE(KVClient::fromJson(parse(c.toJson())), c);
    // Filling all four IT3(d) members shows they are read back as well as written; with them null,
    // the round trip above cannot tell whether they are ever read.
    c.sarsContactName = QStringLiteral("Thandi");
    c.sarsContactTelephone = QStringLiteral("021");
    c.sarsContactEmail = QStringLiteral("t@b.co");
    c.sarsSourceId = QStringLiteral("S1");
    QCOMPARE(KVClient::fromJson(parse(c.toJson())), c);
}

void TestRecords::donorDecodes()
{
    const KVDonor d = KVDonor::fromJson(parse(donorJson));
    QCOMPARE(d.donorId, std::optional<qint64>(3));
    QCOMPARE(d.donorCategory, DonorCategory::naturalPerson);
    QCOMPARE(d.donorGender, DonorGender::male);
    // The birth-date text carries no zone, so it is read as local time. A UTC value with the same
    // fields would not compare equal.
    QCOMPARE(d.donorBirthDate, std::optional<QDateTime>(QDateTime(QDate(1980, 1, 1), QTime(0, 0), Qt::LocalTime)));
    QVERIFY(!d.donorTradingName);

    const KVDonor noBirth = KVDonor::fromJson(with(parse(donorJson), "donorBirthDate", QJsonValue::Undefined));
    QVERIFY(!noBirth.donorBirthDate);
    // donorId and donorIdHash may both be null at the same time in a full donor; KVDonorRedacted
    // refuses each of these.
    const KVDonor newDonor =
        KVDonor::fromJson(with(with(parse(donorJson), "donorId", QJsonValue::Null), "donorIdHash", QJsonValue::Null));
    QVERIFY(!newDonor.donorId);
    QVERIFY(!newDonor.donorIdHash);
}

void TestRecords::donorRefusesWrongForms_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    // The category is matched against the exact enum spelling. A capitalised or unknown name
    // throws rather than falling back to some default.
    QTest::newRow("category capitalised") << "donorCategory" << QJsonValue("Company");
    QTest::newRow("category unknown") << "donorCategory" << QJsonValue("club");
    QTest::newRow("category missing") << "donorCategory" << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("status null") << "donorStatus" << QJsonValue(QJsonValue::Null);
    // Gender takes the enum name; a label meant for display is refused.
    QTest::newRow("gender display text") << "donorGender" << QJsonValue("Not Specified");
    // A birth date present as a value must be exactly "YYYY-MM-DD HH:MM:SS". Empty text, the ISO
    // "T" separator, a date alone and a number each throw; only null or a missing member gives an
    // absent date.
    QTest::newRow("birth date empty") << "donorBirthDate" << QJsonValue("");
    QTest::newRow("birth date with T") << "donorBirthDate" << QJsonValue("1980-01-01T00:00:00");
    QTest::newRow("birth date only date") << "donorBirthDate" << QJsonValue("1980-01-01");
    QTest::newRow("birth date as number") << "donorBirthDate" << QJsonValue(1980);
    QTest::newRow("donorNumber as text") << "donorNumber" << QJsonValue("12");
    // Required members throw when missing or null. These include clientId and the ID number, and,
    // in the last row, the e-mail address.
    QTest::newRow("clientId missing") << "clientId" << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("ID number null") << "donorIDNumber" << QJsonValue(QJsonValue::Null);
    QTest::newRow("language as number") << "donorLanguage" << QJsonValue(1);
    QTest::newRow("e-mail missing") << "donorEmailAddress" << QJsonValue(QJsonValue::Undefined);
}

void TestRecords::donorRefusesWrongForms()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QVERIFY_THROWS_EXCEPTION(KVDecodeError, KVDonor::fromJson(with(parse(donorJson), key, value)));
}

void TestRecords::redactedDonorRules_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<bool>("decodes");
    // The "as sent" row adds an unknown member, "extra" set to 1, and still decodes. This shows
    // that the redacted form also ignores members it does not know.
    QTest::newRow("as sent") << "extra" << QJsonValue(1) << true;
    // Unlike KVDonor, the redacted form needs donorId and donorIdHash to be present and not null,
    // yet it accepts a null first name.
    QTest::newRow("donorId null") << "donorId" << QJsonValue(QJsonValue::Null) << false;
    QTest::newRow("donorIdHash missing") << "donorIdHash" << QJsonValue(QJsonValue::Undefined) << false;
    QTest::newRow("no first name") << "donorFirstName" << QJsonValue(QJsonValue::Null) << true;
    QTest::newRow("category capitalised") << "donorCategory" << QJsonValue("Trust") << false;
}

void TestRecords::redactedDonorRules()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(bool, decodes);
    const QJsonObject o = with(parse(donorJson), key, value);
    if (decodes) {
        const KVDonorRedacted d = KVDonorRedacted::fromJson(o);
        // Only donorNumber and the e-mail address are checked, as evidence that the fields the
        // redacted form keeps come through unchanged.
        QCOMPARE(d.donorNumber, 12);
        QCOMPARE(d.donorEmailAddress, QString("j@s.co"));
    } else {
        QVERIFY_THROWS_EXCEPTION(KVDecodeError, KVDonorRedacted::fromJson(o));
    }
}

void TestRecords::donorToJson()
{
    KVDonor d = KVDonor::fromJson(parse(donorJson));
    // Clearing the birth date, the id and the hash shows that each is written as null.
    d.donorBirthDate.reset();
    d.donorId.reset();
    d.donorIdHash.reset();
    d.donorFirstName = QString::fromUtf8("Zoë");
    const QByteArray json = d.toJson();
    // natureOfPerson, marketingConsent and marketingConsentDate are not in the fixture. A donor
    // decoded without them writes null, "notAsked" and null.
    QCOMPARE(json, QByteArray(R"({"donorId":null,"donorIdHash":null,"clientId":7,"donorNumber":12,)"
                              R"("donorCategory":"naturalPerson","donorIDNumber":"800101",)"
                              R"("donorIDType":"RSA ID","countryOfIssue":null,)"
                              R"("donorIncomeTaxNumber":"9","donorStatus":"active",)"
                              R"("donorTitle":"Mr","donorInitials":"J","donorFirstName":"Zoë",)"
                              R"("donorLastName":"Smith","donorTradingName":null,)"
                              R"("donorPhysicalAddress":"1 Rd","donorPostalAddress":"2 Rd",)"
                              R"("donorLanguage":"afrikaans","donorGender":"male",)"
                              R"("donorEmailAddress":"j@s.co","donorBirthDate":null,)"
                              R"("donorTelephoneNumber":null,"donorMobileNumber":"082","natureOfPerson":null,)"
                              R"("marketingConsent":"notAsked","marketingConsentDate":null})"));
    QCOMPARE(KVDonor::fromJson(parse(json)), d);
    // A date that is set is written in the same space-separated form that the decoder accepts, so
    // the pair round-trips.
    d.donorBirthDate = QDateTime(QDate(2001, 12, 31), QTime(0, 0), Qt::LocalTime);
    QVERIFY(d.toJson().contains(R"("donorBirthDate":"2001-12-31 00:00:00")"));
}

// Each place writes a donor's name by its own rule; one row shows all of them side by side.
void TestRecords::donorNames_data()
{
    // In the first three name columns, title, initials and last name are joined with one blank
    // each even when a part is null or empty. This leaves leading or double blanks, and only
    // fileName trims them.
    QTest::addColumn<QString>("category");
    QTest::addColumn<QJsonValue>("title");
    QTest::addColumn<QJsonValue>("initials");
    QTest::addColumn<QJsonValue>("trading");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QString>("receiptBlock");
    QTest::addColumn<QString>("fileName"); // the certificate's name, else the donor number
    const QJsonValue none(QJsonValue::Null);
    QTest::newRow("person") << "naturalPerson" << QJsonValue("Mr") << QJsonValue("J") << none << "Mr J Smith"
                            << "Mr J Smith"
                            << "Mr J Smith"
                            << "Mr J Smith";
    // An empty title keeps the blank before the initials, giving " J Smith". The file name trims
    // this to "J Smith".
    QTest::newRow("person, empty title") << "naturalPerson" << QJsonValue("") << QJsonValue("J") << none << " J Smith"
                                         << " J Smith"
                                         << " J Smith"
                                         << "J Smith";
    // A parent or guardian's trading name "X" is ignored. Null title and initials leave two blanks
    // before the last name.
    QTest::newRow("guardian, last name only") << "parentGuardian" << none << none << QJsonValue("X") << "  Smith"
                                              << "  Smith"
                                              << "  Smith"
                                              << "Smith";
    // A school with no trading name has no display or certificate name. The receipt block still
    // uses the person's parts, and the file name falls back to "Donor " plus donorNumber 12.
    QTest::newRow("school without trading name") << "school" << QJsonValue("Mr") << QJsonValue("J") << none << ""
                                                 << ""
                                                 << "Mr J Smith"
                                                 << "Donor 12";
    // A company with a trading name shows it for display and certificate, but the receipt block is
    // still built from title, initials and last name; here that gives "  Smith".
    QTest::newRow("company") << "company" << none << none << QJsonValue("Acme (Pty) Ltd") << "Acme (Pty) Ltd"
                             << "Acme (Pty) Ltd"
                             << "  Smith"
                             << "Acme (Pty) Ltd";
    // A title with null initials gives "Mr  Smith" with a double blank. The empty certificate name
    // again sends the file name to "Donor 12".
    QTest::newRow("company without trading name") << "company" << QJsonValue("Mr") << none << none << ""
                                                  << ""
                                                  << "Mr  Smith"
                                                  << "Donor 12";
    // The "/" in the trading name becomes "_" only in the file name. Display and certificate keep
    // the slash.
    QTest::newRow("trust, slash in the name") << "trust" << none << none << QJsonValue("A/B Trust") << "A/B Trust"
                                              << "A/B Trust"
                                              << "  Smith"
                                              << "A_B Trust";
}

void TestRecords::donorNames()
{
    QFETCH(QString, category);
    QFETCH(QJsonValue, title);
    QFETCH(QJsonValue, initials);
    QFETCH(QJsonValue, trading);
    QFETCH(QString, display);
    QFETCH(QString, certificate);
    QFETCH(QString, receiptBlock);
    QFETCH(QString, fileName);
    // Only the category, title, initials and trading name change. The last name "Smith" and
    // donorNumber 12 come from the fixture.
    QJsonObject o = with(parse(donorJson), "donorCategory", category);
    o = with(with(with(o, "donorTitle", title), "donorInitials", initials), "donorTradingName", trading);
    // The same object is decoded both ways; the two forms must agree on the display name and on
    // the file name.
    const KVDonorRedacted redacted = KVDonorRedacted::fromJson(o);
    const KVDonor donor = KVDonor::fromJson(o);
    QCOMPARE(redacted.nameToDisplay(), display);
    QCOMPARE(DonorNames::display(donor), display);
    QCOMPARE(DonorNames::certificate(donor), certificate);
    QCOMPARE(DonorNames::receiptBlock(donor), receiptBlock);
    QCOMPARE(DonorNames::fileName(donor), fileName);
    // hasCertificateName must be true exactly when the certificate text has something besides
    // blanks, which ties it to the empty rows above.
    QCOMPARE(DonorNames::hasCertificateName(donor), !certificate.trimmed().isEmpty());
    QCOMPARE(DonorNames::fileName(redacted), DonorNames::fileName(donor));
}

void TestRecords::receiptDecodesAndRefuses_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<qint64>("cents");
    // The cents column is read only by rows that decode. For example, 250 Rand becomes 25000 cents
    // and 12.5 becomes 1250.
    QTest::newRow("integer amount") << "receiptAmount" << QJsonValue(250) << true << qint64(25000);
    QTest::newRow("fraction amount") << "receiptAmount" << QJsonValue(12.5) << true << qint64(1250);
    // The double written as 1.005 is stored slightly below 1.005. Rounding the exact product of
    // that stored value and 100 would give 100, yet this row expects 101 cents.
    QTest::newRow("amount rounded to the cent") << "receiptAmount" << QJsonValue(1.005) << true << qint64(101);
    // As a double, 0.1 + 0.2 is 0.30000000000000004; it must still read as exactly 30 cents.
    QTest::newRow("amount noise") << "receiptAmount" << QJsonValue(0.1 + 0.2) << true << qint64(30);
    // Stored by older services: read so that a list shows them; input refuses them elsewhere.
    QTest::newRow("amount zero") << "receiptAmount" << QJsonValue(0) << true << qint64(0);
    // A positive amount that rounds to zero cents is accepted in the same way as zero itself.
    QTest::newRow("amount rounds to zero") << "receiptAmount" << QJsonValue(1e-300) << true << qint64(0);
    QTest::newRow("amount negative") << "receiptAmount" << QJsonValue(-5.5) << true << qint64(-550);
    // A magnitude of 10^13 Rand is refused with either sign. 9999999999999.99, just below it,
    // decodes to 999999999999999 cents, so the limit lies between the two.
    QTest::newRow("amount -10^13 Rand") << "receiptAmount" << QJsonValue(-1e13) << false << qint64(25000);
    QTest::newRow("amount 10^13 Rand") << "receiptAmount" << QJsonValue(1e13) << false << qint64(25000);
    QTest::newRow("largest amount") << "receiptAmount" << QJsonValue(9999999999999.99) << true
                                    << qint64(999999999999999);
    // The amount must be a JSON number: text and null both throw.
    QTest::newRow("amount as text") << "receiptAmount" << QJsonValue("250") << false << qint64(25000);
    QTest::newRow("amount null") << "receiptAmount" << QJsonValue(QJsonValue::Null) << false << qint64(25000);
    // The receipt date needs the full time to whole seconds. Both a date alone and a fraction of a
    // second are refused.
    QTest::newRow("date without time") << "receiptDate" << QJsonValue("2024-03-05") << false << qint64(25000);
    QTest::newRow("date with fraction of seconds")
        << "receiptDate" << QJsonValue("2024-03-05 14:07:09.5") << false << qint64(25000);
    // A null receiptId decodes.
    QTest::newRow("new receipt") << "receiptId" << QJsonValue(QJsonValue::Null) << true << qint64(25000);
    QTest::newRow("donorId missing") << "donorId" << QJsonValue(QJsonValue::Undefined) << false << qint64(25000);
    QTest::newRow("receiptNumber as text") << "receiptNumber" << QJsonValue("17") << false << qint64(25000);
    QTest::newRow("description as number") << "receiptDescription" << QJsonValue(3) << false << qint64(25000);
}

void TestRecords::receiptDecodesAndRefuses()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(bool, decodes);
    QFETCH(qint64, cents);
    const QJsonObject o = with(parse(receiptJson), key, value);
    if (!decodes) {
        // Refused rows stop here, so their cents value is never compared.
        QVERIFY_THROWS_EXCEPTION(KVDecodeError, KVReceipt::fromJson(o));
        return;
    }
    const KVReceipt r = KVReceipt::fromJson(o);
    QCOMPARE(r.receiptAmount.cents(), cents);
    // Rows that decode also check that the untouched date reads as local time.
    QCOMPARE(r.receiptDate, QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::LocalTime));
}

void TestRecords::receiptToJson()
{
    KVReceipt r = KVReceipt::fromJson(parse(receiptJson));
    // A whole amount is written as 250.0, not 250. The seven register and in-kind members, which
    // the fixture lacks, come out as null.
    QCOMPARE(r.toJson(),
             QByteArray(R"({"receiptId":5,"receiptIdHash":"r5","donorId":3,)"
                        R"("receiptNumber":17,"receiptDate":"2024-03-05 14:07:09",)"
                        R"("receiptAmount":250.0,"receiptDescription":"Gift",)"
                        R"("donationKind":null,"inKindDescription":null,"valuationBasis":null,"receiptStatus":null,)"
                        R"("cancelReason":null,"replacesReceiptId":null,"issuedAt":null})"));
    r.receiptId.reset();
    r.receiptIdHash.reset();
    r.receiptDescription.reset();
    // Setting 1234 cents is written as 12.34, with no padding or extra digits.
    r.receiptAmount = Money::fromCents(1234);
    QCOMPARE(r.toJson(),
             QByteArray(R"({"receiptId":null,"receiptIdHash":null,"donorId":3,)"
                        R"("receiptNumber":17,"receiptDate":"2024-03-05 14:07:09",)"
                        R"("receiptAmount":12.34,"receiptDescription":null,)"
                        R"("donationKind":null,"inKindDescription":null,"valuationBasis":null,"receiptStatus":null,)"
                        R"("cancelReason":null,"replacesReceiptId":null,"issuedAt":null})"));
    // The round trip must also hold with a null id, a null hash and a null description.
    QCOMPARE(KVReceipt::fromJson(parse(r.toJson())), r);
    // The register's and the in-kind members travel both ways.
    r.donationKind = QStringLiteral("inKind");
    r.inKindDescription = QStringLiteral("Two laptops");
    r.valuationBasis = QStringLiteral("Invoice");
    r.receiptStatus = QStringLiteral("cancelled");
    r.cancelReason = QStringLiteral("Wrong donor");
    r.replacesReceiptId = 4;
    r.issuedAt = QDateTime(QDate(2024, 3, 6), QTime(9, 0), Qt::LocalTime);
    QCOMPARE(KVReceipt::fromJson(parse(r.toJson())), r);
    // The helpers agree with donationKind "inKind" and receiptStatus "cancelled". Here, with
    // status "cancelled" and issuedAt set, isIssued is false.
    QVERIFY(r.isInKind() && r.isCancelled() && !r.isIssued());
}

void TestRecords::equalityCoversEveryField()
{
    const KVReceipt r = KVReceipt::fromJson(parse(receiptJson));
    KVReceipt other = r;
    QVERIFY(other == r);
    // A trailing blank alone breaks equality, so strings are compared as they are, not trimmed.
    other.receiptDescription = QString("Gift ");
    QVERIFY(!(other == r));
    other = r;
    // A difference of one cent, 25001 against 25000, is enough to make two receipts unequal.
    other.receiptAmount = Money::fromCents(25001);
    QVERIFY(!(other == r));

    const KVDonor d = KVDonor::fromJson(parse(donorJson));
    KVDonor d2 = d;
    // An absent optional differs from a present one.
    d2.donorMobileNumber.reset();
    QVERIFY(!(d2 == d));
    d2 = d;
    // A member that the fixture does not set at all still takes part in equality.
    d2.natureOfPerson = QStringLiteral("INDIVIDUAL");
    QVERIFY(!(d2 == d));
    d2 = d;
    d2.marketingConsentDate = QDateTime(QDate(2026, 1, 1), QTime(0, 0)); // the last field counts too
    QVERIFY(!(d2 == d));

    const KVClient c = KVClient::fromJson(parse(clientJson));
    KVClient c2 = c;
    c2.enabled = false;
    QVERIFY(!(c2 == c));
    // Equal records must hash equally. KVClient(c) makes a separate copy to hash.
    QCOMPARE(qHash(c), qHash(KVClient(c)));
}

void TestRecords::dateTimeText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected");
    QTest::newRow("plain") << "2024-03-05 14:07:09" << QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::LocalTime);
    // The reader rolls out-of-range fields over instead of refusing them: month 13 of 2024 becomes
    // January 2025, and day 32 of January becomes 1 February.
    QTest::newRow("month 13 carries") << "2024-13-01 00:00:00"
                                      << QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::LocalTime);
    QTest::newRow("day 32 carries") << "2024-01-32 00:00:00"
                                    << QDateTime(QDate(2024, 2, 1), QTime(0, 0), Qt::LocalTime);
    // Pieces beyond the third in the date or the time, and text after the second blank, are
    // dropped, so "-9", ":1" and "x" change nothing.
    QTest::newRow("extra pieces ignored")
        << "2024-03-05-9 14:07:09:1 x" << QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::LocalTime);
}

void TestRecords::dateTimeText()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    QCOMPARE(NVHelper::dateTimeFromMySQLDateTime(text), expected);
    // The writer is checked on every row with the same fixed date, which is padded to four-digit
    // years and two-digit fields.
    QCOMPARE(NVHelper::dateTimeToMySQLDateTime(QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::LocalTime)),
             QString("2025-01-01 00:00:00"));
}

void TestRecords::dateTimeTextRefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("date alone") << "2024-03-05";
    // Years the four-digit form cannot hold: they would not read back.
    QTest::newRow("year 0") << "0-03-05 14:07:09";
    // Years 0 and 0000 are refused even though the text has the full form.
    QTest::newRow("year 0000") << "0000-01-01 00:00:00";
    QTest::newRow("twelve-digit year") << "999999999999-01-01 00:00:00";
    // Second 60 carries into the next day, year 10000, which the four-digit form cannot hold.
    QTest::newRow("carried past 9999") << "9999-12-31 23:59:60";
    QTest::newRow("negative year") << "-5-01-01 00:00:00";
    QTest::newRow("T separator") << "2024-03-05T14:07:09";
    // With only two pieces in the date, reading is refused; extra pieces are dropped, but missing
    // ones are not filled in.
    QTest::newRow("two date pieces") << "2024-03 14:07:09";
    // The seconds piece "09.250" is not a whole number, so it is refused, unlike a separate extra
    // piece such as ":1".
    QTest::newRow("fraction of seconds") << "2024-03-05 14:07:09.250";
    QTest::newRow("empty") << "";
}

void TestRecords::dateTimeTextRefused()
{
    QFETCH(QString, text);
    // Any std::exception passes here, so these rows do not fix the exception type.
    QVERIFY_THROWS_EXCEPTION(std::exception, NVHelper::dateTimeFromMySQLDateTime(text));
}

void TestRecords::dateTimeKeepsItsTimeOnADaylightSavingDay()
{
    // Late in the month the reader carries days; the written time of day must stay as written.
    const QByteArray oldZone = qgetenv("TZ");
    // Europe/Berlin moves its clocks on 30 March and 26 October 2025. tzset makes the C library
    // reread TZ, so local time now follows this zone.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    // On 30 March in this zone, local time jumps from 02:00 to 03:00, so 03:30 exists but lies
    // just after the gap.
    const QDateTime springForward = NVHelper::dateTimeFromMySQLDateTime("2025-03-30 03:30:00");
    const QDateTime fallBack = NVHelper::dateTimeFromMySQLDateTime("2025-10-26 14:00:00");
    // TZ is restored before any QCOMPARE, because a failing QCOMPARE returns from the slot and
    // would leave the zone set for later tests. isNull tells an unset variable apart from one that
    // is set but empty.
    oldZone.isNull() ? qunsetenv("TZ") : qputenv("TZ", oldZone);
    tzset();
    QCOMPARE(springForward.time(), QTime(3, 30));
    QCOMPARE(springForward.date(), QDate(2025, 3, 30));
    QCOMPARE(fallBack.time(), QTime(14, 0));
}

void TestRecords::shortestDecimal_data()
{
    QTest::addColumn<double>("number");
    QTest::addColumn<QByteArray>("text");
    // Whole numbers get ".0", so 100 is written as "100.0" and 0 as "0.0".
    QTest::newRow("whole") << 100.0 << QByteArray("100.0");
    QTest::newRow("1500") << 1500.0 << QByteArray("1500.0");
    QTest::newRow("half") << 12.5 << QByteArray("12.5");
    // The text is the shortest that reads back to the same double, which takes 17 significant
    // digits for this sum.
    QTest::newRow("sum") << 0.1 + 0.2 << QByteArray("0.30000000000000004");
    QTest::newRow("cents") << 1234.56 << QByteArray("1234.56");
    QTest::newRow("zero") << 0.0 << QByteArray("0.0");
    // Too small or too large for plain notation in a fixed buffer: scientific, never garbage.
    QTest::newRow("tiny") << 1e-300 << QByteArray("1e-300");
    QTest::newRow("denormal") << 5e-324 << QByteArray("5e-324");
    QTest::newRow("negative tiny") << -1e-100 << QByteArray("-1e-100");
    // Large exponents carry an explicit "+" sign, while small ones carry "-".
    QTest::newRow("huge") << 1e300 << QByteArray("1e+300");
}

void TestRecords::shortestDecimal()
{
    QFETCH(double, number);
    QFETCH(QByteArray, text);
    QCOMPARE(JsonWriter::shortestDecimal(number), text);
}

// QTEST_GUILESS_MAIN creates a QCoreApplication, with no GUI, before running every slot in order.
QTEST_GUILESS_MAIN(TestRecords)
#include "test_records.moc"
