/*
 * Tests Money, whose amounts are checked as whole cents through cents(). The code under test reads
 * strict decimal text and doubles, and rounds half away from zero to the cent. Amounts of 10^13
 * Rand or more are refused. The tests also cover the JSON number form, exact sums, division, the
 * receipt amount range and the looser reading of amounts people type. Each `_data` slot fills a
 * table of rows, and its partner slot fetches one row and compares. fromDecimalText refuses forms
 * such as "012" or " 1" that fromUserText accepts in "007" or "  42  ".
 */
#include "money.h"

#include <QTest>
#include <limits>

class TestMoney : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decimalTextRoundsToTheCent_data();
    void decimalTextRoundsToTheCent();
    void decimalTextRefused_data();
    void decimalTextRefused();
    void doublesRoundAsTheirShortestText_data();
    void doublesRoundAsTheirShortestText();
    void jsonNumberForm_data();
    void jsonNumberForm();
    void sumsAreExact();
    void receiptAmountRange();
    void divisionRoundsHalfAwayFromZero_data();
    void divisionRoundsHalfAwayFromZero();
    void userTextAsPeopleWriteIt_data();
    void userTextAsPeopleWriteIt();
};

void TestMoney::decimalTextRoundsToTheCent_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("cents");
    QTest::newRow("whole") << QByteArray("100") << qint64(10000);
    QTest::newRow("one decimal") << QByteArray("12.5") << qint64(1250);
    QTest::newRow("two decimals") << QByteArray("0.07") << qint64(7);
    QTest::newRow("half cent up") << QByteArray("1.005") << qint64(101);
    QTest::newRow("below half cent") << QByteArray("1.0049999") << qint64(100);
    QTest::newRow("negative half away from zero") << QByteArray("-2.675") << qint64(-268);
    QTest::newRow("float noise") << QByteArray("0.30000000000000004") << qint64(30);
    QTest::newRow("exponent") << QByteArray("1.5e3") << qint64(150000);
    QTest::newRow("negative exponent") << QByteArray("125E-2") << qint64(125);
    QTest::newRow("tiny") << QByteArray("1e-300") << qint64(0);
    QTest::newRow("half a cent by exponent") << QByteArray("5e-3") << qint64(1);
    QTest::newRow("just under half a cent") << QByteArray("4.99e-3") << qint64(0);
    QTest::newRow("zero") << QByteArray("0") << qint64(0);
    QTest::newRow("zero fraction") << QByteArray("0.000") << qint64(0);
    // 999999999999999 cents, or 9999999999999.99 Rand, is the largest amount. ".994" rounds down
    // to it, while ".995" in the refused rows would round up to 10^13 Rand.
    QTest::newRow("largest") << QByteArray("9999999999999.99") << qint64(999999999999999);
    QTest::newRow("rounds to largest") << QByteArray("9999999999999.994") << qint64(999999999999999);
}

void TestMoney::decimalTextRoundsToTheCent()
{
    QFETCH(QByteArray, text);
    QFETCH(qint64, cents);
    const auto money = Money::fromDecimalText(text);
    QVERIFY(money.has_value());
    QCOMPARE(money->cents(), cents);
}

// Refused rows: text outside the accepted number form, or amounts that reach 10^13 Rand.
void TestMoney::decimalTextRefused_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("minus only") << QByteArray("-");
    // A leading zero, a plus sign, a bare point and blanks are refused, though fromUserText
    // accepts some of them.
    QTest::newRow("leading zero") << QByteArray("012");
    QTest::newRow("point without digits") << QByteArray("1.");
    QTest::newRow("bare point") << QByteArray(".5");
    QTest::newRow("two points") << QByteArray("1.,5");
    QTest::newRow("plus sign") << QByteArray("+1");
    QTest::newRow("blank") << QByteArray(" 1");
    QTest::newRow("exponent without digits") << QByteArray("1e");
    QTest::newRow("text") << QByteArray("NaN");
    QTest::newRow("10^13 Rand") << QByteArray("10000000000000");
    QTest::newRow("rounds up to 10^13 Rand") << QByteArray("9999999999999.995");
    QTest::newRow("huge exponent") << QByteArray("1e400");
    // An exponent too long for any integer is refused instead of giving a wrong amount.
    QTest::newRow("exponent overflow") << QByteArray("1e99999999999999999999999");
}

void TestMoney::decimalTextRefused()
{
    QFETCH(QByteArray, text);
    QVERIFY(!Money::fromDecimalText(text).has_value());
}

// A double is read as the shortest text that gives it back, so 1.005 is rounded as the digits
// 1.005 and gives 101 cents.
void TestMoney::doublesRoundAsTheirShortestText_data()
{
    QTest::addColumn<double>("rand");
    QTest::addColumn<qint64>("cents");
    QTest::newRow("1.005 as typed") << 1.005 << qint64(101);
    QTest::newRow("2.675 as typed") << 2.675 << qint64(268);
    QTest::newRow("sum noise") << (0.1 + 0.2) << qint64(30);
    // Amounts far below half a cent round to 0, whatever their sign.
    QTest::newRow("denormal") << 5e-324 << qint64(0);
    QTest::newRow("negative tiny") << -1e-100 << qint64(0);
    QTest::newRow("large") << 999999999999.99 << qint64(99999999999999);
}

void TestMoney::doublesRoundAsTheirShortestText()
{
    QFETCH(double, rand);
    QFETCH(qint64, cents);
    const auto money = Money::fromRand(rand);
    QVERIFY(money.has_value());
    QCOMPARE(money->cents(), cents);
}

// The JSON form keeps at least one decimal: 10000 cents is "100.0" and 1250 is "12.5", with no
// trailing zero.
void TestMoney::jsonNumberForm_data()
{
    QTest::addColumn<qint64>("cents");
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("whole") << qint64(10000) << QByteArray("100.0");
    QTest::newRow("tenths") << qint64(1250) << QByteArray("12.5");
    QTest::newRow("cents") << qint64(1234) << QByteArray("12.34");
    QTest::newRow("below one") << qint64(7) << QByteArray("0.07");
    QTest::newRow("zero") << qint64(0) << QByteArray("0.0");
    QTest::newRow("negative") << qint64(-425) << QByteArray("-4.25");
    QTest::newRow("largest") << qint64(999999999999999) << QByteArray("9999999999999.99");
}

void TestMoney::jsonNumberForm()
{
    QFETCH(qint64, cents);
    QFETCH(QByteArray, json);
    QCOMPARE(Money::fromCents(cents).toJsonNumber(), json);
    // The form reads back to the same amount.
    QCOMPARE(Money::fromDecimalText(json)->cents(), cents);
}

void TestMoney::sumsAreExact()
{
    Money total;
    // Each value is rounded to cents before it is added: 1070 + 10 + 20 = 1100.
    for (double rand : {10.7, 0.1, 0.2}) {
        total += *Money::fromRand(rand);
    }
    QCOMPARE(total.cents(), qint64(1100));
    QCOMPARE(total.toJsonNumber(), QByteArray("11.0"));
    // A million cents added one by one stay a million cents (a double sum drifts).
    Money many;
    // Adding one cent a million times must end exactly at 1000000 cents.
    for (int i = 0; i < 1'000'000; ++i) {
        many += Money::fromCents(1);
    }
    QCOMPARE(many, Money::fromCents(1'000'000));
}

void TestMoney::receiptAmountRange()
{
    // A receipt amount must be at least 1 cent and below kMaxAmountCents. The default zero,
    // negative amounts and the limit itself are refused.
    QVERIFY(!Money().isValidReceiptAmount());
    QVERIFY(!Money::fromCents(-1).isValidReceiptAmount());
    QVERIFY(Money::fromCents(1).isValidReceiptAmount());
    QVERIFY(Money::fromCents(Money::kMaxAmountCents - 1).isValidReceiptAmount());
    QVERIFY(!Money::fromCents(Money::kMaxAmountCents).isValidReceiptAmount());
    // fromRand refuses infinity, NaN and 1e13, which is 10^13 Rand and out of range.
    QVERIFY(!Money::fromRand(std::numeric_limits<double>::infinity()).has_value());
    QVERIFY(!Money::fromRand(std::numeric_limits<double>::quiet_NaN()).has_value());
    QVERIFY(!Money::fromRand(1e13).has_value());
}

// 1000/3 is 333.33, giving 333, and 2000/3 is 666.67, giving 667. 5/2 gives 3 and -5/2 gives -3. A
// divisor of 0 gives 0.
void TestMoney::divisionRoundsHalfAwayFromZero_data()
{
    QTest::addColumn<qint64>("cents");
    QTest::addColumn<qint64>("divisor");
    QTest::addColumn<qint64>("quotient");
    QTest::newRow("exact") << qint64(900) << qint64(3) << qint64(300);
    QTest::newRow("down") << qint64(1000) << qint64(3) << qint64(333);
    QTest::newRow("up") << qint64(2000) << qint64(3) << qint64(667);
    QTest::newRow("half") << qint64(5) << qint64(2) << qint64(3);
    QTest::newRow("negative half") << qint64(-5) << qint64(2) << qint64(-3);
    QTest::newRow("by zero") << qint64(500) << qint64(0) << qint64(0);
}

void TestMoney::divisionRoundsHalfAwayFromZero()
{
    QFETCH(qint64, cents);
    QFETCH(qint64, divisor);
    QFETCH(qint64, quotient);
    QCOMPARE(Money::fromCents(cents).dividedBy(divisor).cents(), quotient);
}

// The rule for amounts typed by people, one row per case it decides; -1 is "refused".
void TestMoney::userTextAsPeopleWriteIt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("cents");
    const qint64 refused = -1;
    // Plain numbers, blanks and the currency sign.
    QTest::newRow("whole") << "100" << qint64(10000);
    QTest::newRow("currency sign") << "R 100" << qint64(10000);
    QTest::newRow("currency sign, no blank") << "R100" << qint64(10000);
    QTest::newRow("small currency sign") << "r 5" << qint64(500);
    QTest::newRow("blanks around") << "  42  " << qint64(4200);
    QTest::newRow("blank groups") << "1 500" << qint64(150000);
    // U+00A0 and U+202F count as group blanks, like a space: "1 500 000" gives 150000000 cents.
    QTest::newRow("no-break space groups") << QString::fromUtf8("1\u00a0500\u202f000") << qint64(150000000);
    QTest::newRow("leading zeros") << "007" << qint64(700);
    QTest::newRow("zero") << "0" << qint64(0);
    // One mark followed by one or two digits: the decimal mark, comma or point.
    QTest::newRow("decimal comma") << "12,5" << qint64(1250);
    QTest::newRow("decimal point") << "12.5" << qint64(1250);
    QTest::newRow("two decimals") << "0,07" << qint64(7);
    // A mark followed by no digits is read as whole Rand here, while fromDecimalText refuses "1.".
    QTest::newRow("mark without decimals") << "12." << qint64(1200);
    // One mark followed by exactly three digits: thousands.
    QTest::newRow("comma thousands") << "1,500" << qint64(150000);
    QTest::newRow("point thousands") << "1.500" << qint64(150000);
    // Both marks: the last one is the decimal mark.
    QTest::newRow("English") << "1,500.50" << qint64(150050);
    QTest::newRow("South African") << "R 1 500,50" << qint64(150050);
    QTest::newRow("continental") << "1.500,50" << qint64(150050);
    QTest::newRow("millions") << "1,234,567.89" << qint64(123456789);
    // A mark that appears twice cannot be the decimal mark, so each one separates thousands.
    QTest::newRow("repeated mark") << "2.000.000" << qint64(200000000);
    QTest::newRow("largest") << "9 999 999 999 999,99" << qint64(999999999999999);
    // Refused: what a reader would have to guess at.
    QTest::newRow("empty") << "" << refused;
    QTest::newRow("blanks only") << "   " << refused;
    QTest::newRow("sign only") << "R" << refused;
    // With both marks present, more than two digits after the last one are refused.
    QTest::newRow("three decimals") << "1,500.500" << refused;
    QTest::newRow("four digits after a lone mark") << "1,5000" << refused;
    QTest::newRow("group of two") << "1,50.00" << refused;
    QTest::newRow("group of two, one kind") << "1.500.50" << refused;
    QTest::newRow("first group of four") << "1500,000.00" << refused;
    // A group of three after a leading 0 is refused, so "0,500" cannot mean 500.
    QTest::newRow("zero cannot lead a group") << "0,500" << refused;
    QTest::newRow("two decimal marks") << "1,000.5,0" << refused;
    QTest::newRow("no digits before the mark") << ",50" << refused;
    QTest::newRow("negative") << "-5" << refused;
    QTest::newRow("letters") << "12ab" << refused;
    QTest::newRow("exponent") << "1e3" << refused;
    QTest::newRow("10^13 Rand") << "10 000 000 000 000" << refused;
    // Leading zeros add nothing to the amount: 17 characters here still make 1 Rand.
    QTest::newRow("many leading zeros, in range") << "00000000000000001" << qint64(100);
}

void TestMoney::userTextAsPeopleWriteIt()
{
    QFETCH(QString, text);
    QFETCH(qint64, cents);
    const std::optional<Money> money = Money::fromUserText(text);
    // The sentinel -1 marks rows that must be refused. The failure message shows the cents that
    // were wrongly accepted.
    if (cents < 0) {
        QVERIFY2(!money, qPrintable(QString::number(money ? money->cents() : 0)));
    } else {
        QVERIFY(money.has_value());
        QCOMPARE(money->cents(), cents);
    }
}

QTEST_APPLESS_MAIN(TestMoney)
#include "test_money.moc"
