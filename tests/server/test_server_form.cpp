// The service's own form and multipart decoders: exact results and no harm from junk.
#include "http/form.h"
#include "http/multipart_field_scanner.h"

#include <QRandomGenerator>
#include <QTest>

using namespace dms::http;

// Test class that drives the form and multipart decoders with exact cases, a streaming scanner and
// random mutations.
class TestServerForm : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row holds a urlencoded body, one field name and the value that field must decode to.
    void decodesForms_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        // An unescaped plus decodes to a space.
        QTest::newRow("plus is blank") << QByteArray("a=x+y") << "a"
                                       << "x y";
        // An escaped plus stays a literal plus, and an escaped equals sign is not taken as a
        // separator.
        QTest::newRow("escaped plus") << QByteArray("a=1%2B1%3D2") << "a"
                                      << "1+1=2";
        QTest::newRow("ampersand") << QByteArray("a=R%26D&b=2") << "a"
                                   << "R&D";
        // Percent escapes are gathered as bytes and then read as UTF-8, so the two bytes C3 A9
        // become one character.
        QTest::newRow("utf8") << QByteArray("a=Naud%C3%A9") << "a" << QString::fromUtf8("Naudé");
        QTest::newRow("empty value") << QByteArray("a=&b=1") << "a"
                                     << "";
        // When a name repeats, the first value is the one kept.
        QTest::newRow("first wins") << QByteArray("a=1&a=2") << "a"
                                    << "1";
        QTest::newRow("line break") << QByteArray("a=x%0D%0Ay") << "a"
                                    << "x\r\ny";
    }
    void decodesForms()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, name);
        QFETCH(QString, value);
        // An empty result means the whole body was refused.
        const auto form = decodeForm(body);
        QVERIFY(form);
        QVERIFY(form->contains(name));
        QCOMPARE(form->value(name), value);
    }

    // Truncated escapes, non-hex digits and byte sequences that are not valid UTF-8 must all be
    // refused outright rather than decoded in part.
    void refusesBrokenForms()
    {
        for (const QByteArray& body : {QByteArray("a=%"), QByteArray("a=%4"), QByteArray("a=%zz"),
                                       QByteArray("a=%C3%28"), QByteArray("a=%FF")}) {
            QVERIFY2(!decodeForm(body), body.constData());
        }
    }

    void decodesMultipart()
    {
        // Quotes around the boundary are stripped, and a content type that is not multipart yields
        // an empty boundary.
        QCOMPARE(multipartBoundary("multipart/form-data; boundary=\"abc\""), QByteArray("abc"));
        QCOMPARE(multipartBoundary("text/plain; boundary=abc"), QByteArray());
        const QByteArray body = "--XyZ\r\nContent-Disposition: form-data; name=\"clientId\"\r\n\r\n12\r\n"
                                "--XyZ\r\nContent-Disposition: form-data; name=\"txtFile\"; filename=\"../a b.png\"\r\n"
                                "Content-Type: application/octet-stream\r\n\r\n\x89PNG\r\n--XyZ--\r\n";
        const auto parts = decodeMultipart(body, "XyZ");
        QVERIFY(parts);
        QCOMPARE(parts->size(), 2u);
        QCOMPARE((*parts)[0].name, QStringLiteral("clientId"));
        QCOMPARE((*parts)[0].data, QByteArray("12"));
        // The file name comes back exactly as sent, path and space included.
        QCOMPARE((*parts)[1].fileName, QStringLiteral("../a b.png"));
        // The CRLF before the next delimiter belongs to the framing, not to the part's data.
        QCOMPARE((*parts)[1].data, QByteArray("\x89PNG"));
        // Dropping 12 bytes removes the closing delimiter and one data byte, so no part is
        // terminated.
        QVERIFY(!decodeMultipart(body.left(body.size() - 12), "XyZ")); // cut off
        // A part with no Content-Disposition header is refused.
        QVERIFY(!decodeMultipart("--XyZ\r\n\r\nno headers\r\n--XyZ--", "XyZ"));
    }

    // The scanner reads the fields before the file while the body arrives, byte by byte here.
    void scansFieldsAsTheyArrive_data()
    {
        using Stop = MultipartFieldScanner::Stop;
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("stop");
        QTest::addColumn<QStringList>("fields"); // name, value, name, value...
        // The value itself contains CRLF, so a bare CRLF must not end the field; only a CRLF
        // followed by the delimiter does.
        const QByteArray token = "--XyZ\r\nContent-Disposition: form-data; name=\"clientIdHash\"\r\n\r\nab\r\ncd\r\n";
        // A lower-case header name and an unquoted field name are still accepted.
        const QByteArray id = "--XyZ\r\ncontent-disposition: form-data; name=clientId\r\n\r\n12\r\n";
        const QByteArray file = "--XyZ\r\nContent-Disposition: form-data; name=\"txtFile\"; "
                                "filename=\"a.png\"\r\n\r\n\x89PNG\r\n--XyZ--\r\n";
        QTest::newRow("fields then file")
            << token + id + file << int(Stop::file) << QStringList{"clientIdHash", "ab\r\ncd", "clientId", "12"};
        QTest::newRow("fields only") << token + id + "--XyZ--" << int(Stop::end)
                                     << QStringList{"clientIdHash", "ab\r\ncd", "clientId", "12"};
        // The second token part repeats the field name with a changed value, and the first value
        // must stay.
        QTest::newRow("first value wins") << token + QByteArray(token).replace("ab", "zz") + "--XyZ--" << int(Stop::end)
                                          << QStringList{"clientIdHash", "ab\r\ncd"};
        QTest::newRow("file first") << file << int(Stop::file) << QStringList{};
        // Cutting 3 bytes leaves the value unterminated, so the scanner can only ask for more
        // input.
        QTest::newRow("cut inside a field") << token.left(token.size() - 3) << int(Stop::needMore) << QStringList{};
        QTest::newRow("other boundary") << QByteArray(token).replace("XyZ", "XyW") << int(Stop::malformed)
                                        << QStringList{};
        QTest::newRow("no disposition") << QByteArray("--XyZ\r\nContent-Type: text/plain\r\n\r\nx\r\n--XyZ--")
                                        << int(Stop::malformed) << QStringList{};
        // A delimiter must be followed by CRLF or by the closing dashes.
        QTest::newRow("junk after delimiter") << QByteArray("--XyZ!") << int(Stop::malformed) << QStringList{};
    }
    void scansFieldsAsTheyArrive()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, stop);
        QFETCH(QStringList, fields);
        MultipartFieldScanner scanner("XyZ");
        auto last = MultipartFieldScanner::Stop::needMore;
        // Feeds ever longer prefixes, each starting at byte 0, so the scanner has to track its own
        // position between calls. The loop stops at the first result other than needMore.
        for (qsizetype n = 0; n <= body.size() && last == MultipartFieldScanner::Stop::needMore; ++n) {
            // The result field means one field was read and more may already be present, so the
            // same prefix is scanned again.
            do {
                last = scanner.next(QByteArrayView(body).first(n));
            } while (last == MultipartFieldScanner::Stop::field);
        }
        QCOMPARE(int(last), stop);
        FormFields expected;
        for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
            expected.insert(fields[i], fields[i + 1]);
        }
        QCOMPARE(scanner.fields(), expected);
        // The scanner must never claim to have consumed more bytes than it was given.
        QVERIFY(scanner.consumed() <= body.size());
        if (last == MultipartFieldScanner::Stop::end) {
            QVERIFY(decodeMultipart(body, "XyZ")); // the decoder agrees
        }
    }

    // Random and mutated inputs: decoders return something or nothing, never crash or hang.
    void survivesJunk()
    {
        // A valid multipart body with boundary b followed by a form string, so a single mutated
        // input tests both decoders.
        const QByteArray seed =
            "--b\r\nContent-Disposition: form-data; name=\"x\"; filename=\"f\"\r\n\r\ndata\r\n--b--\r\n"
            "a=1&b=%41+c";
        auto* rng = QRandomGenerator::global();
        int decoded = 0;
        for (int i = 0; i < 3000; ++i) {
            QByteArray input = seed;
            const int edits = 1 + rng->bounded(8);
            for (int e = 0; e < edits; ++e) {
                // Picks a position in [0, size); the reset below guarantees the input is never
                // empty.
                const int pos = rng->bounded(static_cast<int>(input.size()));
                switch (rng->bounded(3)) {
                case 0:
                    input[pos] = static_cast<char>(rng->bounded(256));
                    break;
                case 1:
                    // Deletes 1 to 5 bytes starting at the chosen position.
                    input.remove(pos, 1 + rng->bounded(5));
                    break;
                default:
                    // Inserts a delimiter fragment to provoke confusion about where parts start
                    // and end.
                    input.insert(pos, "\r\n--b");
                    break;
                }
                // An empty input would leave no position to pick in the next edit.
                if (input.isEmpty())
                    input = "x";
            }
            decoded += decodeMultipart(input, "b").has_value() ? 1 : 0;
            decoded += decodeForm(input).has_value() ? 1 : 0;
        }
        QVERIFY(decoded > 0); // some mutations stay valid: the decoders are exercised, not just refusing
    }
};

QTEST_GUILESS_MAIN(TestServerForm)
#include "test_server_form.moc"
