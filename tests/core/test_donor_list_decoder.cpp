// The donor list's quick reader must give exactly what the JSON document road gives (the same
// rows, or the same kind of error), and the lean rows must give back every member.
#include "classes/donor_list_decoder.h"
#include "core/nv_json.h"
#include "core/nv_utf8.h"
#include "decode_error.h"

#include <QtTest>

namespace {

// The four ends a decode can reach. The catch clauses in run map each exception type to one of the
// last three, so two roads that fail with different exception types compare unequal.
enum class Outcome { rows, notJson, decodeError, notUtf8 };

// For each row i, extras holds needsAttention(i) and marketingConsent(i) as an int pair. These
// come from DonorList's per-row accessors, not from the rows that toList gives, so both are
// compared separately.
struct Result {
    Outcome outcome;
    QList<KVDonorRedacted> donors;
    QList<QPair<bool, int>> extras; // needsAttention, marketingConsent
};

// Calls decode on the input and turns either its DonorList or the exception it throws into a
// Result, so both roads can be compared with ==. On an error, donors and extras stay empty. An
// exception of any other type is not caught and fails the test.
template <typename Decode> Result run(Decode decode, const QByteArray& input)
{
    try {
        const DonorList list = decode(input);
        Result result{Outcome::rows, list.toList(), {}};
        for (qsizetype i = 0; i < list.size(); ++i)
            result.extras.append({list.needsAttention(i), int(list.marketingConsent(i))});
        return result;
    } catch (const NVJsonFormatException&) {
        return {Outcome::notJson, {}, {}};
    } catch (const KVDecodeError&) {
        return {Outcome::decodeError, {}, {}};
    } catch (const NVDecodeCharsetException&) {
        return {Outcome::notUtf8, {}, {}};
    }
}

// One valid donor record that every row starts from. The last name holds a non-ASCII letter, so
// each row also checks that UTF-8 text survives both roads.
const QByteArray one = R"({"donorId": 5, "donorIdHash": "d5", "clientId": 1, "donorNumber": 17,
  "donorCategory": "naturalPerson", "donorStatus": "active", "donorTitle": "Mr", "donorInitials": "J",
  "donorFirstName": "Johan", "donorLastName": "Naudé", "donorTradingName": null, "donorLanguage": "afrikaans",
  "donorGender": "male", "donorEmailAddress": "j@example.org", "donorBirthDate": "1980-01-31 00:00:00"})";

QByteArray withMember(const QByteArray& member)
{
    // The search text must match one byte for byte. The copy is needed because replace changes its
    // array in place. A member text without donorGender yields a record with no gender, as the
    // "gender missing" row uses.
    return "[" + QByteArray(one).replace("\"donorGender\": \"male\"", member) + "]";
}

} // namespace

class TestDonorListDecoder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void quickRoadMatchesDocumentRoad_data();
    void quickRoadMatchesDocumentRoad();
    void leanRowsGiveBackEveryMember();
};

void TestDonorListDecoder::quickRoadMatchesDocumentRoad_data()
{
    QTest::addColumn<QByteArray>("reply");
    // True when scanDonorList accepts the reply. False means it declines and the decoder must
    // still match the document road by another way.
    QTest::addColumn<bool>("quick");  // the quick road takes it
    QTest::addColumn<int>("outcome"); // what both roads give
    const int rows = int(Outcome::rows);
    const int notJson = int(Outcome::notJson);
    const int decodeError = int(Outcome::decodeError);

    // Whitespace around an empty array is still taken by the quick road and gives zero rows.
    QTest::newRow("empty array") << QByteArray(" [ ]\n") << true << rows;
    QTest::newRow("one donor") << "[" + one + "]" << true << rows;
    QTest::newRow("two donors, escapes") << "[" + one + ",\n" + QByteArray(one).replace("Johan", R"(Jo\"han\u00e9)") +
                                                "]"
                                         << true << rows;
    QTest::newRow("flag and consent")
        << withMember(R"("donorGender": "female", "needsAttention": true, "marketingConsent": "given")") << true
        << rows;
    QTest::newRow("flag and consent null")
        << withMember(R"("donorGender": "other", "needsAttention": null, "marketingConsent": null)") << true << rows;
    // A consent text that names no known value makes the quick road decline, and both roads report
    // a decode error.
    QTest::newRow("consent not known") << withMember(R"("donorGender": "male", "marketingConsent": "later")") << false
                                       << decodeError;
    // The unknown member's value nests every JSON value kind, so the quick road must skip
    // arbitrary nesting and still accept the record.
    QTest::newRow("unknown members of every kind")
        << withMember(R"("x": {"a": [1, 2.5, -3, true, false, null, "s", {}]}, "donorGender": "male")") << true << rows;
    QTest::newRow("no birth date")
        << QByteArray(withMember(R"("donorGender": "male")")).replace(R"("1980-01-31 00:00:00")", "null") << true
        << rows;
    // A member written twice makes the quick road decline, yet both roads give rows. The donors
    // comparison then checks that they keep the same one of the two values.
    QTest::newRow("repeated member") << withMember(R"("donorGender": "male", "donorGender": "female")") << false
                                     << rows;
    QTest::newRow("surrogate escape")
        << QByteArray(withMember(R"("donorGender": "male")")).replace("Johan", R"(\ud83d\ude00)") << false << rows;

    QTest::newRow("flag as text") << withMember(R"("donorGender": "male", "needsAttention": "yes")") << false
                                  << decodeError;
    QTest::newRow("consent as number") << withMember(R"("donorGender": "male", "marketingConsent": 1)") << false
                                       << decodeError;
    // Gender matching is case-sensitive: "Male" names no member and is a decode error.
    QTest::newRow("gender names no member") << withMember(R"("donorGender": "Male")") << false << decodeError;
    // The gender member is replaced by an unrelated one, so the required gender is absent.
    QTest::newRow("gender missing") << withMember(R"("x": 1)") << false << decodeError;
    // The document reader keeps a whole number written with a fraction as an integer.
    QTest::newRow("number written 17.0")
        << QByteArray(withMember(R"("donorGender": "male")")).replace("\"donorNumber\": 17", "\"donorNumber\": 17.0")
        << false << rows;
    // A number with a real fraction cannot become the integer donor number, so it is a decode
    // error.
    QTest::newRow("number as fraction")
        << QByteArray(withMember(R"("donorGender": "male")")).replace("\"donorNumber\": 17", "\"donorNumber\": 17.5")
        << false << decodeError;
    // A top-level value that is not an array of objects parses as JSON but fails decoding.
    QTest::newRow("element not an object") << QByteArray("[1]") << false << decodeError;
    QTest::newRow("an object") << one << false << decodeError;
    // A trailing comma, text after the array, and a leading byte order mark are each rejected as
    // malformed JSON by both roads.
    QTest::newRow("trailing comma") << "[" + one + ",]" << false << notJson;
    QTest::newRow("garbage after") << "[" + one + "]x" << false << notJson;
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF[]") << false << notJson;
    // The byte 0xFF never occurs in UTF-8, so both roads report the charset error rather than a
    // JSON one.
    QTest::newRow("not UTF-8") << QByteArray(withMember(R"("donorGender": "male")")).replace("Johan", "Jo\xff") << false
                               << int(Outcome::notUtf8);
}

void TestDonorListDecoder::quickRoadMatchesDocumentRoad()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, quick);
    QFETCH(int, outcome);
    // Only whether the quick road takes the reply is checked here. decodeDonorListUtf8 must then
    // match the document road for rows it takes and for rows it declines.
    QCOMPARE(scanDonorList(reply).has_value(), quick);
    const Result viaDocument =
        run([](const QByteArray& body) { return decodeDonorListWithDocument(NVUtf8::decodeStrict(body)); }, reply);
    const Result viaDecoder = run(decodeDonorListUtf8, reply);
    QCOMPARE(int(viaDocument.outcome), outcome);
    QCOMPARE(int(viaDecoder.outcome), outcome);
    // On any error both lists are empty. On rows this compares every member of every donor, and
    // then the two per-row flags.
    QCOMPARE(viaDecoder.donors, viaDocument.donors);
    QCOMPARE(viaDecoder.extras, viaDocument.extras);
    // Guards against both roads agreeing on an empty list for a reply that holds a donor. Only
    // replies built from one contain "donorId".
    if (outcome == int(Outcome::rows) && reply.contains("donorId"))
        QVERIFY(!viaDecoder.donors.isEmpty());
}

void TestDonorListDecoder::leanRowsGiveBackEveryMember()
{
    const Result read =
        run(decodeDonorListUtf8,
            withMember(R"("donorGender": "female", "needsAttention": true, "marketingConsent": "refused")"));
    QCOMPARE(int(read.outcome), int(Outcome::rows));
    // value(0) gives a default record when the list is empty, so a missing row fails on the field
    // comparisons instead of crashing.
    const KVDonorRedacted& d = read.donors.value(0);
    QCOMPARE(d.donorId, 5);
    QCOMPARE(d.donorIdHash, QString("d5"));
    QCOMPARE(d.donorLastName, QString("Naudé"));
    // A JSON null trading name reads as nullopt, not as an empty string.
    QCOMPARE(d.donorTradingName, std::nullopt);
    QCOMPARE(d.donorGender, DonorGender::female);
    // The birth date text "1980-01-31 00:00:00" becomes that day at midnight.
    QCOMPARE(d.donorBirthDate, QDateTime(QDate(1980, 1, 31), QTime(0, 0)));
    QCOMPARE(read.extras.value(0), (QPair<bool, int>(true, int(MarketingConsent::refused))));

    // Absent and empty texts stay apart; records go in and come out unchanged.
    KVDonorRedacted a = d;
    // A null QString counts as present but empty, while nullopt counts as absent. Both has and
    // utf8 are checked on the rebuilt list.
    a.donorTitle = QString();
    a.donorInitials = std::nullopt;
    // Holds a non-ASCII letter and a character outside the Basic Multilingual Plane, so stored
    // text must keep full UTF-8.
    a.donorFirstName = QString("Zoë 😀");
    a.donorLanguage = "isiZulu";
    a.donorBirthDate = QDateTime(QDate(2001, 12, 31), QTime(23, 59, 58));
    KVDonorRedacted b = d;
    // The second record has no birth date, so an absent date must also survive a round trip.
    b.donorBirthDate.reset();
    b.donorEmailAddress = QString();
    const DonorList list = DonorList::fromRecords({a, b, d});
    QCOMPARE(list.toList(), (QList<KVDonorRedacted>{a, b, d}));
    QVERIFY(list.has(0, DonorList::title) && list.utf8(0, DonorList::title).empty());
    QVERIFY(!list.has(0, DonorList::initials));
    // languages lists distinct language texts in first-seen order. Row 0 adds isiZulu, and rows 1
    // and 2 both carry afrikaans, giving two entries.
    QCOMPARE(list.languages(), (QList<QString>{"isiZulu", "afrikaans"}));
    // language(i) is row i's index into languages(). Row 2's afrikaans sits at index 1.
    QCOMPARE(list.language(2), 1);
}

QTEST_GUILESS_MAIN(TestDonorListDecoder)
#include "test_donor_list_decoder.moc"
