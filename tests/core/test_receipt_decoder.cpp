// The quick receipt list scanner must give exactly what the JSON document road gives: the same
// records, or the same kind of error.
#include "classes/receipt_list_decoder.h"
#include "core/nv_json.h"
#include "decode_error.h"

#include <QtTest>

namespace {

enum class Outcome { records, notJson, decodeError };

struct Result {
    Outcome outcome;
    QList<KVReceipt> receipts;
};

template <typename Decode> Result run(Decode decode, const QString& text)
{
    try {
        return {Outcome::records, decode(text)};
    } catch (const NVJsonFormatException&) {
        return {Outcome::notJson, {}};
    } catch (const KVDecodeError&) {
        return {Outcome::decodeError, {}};
    }
}

const QString one = R"({"receiptId": 5, "receiptIdHash": "r5", "donorId": 3, "receiptNumber": 17,
  "receiptDate": "2024-03-05 14:07:09", "receiptAmount": 250, "receiptDescription": "Gift"})";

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
};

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
    QTest::newRow("amount rounded to the cent")
        << "[" + withMember(R"("receiptAmount": 1.005)") + "]" << true << records;
    QTest::newRow("amount zero") << "[" + withMember(R"("receiptAmount": 0)") + "]" << false << decodeError;
    QTest::newRow("amount negative") << "[" + withMember(R"("receiptAmount": -12.50)") + "]" << false << decodeError;
    QTest::newRow("amount below half a cent")
        << "[" + withMember(R"("receiptAmount": 0.001)") + "]" << false << decodeError;
    QTest::newRow("amount tiny") << "[" + withMember(R"("receiptAmount": 1e-300)") + "]" << false << decodeError;
    QTest::newRow("amount 10^13 Rand") << "[" + withMember(R"("receiptAmount": 10000000000000)") + "]" << false
                                       << decodeError;
    QTest::newRow("escapes in text") << "[" +
                                            QString(one).replace("\"Gift\"",
                                                                 R"("say \"hi\" \\ \/ \b\f\n\r\t \u00e9 Zoë")") +
                                            "]"
                                     << true << records;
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
    QTest::newRow("month 13 carries") << "[" + QString(one).replace("2024-03-05", "2024-13-05") + "]" << true
                                      << records;
    // The document reader lets a raw line break inside a text pass; the scanner leaves it to it.
    QTest::newRow("raw line break in text") << "[" + QString(one).replace("Gift", "Gi\nft") + "]" << false << records;
    QTest::newRow("repeated member") << "[" + withMember(R"("receiptAmount": 1, "receiptAmount": 2)") + "]" << false
                                     << records;

    QTest::newRow("empty text") << "" << false << notJson;
    QTest::newRow("plain words") << "no receipts" << false << notJson;
    QTest::newRow("trailing comma") << "[" + one + ",]" << false << notJson;
    QTest::newRow("garbage after") << "[" + one + "]x" << false << notJson;
    QTest::newRow("truncated") << "[" + one.left(40) << false << notJson;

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
    if (outcome == int(Outcome::records) && reply.contains("receiptId\"")) {
        QVERIFY(!viaDecoder.receipts.isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestReceiptDecoder)
#include "test_receipt_decoder.moc"
