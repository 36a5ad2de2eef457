// The quick receipt list scanner must give exactly what the JSON document road gives: the same
// records, or the same kind of error.
#include "classes/receipt_list_decoder.h"
#include "core/nv_json.h"
#include "core/nv_utf8.h"
#include "decode_error.h"

#include <QtTest>

namespace {

// Three failure kinds, one per exception type that `run` catches, plus the case where records were
// produced.
enum class Outcome { records, notJson, decodeError, notUtf8 };

struct Result {
    Outcome outcome;
    QList<KVReceipt> receipts;
};

// Calls `decode` and turns the three known exceptions into outcomes with an empty list. Any other
// exception escapes and fails the test. Because failures carry empty lists, comparing lists is
// only meaningful when both sides produced records.
template <typename Decode, typename Input> Result run(Decode decode, const Input& input)
{
    try {
        return {Outcome::records, decode(input)};
    } catch (const NVJsonFormatException&) {
        return {Outcome::notJson, {}};
    } catch (const KVDecodeError&) {
        return {Outcome::decodeError, {}};
    } catch (const NVDecodeCharsetException&) {
        return {Outcome::notUtf8, {}};
    }
}

// A reply of `count` receipts long enough to be read in two halves; `middle` replaces the
// element in the middle.
QByteArray longReply(int count, const QByteArray& middle = {})
{
    // For element i, the receipt id and number are i, the donor is `i % 97`, the month is `i % 12
    // + 1`, the day is `i % 28 + 1` (always valid), the minute is `i % 60` and the amount is
    // `i.25`. For example, i = 10 gives amount 10.25 on 11 November at 10:10. The ë in every
    // description puts multi-byte UTF-8 into each element.
    QByteArray reply = "[";
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            reply += ',';
        // The element at `count / 2`, which is 6000 for 12000, is swapped for `middle` only when
        // one is given.
        if (i == count / 2 && !middle.isEmpty()) {
            reply += middle;
            continue;
        }
        reply += QStringLiteral(
                     R"({"receiptId":%1,"receiptIdHash":"h%1","donorId":%2,"receiptNumber":%1,)"
                     R"("receiptDate":"2024-%3-%4 10:%5:00","receiptAmount":%1.25,"receiptDescription":"Gift %1 Zoë"})")
                     .arg(i)
                     .arg(i % 97)
                     .arg(i % 12 + 1, 2, 10, QChar('0'))
                     .arg(i % 28 + 1, 2, 10, QChar('0'))
                     .arg(i % 60, 2, 10, QChar('0'))
                     .toUtf8();
    }
    return reply + "]";
}

// A complete receipt with every member the decoder requires, used as the base for most rows.
const QString one = R"({"receiptId": 5, "receiptIdHash": "r5", "donorId": 3, "receiptNumber": 17,
  "receiptDate": "2024-03-05 14:07:09", "receiptAmount": 250, "receiptDescription": "Gift"})";

// Replaces the text of the amount member with `member`. That text must itself contain a
// `receiptAmount` if the receipt is meant to keep one.
QString withMember(const QString& member)
{
    QString text = one;
    return text.replace("\"receiptAmount\": 250", member);
}

} // namespace

class TestReceiptDecoder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void quickRoadMatchesDocumentRoad_data();
    void quickRoadMatchesDocumentRoad();
    void halvesMatchWholeReply_data();
    void halvesMatchWholeReply();
    void oddAmountsNeverBlankAList();
    void newMembersAreRead();
};

// `reply` is the text both roads decode. `quick` says whether `scanReceiptList` handles it itself
// rather than declining. `outcome` is the result both roads must reach.
void TestReceiptDecoder::quickRoadMatchesDocumentRoad_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("quick");  // the quick road takes it
    QTest::addColumn<int>("outcome"); // what both roads give
    const int records = int(Outcome::records);
    const int notJson = int(Outcome::notJson);
    const int decodeError = int(Outcome::decodeError);

    QTest::newRow("empty array") << " [ ]\n" << true << records;
    QTest::newRow("one receipt") << "[" + one + "]" << true << records;
    QTest::newRow("two receipts, white space") << "[\n\t" + one + " ,\r\n" + one + "\n]" << true << records;
    QTest::newRow("nulls and fraction amount")
        << R"([{"receiptId": null, "receiptIdHash": null, "donorId": 3, "receiptNumber": -2,
              "receiptDate": "1999-12-31 23:59:59", "receiptAmount": 0.30000000000000004,
              "receiptDescription": null}])"
        << true << records;
    QTest::newRow("optional members missing")
        << R"([{"donorId": 0, "receiptNumber": 1, "receiptDate": "2024-01-01 00:00:00", "receiptAmount": 12.50}])"
        << true << records;
    // Every member a receipt has: a cancelled in-kind receipt that replaced another.
    QTest::newRow("register and kind members")
        << "[" +
               withMember(R"("receiptAmount": 250, "receiptStatus": "cancelled", "cancelReason": "Wrong donor",)"
                          R"( "replacesReceiptId": 4, "issuedAt": "2024-03-06 09:00:00", "donationKind": "inKind",)"
                          R"( "inKindDescription": "Two laptops", "valuationBasis": "Dealer's quote")") +
               "]"
        << true << records;
    QTest::newRow("kind members null") << "[" +
                                              withMember(R"("receiptAmount": 250, "donationKind": null,)"
                                                         R"( "inKindDescription": null, "valuationBasis": null)") +
                                              "]"
                                       << true << records;
    QTest::newRow("kind as number") << "[" + withMember(R"("receiptAmount": 250, "donationKind": 1)") + "]" << false
                                    << decodeError;
    QTest::newRow("amount rounded to the cent")
        << "[" + withMember(R"("receiptAmount": 1.005)") + "]" << true << records;
    // Older databases hold such amounts: a list shows them rather than refusing them all.
    QTest::newRow("amount zero") << "[" + withMember(R"("receiptAmount": 0)") + "]" << true << records;
    QTest::newRow("amount zero as 0.0") << "[" + withMember(R"("receiptAmount": 0.0)") + "]" << true << records;
    QTest::newRow("amount negative") << "[" + withMember(R"("receiptAmount": -12.50)") + "]" << true << records;
    QTest::newRow("amount below half a cent") << "[" + withMember(R"("receiptAmount": 0.001)") + "]" << true << records;
    // The scanner declines any number written with an exponent, here and in the exponent rows
    // further down. The document road still reads them, and both roads must produce the same
    // records.
    QTest::newRow("amount tiny") << "[" + withMember(R"("receiptAmount": 1e-300)") + "]" << false << records;
    QTest::newRow("amount -10^13 Rand") << "[" + withMember(R"("receiptAmount": -10000000000000)") + "]" << false
                                        << decodeError;
    QTest::newRow("amount 10^13 Rand") << "[" + withMember(R"("receiptAmount": 10000000000000)") + "]" << false
                                       << decodeError;
    QTest::newRow("escapes in text") << "[" +
                                            QString(one).replace("\"Gift\"",
                                                                 R"("say \"hi\" \\ \/ \b\f\n\r\t \u00e9 Zoë")") +
                                            "]"
                                     << true << records;
    // A surrogate pair escape, a raw line break in text, a repeated member and an integer written
    // as 5.0 all make the scanner decline. The records must still come out identical via the
    // document road.
    QTest::newRow("surrogate escape") << "[" + QString(one).replace("\"Gift\"", R"("\ud83d\ude00")") + "]" << false
                                      << records;
    QTest::newRow("unknown members of every kind")
        << "[" +
               withMember(
                   R"("x": {"a": [1, 2.5, -3, true, false, null, "s", {}], "b": []}, "y": "z", "receiptAmount": 250)") +
               "]"
        << true << records;
    QTest::newRow("unknown member with exponent")
        << "[" + withMember(R"("x": 1e5, "receiptAmount": 250)") + "]" << false << records;
    QTest::newRow("amount with exponent") << "[" + withMember(R"("receiptAmount": 2.5e2)") + "]" << false << records;
    QTest::newRow("integer written 5.0") << "[" + QString(one).replace("\"donorId\": 3", "\"donorId\": 3.0") + "]"
                                         << false << records;
    QTest::newRow("day beyond 28") << "[" + QString(one).replace("2024-03-05", "2024-02-29") + "]" << true << records;
    QTest::newRow("day 31") << "[" + QString(one).replace("2024-03-05", "2024-01-31") + "]" << true << records;
    // February 30 and month 13 are taken by the scanner and must give the same records as the
    // document road. Year 0 is refused by both roads.
    QTest::newRow("February 30 carries") << "[" + QString(one).replace("2024-03-05", "2023-02-30") + "]" << true
                                         << records;
    QTest::newRow("year 0") << "[" + QString(one).replace("2024-03-05", "0000-03-05") + "]" << false << decodeError;
    QTest::newRow("month 13 carries") << "[" + QString(one).replace("2024-03-05", "2024-13-05") + "]" << true
                                      << records;
    // The document reader lets a raw line break inside a text pass; the scanner leaves it to it.
    QTest::newRow("raw line break in text") << "[" + QString(one).replace("Gift", "Gi\nft") + "]" << false << records;
    QTest::newRow("repeated member") << "[" + withMember(R"("receiptAmount": 1, "receiptAmount": 2)") + "]" << false
                                     << records;

    const QString allMembers = R"("donationKind": "inKind", "inKindDescription": "Two laptops",
        "valuationBasis": "market value", "receiptStatus": "cancelled", "cancelReason": "Wrong donor",
        "replacesReceiptId": 4, "issuedAt": "2024-03-06 08:30:00", "receiptAmount": 250)";
    QTest::newRow("all fourteen members") << "[" + withMember(allMembers) + "]" << true << records;
    QTest::newRow("new members null")
        << "[" + withMember(R"("donationKind": null, "inKindDescription": null, "valuationBasis": null,
               "receiptStatus": null, "cancelReason": null, "replacesReceiptId": null, "issuedAt": null,
               "receiptAmount": 250)") +
               "]"
        << true << records;
    QTest::newRow("kind as number") << "[" + withMember(R"("donationKind": 1, "receiptAmount": 250)") + "]" << false
                                    << decodeError;
    QTest::newRow("status as true") << "[" + withMember(R"("receiptStatus": true, "receiptAmount": 250)") + "]" << false
                                    << decodeError;
    QTest::newRow("replaced receipt as text")
        << "[" + withMember(R"("replacesReceiptId": "4", "receiptAmount": 250)") + "]" << false << decodeError;
    QTest::newRow("replaced receipt as fraction")
        << "[" + withMember(R"("replacesReceiptId": 4.5, "receiptAmount": 250)") + "]" << false << decodeError;
    QTest::newRow("issued at as number") << "[" + withMember(R"("issuedAt": 20240306, "receiptAmount": 250)") + "]"
                                         << false << decodeError;
    QTest::newRow("issued at without time")
        << "[" + withMember(R"("issuedAt": "2024-03-06", "receiptAmount": 250)") + "]" << false << decodeError;
    // A byte order mark before the array is not JSON to either road.
    QTest::newRow("byte order mark") << QString(QChar(0xfeff)) + "[]" << false << notJson;
    QTest::newRow("bad literal in unknown member")
        << "[" + withMember(R"("x": tru, "receiptAmount": 250)") + "]" << false << notJson;
    QTest::newRow("object closed by bracket") << "[" + QString(one).chopped(1) + "]]" << false << notJson;

    QTest::newRow("empty text") << "" << false << notJson;
    QTest::newRow("plain words") << "no receipts" << false << notJson;
    QTest::newRow("trailing comma") << "[" + one + ",]" << false << notJson;
    QTest::newRow("garbage after") << "[" + one + "]x" << false << notJson;
    QTest::newRow("truncated") << "[" + one.left(40) << false << notJson;

    // A lone object is valid JSON but the wrong shape, so it must be a decode error, not a JSON
    // error. The same holds for an array element that is not an object.
    QTest::newRow("an object") << one << false << decodeError;
    QTest::newRow("element not an object") << "[1]" << false << decodeError;
    QTest::newRow("donorId missing") << "[" + QString(one).replace("\"donorId\": 3,", "") + "]" << false << decodeError;
    QTest::newRow("amount as text") << "[" + withMember(R"("receiptAmount": "250")") + "]" << false << decodeError;
    QTest::newRow("amount null") << "[" + withMember(R"("receiptAmount": null)") + "]" << false << decodeError;
    QTest::newRow("date without time") << "[" + QString(one).replace("2024-03-05 14:07:09", "2024-03-05") + "]" << false
                                       << decodeError;
    QTest::newRow("date with T") << "[" + QString(one).replace("2024-03-05 14:07:09", "2024-03-05T14:07:09") + "]"
                                 << false << decodeError;
    // Twenty digits: refused without the scanner's running value overflowing.
    QTest::newRow("integer of twenty digits")
        << "[" + QString(one).replace("\"receiptNumber\": 17", "\"receiptNumber\": 33333333333333333333") + "]" << false
        << decodeError;
    QTest::newRow("number as text") << "[" +
                                           QString(one).replace("\"receiptNumber\": 17", "\"receiptNumber\": \"17\"") +
                                           "]"
                                    << false << decodeError;
    QTest::newRow("hash as number") << "[" + QString(one).replace("\"r5\"", "5") + "]" << false << decodeError;
    QTest::newRow("second element bad") << "[" + one + ", {}]" << false << decodeError;
}

// First checks whether the scanner takes the reply. Then both full decoders must reach the row's
// outcome and produce equal lists.
void TestReceiptDecoder::quickRoadMatchesDocumentRoad()
{
    QFETCH(QString, reply);
    QFETCH(bool, quick);
    QFETCH(int, outcome);
    QCOMPARE(scanReceiptList(reply).has_value(), quick);
    const Result viaDocument = run(decodeReceiptListWithDocument, reply);
    const Result viaDecoder = run(decodeReceiptList, reply);
    QCOMPARE(int(viaDocument.outcome), outcome);
    QCOMPARE(int(viaDecoder.outcome), outcome);
    QCOMPARE(viaDecoder.receipts, viaDocument.receipts);
    // Equal lists alone would also pass if both roads returned nothing. So rows whose text holds a
    // receiptId member must yield at least one receipt.
    if (outcome == int(Outcome::records) && reply.contains("receiptId\"")) {
        QVERIFY(!viaDecoder.receipts.isEmpty());
    }
}

// Each row is raw bytes. The reference result is strict UTF-8 decoding followed by the string
// decoder, and `decodeReceiptListUtf8` must match it. In the pattern rows, `},{` appears inside
// description text or inside nested unknown members, so it cannot be trusted as an element
// boundary.
void TestReceiptDecoder::halvesMatchWholeReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("outcome");
    const int count = 12000; // about 1.7 MB
    const QByteArray plain = R"({"receiptId":1,"receiptIdHash":"m","donorId":1,"receiptNumber":1,)"
                             R"("receiptDate":"2024-01-01 00:00:00","receiptAmount":1.0,"receiptDescription":)";
    QTest::newRow("long list") << longReply(count) << int(Outcome::records);
    // Every cut from the middle of these elements finds the "},{" inside a text or a nested value.
    QByteArray inText = longReply(count);
    inText.replace("Zoë\"}", "},{\"}");
    QTest::newRow("the pattern closing every text") << inText << int(Outcome::records);
    QByteArray nested = longReply(count);
    nested.replace("\"receiptAmount\"", "\"x\":[{\"a\":1},{\"b\":2}],\"receiptAmount\"");
    QTest::newRow("the pattern in unknown members") << nested << int(Outcome::records);
    // The first row puts byte 0xFF into element 11000's description. The second leaves a lone 0xC3
    // in element 10's. Both must be reported as bad UTF-8 wherever they sit.
    QTest::newRow("bad UTF-8 in the second half")
        << longReply(count).replace(QByteArray("Gift 11000 "), QByteArray("Gift \xff ")) << int(Outcome::notUtf8);
    QTest::newRow("bad UTF-8 in the first half")
        << longReply(count).replace(QByteArray("Gift 10 "), QByteArray("Gift \xc3 ")) << int(Outcome::notUtf8);
    // Element 11000's donor is `11000 % 97`, which is 39, so this replacement removes that
    // element's donorId member.
    QTest::newRow("element without donor in the second half")
        << longReply(count).replace(QByteArray("\"h11000\",\"donorId\":39,"), QByteArray("\"h11000\","))
        << int(Outcome::decodeError);
    QTest::newRow("element in the middle not an object") << longReply(count, "7") << int(Outcome::decodeError);
    QTest::newRow("middle element with an escaped quote")
        << longReply(count, plain + R"("say \"},{\" twice"})") << int(Outcome::records);
    // Dropping the final `]` leaves the array unclosed, so the reply is not JSON.
    QTest::newRow("cut off") << longReply(count).chopped(1) << int(Outcome::notJson);
    // A one-element reply whose description is null.
    QTest::newRow("short list") << QByteArray("[" + plain + "null}]") << int(Outcome::records);
}

void TestReceiptDecoder::halvesMatchWholeReply()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, outcome);
    // Strict decoding throws `NVDecodeCharsetException` on bad bytes, which `run` maps to notUtf8.
    // That is the result the byte decoder must also reach.
    const Result expected =
        run([](const QByteArray& body) { return decodeReceiptList(NVUtf8::decodeStrict(body)); }, reply);
    const Result halves = run(decodeReceiptListUtf8, reply);
    QCOMPARE(int(expected.outcome), outcome);
    QCOMPARE(int(halves.outcome), outcome);
    QCOMPARE(halves.receipts, expected.receipts);
    // For the long rows that succeed, all 12000 receipts must be present, and the last must still
    // be number 11999. Nothing may be lost or duplicated where the reply is split.
    if (outcome == int(Outcome::records) && reply.size() > 1000) {
        QCOMPARE(halves.receipts.size(), 12000);
        QCOMPARE(halves.receipts[11999].receiptNumber, 11999);
    }
}

// The members that arrived with in-kind gifts and the receipt register are read, not skipped.
void TestReceiptDecoder::newMembersAreRead()
{
    // The escaped quotes in the description must come back as plain quotes. The amount 250 must
    // become 25000 cents, and the date comes unchanged from `one`.
    const QByteArray reply = "[" +
                             withMember(R"("donationKind": "inKind", "inKindDescription": "Two \"laptops\"",
        "valuationBasis": "market value", "receiptStatus": "cancelled", "cancelReason": "Wrong donor",
        "replacesReceiptId": 4, "receiptAmount": 250)")
                                 .toUtf8() +
                             "]";
    const QList<KVReceipt> receipts = decodeReceiptListUtf8(reply);
    QCOMPARE(receipts.size(), 1);
    const KVReceipt& r = receipts[0];
    // "inKind" must make `isInKind()` true, and "cancelled" must make `isCancelled()` true.
    QVERIFY(r.isInKind());
    QCOMPARE(r.inKindDescription, QString("Two \"laptops\""));
    QCOMPARE(r.valuationBasis, QString("market value"));
    QVERIFY(r.isCancelled());
    QCOMPARE(r.cancelReason, QString("Wrong donor"));
    QCOMPARE(r.replacesReceiptId, qint64(4));
    QCOMPARE(r.receiptAmount.cents(), qint64(25000));
    QCOMPARE(r.receiptDate, QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
}

// Older databases hold amounts of 0 and below: the list keeps them, and every other receipt.
void TestReceiptDecoder::oddAmountsNeverBlankAList()
{
    // The leading `"receiptAmount":` and trailing comma anchor each pattern, so only elements 10,
    // 11000 and 11 change. Their amounts become 0.0, -5.5 and -0; element 1010's 1010.25, for
    // example, does not match. Element 12 keeps 12.25, which is 1225 cents.
    QByteArray reply = longReply(12000);
    reply.replace("\"receiptAmount\":10.25,", "\"receiptAmount\":0.0,");
    reply.replace("\"receiptAmount\":11000.25,", "\"receiptAmount\":-5.5,");
    reply.replace("\"receiptAmount\":11.25,", "\"receiptAmount\":-0,");
    // The unary plus turns the lambda into a plain function pointer, so both entries of the list
    // share one type. The byte decoder and the document road must give the same amounts.
    for (const auto& decode : {decodeReceiptListUtf8, +[](const QByteArray& body) {
                                   return decodeReceiptListWithDocument(QString::fromUtf8(body));
                               }}) {
        const QList<KVReceipt> receipts = decode(reply);
        QCOMPARE(receipts.size(), 12000);
        QCOMPARE(receipts[10].receiptAmount.cents(), qint64(0));
        QCOMPARE(receipts[11].receiptAmount.cents(), qint64(0));
        QCOMPARE(receipts[11000].receiptAmount.cents(), qint64(-550));
        QCOMPARE(receipts[12].receiptAmount.cents(), qint64(1225));
    }
}

QTEST_GUILESS_MAIN(TestReceiptDecoder)
#include "test_receipt_decoder.moc"
