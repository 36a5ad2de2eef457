// The identity and tax number rules of records/sars: check digits, birth dates (29 February in
// leap and other years), lengths, and the problem each wrong number is told with.
#include "sars/income_tax_number.h"
#include "sars/luhn.h"
#include "sars/sa_id_number.h"

#include <QTest>

class TestSarsNumbers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void idNumbers_data();
    void idNumbers();
    void incomeTaxNumbers_data();
    void incomeTaxNumbers();
    void checkDigitsAreCompleted_data();
    void checkDigitsAreCompleted();
};

namespace {
const QString idLength = QStringLiteral("An ID number has 13 digits");
const QString idDate = QStringLiteral("This ID number does not start with a birth date (YYMMDD)");
const QString idCitizenship = QStringLiteral("This ID number's 11th digit must be 0 or 1");
const QString idCheck = QStringLiteral("This ID number's check digit is wrong");
const QString taxLength = QStringLiteral("An income tax number has 10 digits");
const QString taxFirst = QStringLiteral("An income tax number starts with 0, 1, 2, 3 or 9");
const QString taxCheck = QStringLiteral("This income tax number's check digit is wrong");
} // namespace

void TestSarsNumbers::idNumbers_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("problem"); // empty: valid
    QTest::newRow("citizen born 1 March 1980") << "8003015000082"
                                               << "";
    QTest::newRow("permanent resident") << "8003015000181"
                                        << "";
    QTest::newRow("29 February 2000 (leap)") << "0002295000083"
                                             << "";
    QTest::newRow("29 February 1996 or 2096 (leap)") << "9602290000086"
                                                     << "";
    QTest::newRow("29 February 2004 (leap)") << "0402295000085"
                                             << "";
    QTest::newRow("29 February 2001 (no leap year)") << "0102295000081" << idDate;
    QTest::newRow("29 February 1997 (no leap year)") << "9702295000089" << idDate;
    QTest::newRow("month 13") << "8013015000080" << idDate;
    QTest::newRow("day 0") << "8003005000083" << idDate;
    QTest::newRow("check digit one off") << "8003015000083" << idCheck;
    QTest::newRow("two digits swapped") << "8003015000028" << idCheck;
    QTest::newRow("citizenship digit 2") << "8003015000280" << idCitizenship;
    QTest::newRow("12 digits") << "800301500008" << idLength;
    QTest::newRow("14 digits") << "80030150000820" << idLength;
    QTest::newRow("a letter") << "800301500008X" << idLength;
    QTest::newRow("blanks inside") << "800301 5000082" << idLength;
    QTest::newRow("empty") << "" << idLength;
}

void TestSarsNumbers::idNumbers()
{
    QFETCH(QString, number);
    QFETCH(QString, problem);
    QCOMPARE(SaIdNumber::problem(number), problem);
    QCOMPARE(SaIdNumber::isValid(number), problem.isEmpty());
}

void TestSarsNumbers::incomeTaxNumbers_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("problem");
    // Published examples of valid numbers, and numbers completed by the Luhn rule.
    QTest::newRow("example 0001339050") << "0001339050"
                                        << "";
    QTest::newRow("example 0843089848") << "0843089848"
                                        << "";
    QTest::newRow("entity 9001234567") << "9001234567"
                                       << "";
    QTest::newRow("starts with 3") << "3000000004"
                                   << "";
    QTest::newRow("check digit wrong") << "0123456789" << taxCheck;
    QTest::newRow("published wrong example") << "2449494160" << taxCheck;
    QTest::newRow("starts with 4") << "4000000002" << taxFirst;
    QTest::newRow("starts with 8") << "8000000006" << taxFirst;
    QTest::newRow("9 digits") << "930012345" << taxLength;
    QTest::newRow("11 digits") << "90012345670" << taxLength;
    QTest::newRow("with slashes") << "2449/494/16/0" << taxLength;
    QTest::newRow("empty") << "" << taxLength;
}

void TestSarsNumbers::incomeTaxNumbers()
{
    QFETCH(QString, number);
    QFETCH(QString, problem);
    QCOMPARE(IncomeTaxNumber::problem(number), problem);
    QCOMPARE(IncomeTaxNumber::isValid(number), problem.isEmpty());
}

void TestSarsNumbers::checkDigitsAreCompleted_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("completed"); // empty: refused
    QTest::newRow("ID") << "id"
                        << "800301500008"
                        << "8003015000082";
    QTest::newRow("ID leap day") << "id"
                                 << "000229500008"
                                 << "0002295000083";
    QTest::newRow("ID of 11 digits") << "id"
                                     << "80030150000"
                                     << "";
    QTest::newRow("ID of 13 digits") << "id"
                                     << "8003015000082"
                                     << "";
    QTest::newRow("tax") << "tax"
                         << "012345678"
                         << "0123456782";
    QTest::newRow("tax entity") << "tax"
                                << "900123456"
                                << "9001234567";
    QTest::newRow("tax with a letter") << "tax"
                                       << "90012345A"
                                       << "";
}

void TestSarsNumbers::checkDigitsAreCompleted()
{
    QFETCH(QString, kind);
    QFETCH(QString, start);
    QFETCH(QString, completed);
    const QString result =
        kind == QLatin1String("id") ? SaIdNumber::withCheckDigit(start) : IncomeTaxNumber::withCheckDigit(start);
    QCOMPARE(result, completed);
    if (!completed.isEmpty())
        QVERIFY(Luhn::isValid(result));
    // Every other last digit is refused.
    for (int d = 0; d <= 9 && !completed.isEmpty(); ++d) {
        const QString other = start + QString::number(d);
        if (other != completed)
            QVERIFY2(!Luhn::isValid(other), qPrintable(other));
    }
}

QTEST_APPLESS_MAIN(TestSarsNumbers)
#include "test_sars_numbers.moc"
