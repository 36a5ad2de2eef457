// Amount and date texts, and amounts in words.
#include "classes/display_formats.h"
#include "classes/helper/amount_helper.h"

#include <QtTest>

class TestFormats : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void amounts_data();
    void amounts();
    void chartValues_data();
    void chartValues();
    void dates();
    void words_data();
    void words();
    void wordsParts();
    void wordsRefuseTooLarge();
};

void TestFormats::amounts_data()
{
    // Each amount is checked in three texts. The document form drops the zero before the point (1
    // cent is "R .01"). The whole form rounds to whole Rand.
    QTest::addColumn<qint64>("cents");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("whole");
    QTest::newRow("zero") << qint64(0) << "R 0.00"
                          << "R .00"
                          << "R 0";
    QTest::newRow("one cent") << qint64(1) << "R 0.01"
                              << "R .01"
                              << "R 0";
    // 50 cents rounds up to R 1 while 49 cents rounds down to R 0, so the whole form rounds half
    // up.
    QTest::newRow("half a Rand") << qint64(50) << "R 0.50"
                                 << "R .50"
                                 << "R 1";
    QTest::newRow("just under half a Rand") << qint64(49) << "R 0.49"
                                            << "R .49"
                                            << "R 0";
    QTest::newRow("grouping") << qint64(123450) << "R 1,234.50"
                              << "R 1,234.50"
                              << "R 1,235";
    QTest::newRow("millions") << qint64(123456789) << "R 1,234,567.89"
                              << "R 1,234,567.89"
                              << "R 1,234,568";
    QTest::newRow("whole rounds half up") << qint64(250) << "R 2.50"
                                          << "R 2.50"
                                          << "R 3";
    // 99950 cents is R 999.50. Rounding up gives 1000, which gains a group separator.
    QTest::newRow("whole carries into a new group") << qint64(99950) << "R 999.50"
                                                    << "R 999.50"
                                                    << "R 1,000";
    QTest::newRow("hundred thousand") << qint64(10000000) << "R 100,000.00"
                                      << "R 100,000.00"
                                      << "R 100,000";
    // 999999999999999 cents is R 9,999,999,999,999.99. Rounding to whole Rand carries through
    // every digit.
    QTest::newRow("largest receipt") << qint64(999999999999999) << "R 9,999,999,999,999.99"
                                     << "R 9,999,999,999,999.99"
                                     << "R 10,000,000,000,000";
    // The minus follows "R ". -1,234.50 rounds to -1,235, so halves round away from zero for
    // negatives too.
    QTest::newRow("negative") << qint64(-123450) << "R -1,234.50"
                              << "R -1,234.50"
                              << "R -1,235";
}

void TestFormats::amounts()
{
    QFETCH(qint64, cents);
    QFETCH(QString, table);
    QFETCH(QString, document);
    QFETCH(QString, whole);
    const Money amount = Money::fromCents(cents);
    QCOMPARE(DisplayFormats::amountTable(amount), table);
    QCOMPARE(DisplayFormats::amountDocument(amount), document);
    QCOMPARE(DisplayFormats::amountWhole(amount), whole);
    // The number-only functions must give exactly the same digits as the amount functions, minus
    // the "R " prefix.
    QCOMPARE(QStringLiteral("R ") + DisplayFormats::numberGrouped2(amount), table);
    QCOMPARE(QStringLiteral("R ") + DisplayFormats::numberDocument(amount), document);
    QCOMPARE(QStringLiteral("R ") + DisplayFormats::numberWhole(amount), whole);
}

void TestFormats::chartValues_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "0";
    // Chart values are doubles. 2.5 rounds to 3 and -1500.5 to -1,501, so halves round away from
    // zero.
    QTest::newRow("half rounds away") << 2.5 << "3";
    QTest::newRow("grouping") << 1234567.4 << "1,234,567";
    QTest::newRow("negative") << -1500.5 << "-1,501";
}

void TestFormats::chartValues()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(DisplayFormats::numberWhole(value), text);
}

void TestFormats::dates()
{
    // The same moment is checked in three date layouts. The QDate overloads below must format a
    // bare date the same way.
    const QDateTime t(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::LocalTime);
    QCOMPARE(DisplayFormats::dateTable(t), QString("2024/03/05"));
    QCOMPARE(DisplayFormats::dateLong(t), QString("05 March 2024"));
    QCOMPARE(DisplayFormats::dateFileName(t), QString("20240305"));
    QCOMPARE(DisplayFormats::dateLong(QDate(1999, 12, 31)), QString("31 December 1999"));
    QCOMPARE(DisplayFormats::dateTable(QDate(1900, 1, 1)), QString("1900/01/01"));
}

void TestFormats::words_data()
{
    QTest::addColumn<qint64>("cents");
    QTest::addColumn<QString>("words");
    QTest::newRow("0") << qint64(0) << "Zero Rand";
    // The cents part is added as "and N cent(s)" only when cents are not zero. A zero Rand part is
    // still spelt out as "Zero Rand".
    QTest::newRow("0.01") << qint64(1) << "Zero Rand and One cent(s)";
    QTest::newRow("0.5") << qint64(50) << "Zero Rand and Fifty cent(s)";
    QTest::newRow("1") << qint64(100) << "One Rand";
    QTest::newRow("15.05") << qint64(1505) << "Fifteen Rand and Five cent(s)";
    QTest::newRow("90") << qint64(9000) << "Ninety Rand";
    // No "and" is put between hundreds and units: 105 is "One Hundred Five".
    QTest::newRow("105.10") << qint64(10510) << "One Hundred Five Rand and Ten cent(s)";
    QTest::newRow("119") << qint64(11900) << "One Hundred Nineteen Rand";
    // A zero group is skipped entirely: 1005 Rand is "One Thousand Five", with no hundreds word.
    QTest::newRow("1005") << qint64(100500) << "One Thousand Five Rand";
    QTest::newRow("1234.56") << qint64(123456) << "One Thousand Two Hundred Thirty Four Rand and Fifty Six cent(s)";
    QTest::newRow("20000") << qint64(2000000) << "Twenty Thousand Rand";
    QTest::newRow("999999.99")
        << qint64(99999999)
        << "Nine Hundred Ninety Nine Thousand Nine Hundred Ninety Nine Rand and Ninety Nine cent(s)";
    QTest::newRow("1000001") << qint64(100000100) << "One Million One Rand";
    QTest::newRow("2500000000") << qint64(250000000000) << "Two Billion Five Hundred Million Rand";
    // Each fromRand result is taken as whole cents, so the sum is 1070 + 10 + 20 = 1100 cents,
    // exactly eleven Rand.
    QTest::newRow("10.7 + 0.1 + 0.2")
        << (*Money::fromRand(10.7) + *Money::fromRand(0.1) + *Money::fromRand(0.2)).cents() << "Eleven Rand";
    // 99999999999999900 cents is 999,999,999,999,999 Rand, the largest amount spelt. One Rand more
    // reaches 10^15 and throws.
    QTest::newRow("largest spelt")
        << qint64(99999999999999900)
        << "Nine Hundred Ninety Nine Trillion Nine Hundred Ninety Nine Billion Nine Hundred Ninety Nine Million Nine "
           "Hundred Ninety Nine Thousand Nine Hundred Ninety Nine Rand";
    // 1301300 cents is 13,013 Rand. The teens form is used both in the thousands group and in the
    // units group.
    QTest::newRow("teens in a group") << qint64(1301300) << "Thirteen Thousand Thirteen Rand";
}

void TestFormats::words()
{
    QFETCH(qint64, cents);
    QFETCH(QString, words);
    QCOMPARE(AmountHelper::convertAmountToWords(Money::fromCents(cents)), words);
}

void TestFormats::wordsParts()
{
    // Each group of three digits ends in one blank before the next word.
    QCOMPARE(AmountHelper::convertToWords(105), QString("One Hundred Five"));
    QCOMPARE(AmountHelper::convertToWords(21), QString("Twenty One"));
    QCOMPARE(AmountHelper::convertToWords(300), QString("Three Hundred"));
    QCOMPARE(AmountHelper::convertToWords(11), QString("Eleven"));
    // The number splits into the groups 105, 021, 300 and 011. Each group gets its scale word, and
    // the leading zeros drop out.
    QCOMPARE(AmountHelper::convertToWords(105021300011), QString("One Hundred Five Billion Twenty One Million Three "
                                                                 "Hundred Thousand Eleven"));
    QCOMPARE(AmountHelper::convertToWords(0), QString("Zero"));
    QCOMPARE(AmountHelper::convertToWords(1000000000), QString("One Billion"));
}

void TestFormats::wordsRefuseTooLarge()
{
    // 10^17 cents is 10^15 Rand, one past the largest amount spelt. Negative amounts and
    // convertToWords at 10^15 also throw std::out_of_range.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range,
                             AmountHelper::convertAmountToWords(Money::fromCents(100000000000000000)));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, AmountHelper::convertAmountToWords(Money::fromCents(-1)));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, AmountHelper::convertToWords(1000000000000000));
}

QTEST_GUILESS_MAIN(TestFormats)
#include "test_formats.moc"
