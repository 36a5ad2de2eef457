// Amount and date texts, and amounts in words.
#include "classes/display_formats.h"
#include "classes/helper/amount_helper.h"

#include <QtTest>

class TestFormats : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void amounts_data();
    void amounts();
    void dates();
    void words_data();
    void words();
    void wordsParts();
    void wordsRefuseTooLarge();
};

void TestFormats::amounts_data() {
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("whole");
    QTest::newRow("zero") << 0.0 << "R 0.00" << "R .00" << "R 0";
    QTest::newRow("half a Rand") << 0.5 << "R 0.50" << "R .50" << "R 1";
    QTest::newRow("grouping") << 1234.5 << "R 1,234.50" << "R 1,234.50" << "R 1,235";
    QTest::newRow("millions") << 1234567.891 << "R 1,234,567.89" << "R 1,234,567.89" << "R 1,234,568";
    QTest::newRow("exact half rounds away") << 0.125 << "R 0.13" << "R .13" << "R 0";
    QTest::newRow("held below the half") << 2.675 << "R 2.67" << "R 2.67" << "R 3";
    QTest::newRow("1.005 held below") << 1.005 << "R 1.00" << "R 1.00" << "R 1";
    QTest::newRow("carry into the Rand") << 0.995 << "R 1.00" << "R 1.00" << "R 1";
    QTest::newRow("carry into a new group") << 999.995 << "R 1,000.00" << "R 1,000.00" << "R 1,000";
    QTest::newRow("sum of tenths") << 10.7 + 0.1 + 0.2 << "R 11.00" << "R 11.00" << "R 11";
    QTest::newRow("whole rounds half up") << 2.5 << "R 2.50" << "R 2.50" << "R 3";
    QTest::newRow("hundred thousand") << 100000.0 << "R 100,000.00" << "R 100,000.00" << "R 100,000";
}

void TestFormats::amounts() {
    QFETCH(double, amount);
    QFETCH(QString, table);
    QFETCH(QString, document);
    QFETCH(QString, whole);
    QCOMPARE(DisplayFormats::amountTable(amount), table);
    QCOMPARE(DisplayFormats::amountDocument(amount), document);
    QCOMPARE(DisplayFormats::amountWhole(amount), whole);
    QCOMPARE(QStringLiteral("R ") + DisplayFormats::numberGrouped2(amount), table);
    QCOMPARE(QStringLiteral("R ") + DisplayFormats::numberDocument(amount), document);
    QCOMPARE(QStringLiteral("R ") + DisplayFormats::numberWhole(amount), whole);
}

void TestFormats::dates() {
    const QDateTime t(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::LocalTime);
    QCOMPARE(DisplayFormats::dateTable(t), QString("2024/03/05"));
    QCOMPARE(DisplayFormats::dateLong(t), QString("05 March 2024"));
    QCOMPARE(DisplayFormats::dateFileName(t), QString("20240305"));
    QCOMPARE(DisplayFormats::dateLong(QDate(1999, 12, 31)), QString("31 December 1999"));
    QCOMPARE(DisplayFormats::dateTable(QDate(1900, 1, 1)), QString("1900/01/01"));
}

void TestFormats::words_data() {
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("words");
    QTest::newRow("0") << 0.0 << "Zero Rand";
    QTest::newRow("0.01") << 0.01 << "Zero Rand and One cent(s)";
    QTest::newRow("0.5") << 0.5 << "Zero Rand and Fifty cent(s)";
    QTest::newRow("1") << 1.0 << "One Rand";
    QTest::newRow("15.05") << 15.05 << "Fifteen Rand and Five cent(s)";
    QTest::newRow("90") << 90.0 << "Ninety Rand";
    QTest::newRow("105.10") << 105.10 << "One Hundred Five Rand and Ten cent(s)";
    QTest::newRow("119") << 119.0 << "One Hundred Nineteen Rand";
    QTest::newRow("1005") << 1005.0 << "One Thousand Five Rand";
    QTest::newRow("1234.56") << 1234.56 << "One Thousand Two Hundred Thirty Four Rand and Fifty Six cent(s)";
    QTest::newRow("20000") << 20000.0 << "Twenty Thousand Rand";
    QTest::newRow("999999.99") << 999999.99 << "Nine Hundred Ninety Nine Thousand Nine Hundred Ninety Nine Rand and Ninety Nine cent(s)";
    QTest::newRow("1000001") << 1000001.0 << "One Million One Rand";
    QTest::newRow("2500000000") << 2500000000.0 << "Two Billion Five Hundred Million Rand";
    QTest::newRow("10.999") << 10.999 << "Eleven Rand";
    QTest::newRow("10.7 + 0.1 + 0.2") << 10.7 + 0.1 + 0.2 << "Eleven Rand";
    QTest::newRow("largest spelt") << 999999999999999.0 << "Nine Hundred Ninety Nine Trillion Nine Hundred Ninety Nine Billion Nine Hundred Ninety Nine Million Nine Hundred Ninety Nine Thousand Nine Hundred Ninety Nine Rand";
    QTest::newRow("teens in a group") << 13013.0 << "Thirteen Thousand Thirteen Rand";
}

void TestFormats::words() {
    QFETCH(double, amount);
    QFETCH(QString, words);
    QCOMPARE(AmountHelper::convertAmountToWords(amount), words);
}

void TestFormats::wordsParts() {
    const auto& u = AmountHelper::units();
    const auto& t = AmountHelper::teens();
    const auto& d = AmountHelper::tens();
    QCOMPARE(AmountHelper::_helper(105, u, t, d), QString("One Hundred Five "));
    QCOMPARE(AmountHelper::_helper(21, u, t, d), QString("Twenty One "));
    QCOMPARE(AmountHelper::_helper(300, u, t, d), QString("Three Hundred "));
    QCOMPARE(AmountHelper::_helper(11, u, t, d), QString("Eleven "));
    QCOMPARE(AmountHelper::convertToWords(0), QString("Zero"));
    QCOMPARE(AmountHelper::convertToWords(1000000000), QString("One Billion"));
}

void TestFormats::wordsRefuseTooLarge() {
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, AmountHelper::convertAmountToWords(1e15));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, AmountHelper::convertAmountToWords(2.5e18));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, AmountHelper::convertToWords(1000000000000000));
}

QTEST_GUILESS_MAIN(TestFormats)
#include "test_formats.moc"
