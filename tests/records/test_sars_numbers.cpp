// The identity and tax number rules of records/sars: check digits, birth dates (29 February in
// leap and other years), lengths, and the problem each wrong number is told with.
#include "sars/countries.h"
#include "sars/income_tax_number.h"
#include "sars/luhn.h"
#include "sars/nature_of_person.h"
#include "sars/registration_number.h"
#include "sars/sa_id_number.h"

#include <QSet>
#include <QTest>

// Each _data slot fills the rows, and its partner runs once per row. An empty problem or completed
// column means valid or refused, as the column comments say.
class TestSarsNumbers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void idNumbers_data();
    void idNumbers();
    void incomeTaxNumbers_data();
    void incomeTaxNumbers();
    void checkDigitsAreCompleted_data();
    void checkDigitsAreCompleted();
    void registrationNumbers_data();
    void registrationNumbers();
    void natureOfPersonTable();
    void countryList();
};

namespace {
// idNumbers and incomeTaxNumbers compare these texts exactly. Changing a message in the sars code
// means changing it here as well.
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
    // A valid ID is a YYMMDD birth date, then digits whose 11th is 0 or 1, then a Luhn check
    // digit. For 800301500008, doubling 8, 1 and 3 from the right (16 counts as 7) gives a total
    // of 28, so the check digit is 2.
    QTest::newRow("citizen born 1 March 1980") << "8003015000082"
                                               << "";
    // In the "permanent resident" row the 11th digit is 1 instead of 0, and the check digit
    // changes to match.
    QTest::newRow("permanent resident") << "8003015000181"
                                        << "";
    QTest::newRow("29 February 2000 (leap)") << "0002295000083"
                                             << "";
    // "96" could mean 1996 or 2096. Both are leap years, so the row holds whichever century the
    // code picks.
    QTest::newRow("29 February 1996 or 2096 (leap)") << "9602290000086"
                                                     << "";
    QTest::newRow("29 February 2004 (leap)") << "0402295000085"
                                             << "";
    // 29 February in a year that is not a leap year is refused as not being a birth date, although
    // its check digit is correct.
    QTest::newRow("29 February 2001 (no leap year)") << "0102295000081" << idDate;
    QTest::newRow("29 February 1997 (no leap year)") << "9702295000089" << idDate;
    // This row's check digit is also wrong, since Luhn asks for 1 there, yet the date problem is
    // reported. So the date is judged before the check digit.
    QTest::newRow("month 13") << "8013015000080" << idDate;
    QTest::newRow("day 0") << "8003005000083" << idDate;
    QTest::newRow("check digit one off") << "8003015000083" << idCheck;
    // Swapping the last two digits is caught by the Luhn sum.
    QTest::newRow("two digits swapped") << "8003015000028" << idCheck;
    // 8003015000280 passes Luhn, with a total of 30, so only the citizenship digit is at fault.
    QTest::newRow("citizenship digit 2") << "8003015000280" << idCitizenship;
    QTest::newRow("12 digits") << "800301500008" << idLength;
    QTest::newRow("14 digits") << "80030150000820" << idLength;
    // Any non-digit, whether a letter or a blank, is reported as the length problem.
    QTest::newRow("a letter") << "800301500008X" << idLength;
    QTest::newRow("blanks inside") << "800301 5000082" << idLength;
    QTest::newRow("empty") << "" << idLength;
}

void TestSarsNumbers::idNumbers()
{
    QFETCH(QString, number);
    QFETCH(QString, problem);
    // problem and isValid must agree on every row.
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
    // Numbers starting with 3 and with 9 are accepted.
    QTest::newRow("starts with 3") << "3000000004"
                                   << "";
    QTest::newRow("check digit wrong") << "0123456789" << taxCheck;
    QTest::newRow("published wrong example") << "2449494160" << taxCheck;
    // 4000000002 passes Luhn, so only its first digit is at fault. 8000000006 also fails Luhn (the
    // check digit would be 3), yet the first-digit message wins.
    QTest::newRow("starts with 4") << "4000000002" << taxFirst;
    QTest::newRow("starts with 8") << "8000000006" << taxFirst;
    // Wrong lengths and separators such as slashes all give the length message.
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
    // Completion takes exactly 12 ID digits or 9 tax digits. Any other length, or a non-digit,
    // gives empty text.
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
    // For 012345678, doubling 8, 6, 4, 2 and 0 from the right gives a total of 38, so the digit
    // appended is 2.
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
    // The kind column picks which completer runs; both are then checked with the same Luhn test.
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

void TestSarsNumbers::registrationNumbers_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("valid");
    const QString company = QStringLiteral("company");
    const QString trust = QStringLiteral("trust");
    // A company number is YYYY/NNNNNN/NN. Both a private company and a close corporation use this
    // form.
    QTest::newRow("private company") << company << "2015/123456/07" << true;
    QTest::newRow("close corporation") << company << "1998/012345/23" << true;
    QTest::newRow("an old company") << company << "1917/000006/06" << true;
    // The current year is passed in as 2026, so 2026 is allowed and 2027 is not, whatever the
    // clock says.
    QTest::newRow("registered this year") << company << "2026/000001/07" << true;
    QTest::newRow("year still to come") << company << "2027/000001/07" << false;
    // The year must be from 1800 on.
    QTest::newRow("year 1799") << company << "1799/000001/07" << false;
    QTest::newRow("two-digit year") << company << "15/123456/07" << false;
    QTest::newRow("five-digit middle") << company << "2015/12345/07" << false;
    QTest::newRow("three-digit suffix") << company << "2015/123456/070" << false;
    QTest::newRow("dashes") << company << "2015-123456-07" << false;
    QTest::newRow("no separators") << company << "201512345607" << false;
    QTest::newRow("company empty") << company << "" << false;
    // A trust number is "IT", a blank being allowed after it, then digits, "/" and a four-digit
    // year. One office letter may follow in brackets, after a slash or after a blank.
    QTest::newRow("trust") << trust << "IT1234/2015" << true;
    QTest::newRow("trust with a blank") << trust << "IT 1234/2015" << true;
    QTest::newRow("trust office in brackets") << trust << "IT1234/2015(T)" << true;
    QTest::newRow("trust office after a slash") << trust << "IT1234/2015/C" << true;
    QTest::newRow("trust office after a blank") << trust << "IT12/1999 D" << true;
    QTest::newRow("trust two-digit year") << trust << "IT1234/15" << false;
    QTest::newRow("trust without IT") << trust << "1234/2015" << false;
    // "IT" must be in capitals, and seven digits before the slash are too many.
    QTest::newRow("trust in lower case") << trust << "it1234/2015" << false;
    QTest::newRow("trust year to come") << trust << "IT1234/2030" << false;
    QTest::newRow("trust two office letters") << trust << "IT1234/2015(TC)" << false;
    QTest::newRow("trust seven digits") << trust << "IT1234567/2015" << false;
    QTest::newRow("company number as trust") << trust << "2015/123456/07" << false;
}

void TestSarsNumbers::registrationNumbers()
{
    QFETCH(QString, kind);
    QFETCH(QString, number);
    QFETCH(bool, valid);
    // The year 2026 is passed explicitly, so the test does not change as the calendar moves on.
    const QString problem = kind == QLatin1String("company") ? RegistrationNumber::companyProblem(number, 2026)
                                                             : RegistrationNumber::trustProblem(number, 2026);
    QCOMPARE(problem.isEmpty(), valid);
    // Every refusal must name the expected format or the year range, so the user sees what to
    // type.
    if (!valid)
        QVERIFY2(problem.contains(kind == QLatin1String("company") ? u"YYYY" : u"IT1234/2015") ||
                     problem.contains(u"year must lie between 1800 and 2026"),
                 qPrintable(problem));
}

void TestSarsNumbers::natureOfPersonTable()
{
    // SARS's 18 code names, each with a readable text and no duplicate.
    const QStringList codes = {"INDIVIDUAL",
                               "FOREIGN_INDIVIDUAL",
                               "INDIVIDUAL_ESTATE",
                               "PARTNERSHIP",
                               "PUBLIC_CO",
                               "PRIVATE_CO",
                               "CLOSE_CORPORATION",
                               "FOREIGN_COMPANY",
                               "OTHER_CO",
                               "CORP_ESTATE",
                               "INTERVIVOS_TRUST",
                               "GOVERNMENT_ENTITY",
                               "RETIREMENT_FUND",
                               "CLUB",
                               "UNINCORPORATED_BODY_OF_PERSONS",
                               "ASSOC_NOT_FOR_GAIN",
                               "STOKVEL",
                               "SOCIETY"};
    QStringList inTable;
    QSet<QString> texts;
    // The loop walks the table in its own order.
    for (const NatureOfPersonRow& row : NatureOfPerson::all()) {
        inTable << row.code;
        QVERIFY(!row.text.isEmpty());
        texts.insert(row.text);
    }
    // Comparing lists checks the order as well as the contents. Comparing sizes checks that no
    // text is shared by two codes.
    QCOMPARE(inTable, codes);
    QCOMPARE(texts.size(), codes.size());
    QCOMPARE(NatureOfPerson::text(QStringLiteral("PRIVATE_CO")), QStringLiteral("Private company"));
    // An unknown code is returned unchanged as its own text.
    QCOMPARE(NatureOfPerson::text(QStringLiteral("SOMETHING")), QStringLiteral("SOMETHING"));

    // What the form proposes per category.
    const QList<QPair<DonorCategory, QString>> proposals = {
        {DonorCategory::naturalPerson, "Individual"},        {DonorCategory::parentGuardian, "Individual"},
        {DonorCategory::company, "Private company"},         {DonorCategory::trust, "Inter vivos trust"},
        {DonorCategory::church, "Association not for gain"}, {DonorCategory::school, "Association not for gain"}};
    // Each proposal is checked through its text, so the test does not depend on the codes the
    // proposals use.
    for (const auto& [category, text] : proposals)
        QCOMPARE(NatureOfPerson::text(NatureOfPerson::proposalFor(category)), text);

    // The kind of number each nature is identified by, with SARS's codes.
    const QList<QPair<QString, QString>> kinds = {{"PRIVATE_CO", "004"},        {"PUBLIC_CO", "004"},
                                                  {"CLOSE_CORPORATION", "004"}, {"FOREIGN_COMPANY", "005"},
                                                  {"INTERVIVOS_TRUST", "007"},  {"CLUB", ""}};
    // Companies of every kind share 004, a foreign company has 005 and a trust 007. CLUB has no
    // registration code, so its text is empty.
    for (const auto& [code, sars] : kinds)
        QCOMPARE(NatureOfPerson::sarsCode(NatureOfPerson::byCode(code)->registration), sars);
    const QList<QPair<QString, QString>> idTypes = {
        {"South African ID", "001"}, {"Foreign ID", "002"}, {"Foreign passport", "003"}, {"ID Book", ""}, {"", ""}};
    // "ID Book" and empty text have no SARS code.
    for (const auto& [type, sars] : idTypes)
        QCOMPARE(NatureOfPerson::sarsCode(NatureOfPerson::idTypeKind(type)), sars);
}

void TestSarsNumbers::countryList()
{
    const auto& all = Countries::all();
    // The list has 249 entries, with South Africa placed first, ahead of the alphabetical rest.
    QCOMPARE(all.size(), size_t(249));
    QCOMPARE(all.front().name, QStringLiteral("South Africa"));
    QCOMPARE(Countries::southAfrica(), QStringLiteral("South Africa"));
    QSet<QString> names;
    // Every country has a two-letter and a three-letter code.
    for (const Country& c : all) {
        QCOMPARE(c.alpha2.size(), 2);
        QCOMPARE(c.alpha3.size(), 3);
        names.insert(c.name);
    }
    // The set has as many names as the list, so no name is repeated.
    QCOMPARE(names.size(), int(all.size()));
    // The rest in alphabetical order: Afghanistan first, Zimbabwe last.
    QCOMPARE(all[1].name, QStringLiteral("Afghanistan"));
    QCOMPARE(all.back().name, QStringLiteral("Zimbabwe"));
    QVERIFY(Countries::byName(QStringLiteral("Namibia")));
    QCOMPARE(Countries::byName(QStringLiteral("Namibia"))->alpha2, QStringLiteral("NA"));
    // Lookup works with non-ASCII names.
    QCOMPARE(Countries::byName(QString::fromUtf8("Côte d'Ivoire"))->alpha3, QStringLiteral("CIV"));
    // byName needs the exact name: neither an abbreviation nor a lower-case spelling is found.
    QVERIFY(!Countries::byName(QStringLiteral("RSA")));
    QVERIFY(!Countries::byName(QStringLiteral("south africa")));
}

// QTEST_APPLESS_MAIN runs the slots without creating an application object.
QTEST_APPLESS_MAIN(TestSarsNumbers)
#include "test_sars_numbers.moc"
