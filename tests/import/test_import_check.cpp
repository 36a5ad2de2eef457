// From a file's table to records: headings matched in any order and by their variants, cell
// values as people write them, and the preview's checks with the message each faulty cell
// gets; the faulty rows' CSV and the batches sent to the service.
#include "csv_reader.h"
#include "import_check.h"
#include "import_values.h"
#include "sars/income_tax_number.h"
#include "sars/registration_number.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// Qt Test runs each private slot as one test, and a slot ending in _data fills the table of rows
// that its namesake reads with QFETCH and QTEST.
class TestImportCheck : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void headingsAreMatched_data();
    void headingsAreMatched();
    void dates_data();
    void dates();
    void categoriesAndAmounts();
    void donorRows_data();
    void donorRows();
    void sarsColumns_data();
    void sarsColumns();
    void receiptRows_data();
    void receiptRows();
    void receiptsInKind_data();
    void receiptsInKind();
    void missingColumnsFailEveryRow();
    void faultyRowsCsvReadsBack();
    void batchesHoldTheGoodRows();
};

namespace {

// This ID number passes its check digit, as the good rows show. The bad row's 8003015000083
// differs from it only in the last digit.
const QString validId = QStringLiteral("8003015000082");

// Runs one check the way the import does. The bytes are read as CSV, the headings are matched to
// field keys for the kind, and the rows are checked against the known register with client id 7,
// which donorRows expects to find on good donors.
ImportPreview check(ImportKind kind, const QByteArray& csv, const ImportRegister& known = {})
{
    const ImportTable table = CsvReader::read(csv);
    return ImportCheck::run(kind, table, ImportColumns::match(kind, table.headings), known, 7);
}

} // namespace

// Each row gives a table's headings and the field key expected for each heading in the same order,
// with an empty key for a column that no field takes.
void TestImportCheck::headingsAreMatched_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("headings");
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("the donor workbook's own headings")
        << int(ImportKind::donors)
        << QStringList{"Donor Number", "Category",     "Status",   "Title",  "Initials",      "First Name",
                       "Last Name",    "Trading Name", "Language", "Gender", "Email Address", "Birth Date"}
        << QStringList{"donorNumber",   "donorCategory",  "donorStatus",       "donorTitle",
                       "donorInitials", "donorFirstName", "donorLastName",     "donorTradingName",
                       "donorLanguage", "donorGender",    "donorEmailAddress", "donorBirthDate"};
    // "Shoe size" gets no key, and a heading already written as a key, such as "donorNumber",
    // matches itself.
    QTest::newRow("variants in another order, unknown ignored")
        << int(ImportKind::donors) << QStringList{"E-mail", "Surname", "ID No", "Shoe size", "donorNumber", "DOB"}
        << QStringList{"donorEmailAddress", "donorLastName", "donorIDNumber", "", "donorNumber", "donorBirthDate"};
    // Both headings mean the last name. The first column keeps the field and the second gets no
    // key, so the later column's cells are not read.
    QTest::newRow("a field takes the first column only")
        << int(ImportKind::donors) << QStringList{"Surname", "Last Name"} << QStringList{"donorLastName", ""};
    // "Donor Name" maps to nothing in a receipts table, so that column is ignored.
    QTest::newRow("the receipts workbook's headings")
        << int(ImportKind::receipts)
        << QStringList{"Donor Number", "Donor Name", "Receipt No.", "Date", "Description", "Amount"}
        << QStringList{"donorNumber", "", "receiptNumber", "receiptDate", "receiptDescription", "receiptAmount"};
}

void TestImportCheck::headingsAreMatched()
{
    QFETCH(int, kind);
    QFETCH(QStringList, headings);
    QTEST(ImportColumns::match(ImportKind(kind), headings), "keys");
}

void TestImportCheck::dates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date"); // invalid: refused
    QTest::newRow("iso") << "2024-03-01" << QDate(2024, 3, 1);
    QTest::newRow("iso with time") << "2024-03-01 00:00:00" << QDate(2024, 3, 1);
    QTest::newRow("table form") << "2024/03/01" << QDate(2024, 3, 1);
    QTest::newRow("day first") << "01/03/2024" << QDate(2024, 3, 1);
    // The serial counts days as a spreadsheet stores dates: 45352 is expected to be 1 March 2024.
    QTest::newRow("excel serial") << "45352" << QDate(2024, 3, 1);
    // The fraction .75 is a time of day and is dropped, leaving the same day.
    QTest::newRow("excel serial with time of day") << "45352.75" << QDate(2024, 3, 1);
    // An impossible day is refused rather than rolled over into March.
    QTest::newRow("31 February") << "2024-02-31" << QDate();
    // Read day first, 13 is the month, so the text is refused rather than read month first.
    QTest::newRow("month first is no month") << "03/13/2024" << QDate();
    QTest::newRow("words") << "1 March 2024" << QDate();
    QTest::newRow("empty") << "" << QDate();
}

void TestImportCheck::dates()
{
    QFETCH(QString, text);
    QFETCH(QDate, date);
    // value_or turns a refusal into an invalid QDate, so the "date" column can hold both outcomes.
    QCOMPARE(ImportValues::date(text).value_or(QDate()), date);
}

void TestImportCheck::categoriesAndAmounts()
{
    // Case, spacing, the code form and common words all reach the same category. "Alien" must give
    // no category.
    const QList<QPair<QString, std::optional<DonorCategory>>> categories = {
        {"Natural Person", DonorCategory::naturalPerson},
        {"naturalPerson", DonorCategory::naturalPerson},
        {"individual", DonorCategory::naturalPerson},
        {"Trust / Foundation", DonorCategory::trust},
        {"PTY LTD", DonorCategory::company},
        {"parent/guardian", DonorCategory::parentGuardian},
        {"Alien", std::nullopt}};
    for (const auto& [text, category] : categories) {
        QVERIFY2(ImportValues::category(text) == category, qPrintable(text));
    }
    // Amounts are in cents. "R 1 500,50" gives 150050: the R and the space grouping are dropped
    // and the comma is the decimal mark. In "1,500.00" the comma groups because a point follows.
    // "12,5" gives 1250. Here -1 stands for a refusal, which "-5" and "abc" both get.
    const QList<QPair<QString, qint64>> amounts = {{"R 1 500,50", 150050}, {"1,500.00", 150000}, {"R1500", 150000},
                                                   {"12,5", 1250},         {"-5", -1},           {"abc", -1}};
    for (const auto& [text, cents] : amounts) {
        QCOMPARE(ImportValues::amount(text) ? ImportValues::amount(text)->cents() : -1, cents);
    }
    QCOMPARE(ImportValues::language(QStringLiteral("AFRIKAANS")), std::optional<QString>(QStringLiteral("afrikaans")));
    // A whole number written with ".0" is accepted, and "0" is refused.
    QCOMPARE(ImportValues::number(QStringLiteral("12.0"), 99), std::optional<qint64>(12));
    QCOMPARE(ImportValues::number(QStringLiteral("0"), 99), std::nullopt);
}

void TestImportCheck::donorRows_data()
{
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("messages");
    // The nine digits plus the computed check digit give a valid tax number for the good person's
    // row.
    const QString tax = IncomeTaxNumber::withCheckDigit(QStringLiteral("012345678"));
    // Cells follow donorRows' headings: number, category, first name, surname, trading name, ID
    // number, tax number, language, gender and birth date.
    QTest::newRow("a good person") << ("1,Natural Person,Anna,Botha,," + validId.toUtf8() + "," + tax.toUtf8() +
                                       ",English,F,1980-03-01")
                                   << int(ImportRow::State::good) << "";
    // A company needs a trading name but no personal names, and its registration number goes in
    // the ID Number column.
    QTest::newRow("a good company") << QByteArray("2,company,,,Karoo Farms,2001/123456/07,,afrikaans,,")
                                    << int(ImportRow::State::good) << "";
    // Each problem starts with its column's display name, and the test joins a row's problems with
    // single spaces.
    QTest::newRow("a person without names")
        << QByteArray("3,individual,,,,,,English,,") << int(ImportRow::State::faulty)
        << "First Name: Required Last Name: Required";
    QTest::newRow("a school without trading name")
        << QByteArray("4,School,,,,,,English,,") << int(ImportRow::State::faulty)
        << "Trading Name: Trading name is required for any category other than Natural Person.";
    QString badTax = tax;
    // Index 9 is the check digit after the nine given digits. Adding one modulo ten always changes
    // it: a 9, for example, becomes 0.
    badTax[9] = QChar(u'0' + (tax[9].digitValue() + 1) % 10);
    QTest::newRow("bad ID and tax numbers")
        << ("5,Natural Person,A,B,,8003015000083," + badTax.toUtf8() + ",English,,") << int(ImportRow::State::faulty)
        << "ID Number: This ID number's check digit is wrong Income Tax Number: This income tax number's check digit "
           "is wrong";
    // Messages come in column order: Category, then Language, Gender and Birth Date.
    QTest::newRow("unknown category, language and gender; a birth date in the future")
        << QByteArray("6,Alien,A,B,,,,Klingon,X,2999-01-01") << int(ImportRow::State::faulty)
        << "Category: \"Alien\" is no category: use Church, Company, Natural Person, School, Trust / Foundation or "
           "Parent / Guardian. Language: \"Klingon\" is no language the register knows. Gender: \"X\" is no gender: "
           "use Male, Female, Other or leave it empty. Birth Date: The date must lie between 1900-01-01 and today.";
    // The donor number must be a whole number, so "x" fails only that cell.
    QTest::newRow("no donor number") << QByteArray("x,Church,,,St Mary's,,,English,,") << int(ImportRow::State::faulty)
                                     << "Donor Number: \"x\" is no whole number from 1 to 999999999.";
    // Number 100 is in the register this test builds, so the row is existing and carries no
    // problem.
    QTest::newRow("a number the register holds")
        << QByteArray("100,Church,,,St Mary's,,,English,,") << int(ImportRow::State::existing) << "";
}

void TestImportCheck::donorRows()
{
    QFETCH(QByteArray, row);
    QFETCH(int, state);
    ImportRegister known;
    known.donorNumbers = {100};
    // The heading line uses variants ("Donor Nr", "Surname", "Date of Birth") to show that they
    // are matched here too.
    const ImportPreview p = check(ImportKind::donors,
                                  "Donor Nr,Category,First Name,Surname,Trading Name,ID Number,Tax Number,Language,"
                                  "Gender,Date of Birth\n" +
                                      row + "\n",
                                  known);
    QCOMPARE(p.rows.size(), 1);
    QCOMPARE(int(p.rows[0].state), state);
    QTEST(p.rows[0].problems.join(u' '), "messages");
    // Each row counts in exactly one of good, faulty or existing.
    QCOMPARE(p.good + p.faulty + p.existing, 1);
    // Only a good row is checked for the client id and for a filled language.
    if (p.rows[0].state == ImportRow::State::good) {
        QCOMPARE(p.rows[0].donor.clientId, 7);
        QVERIFY(!p.rows[0].donor.donorLanguage.isEmpty());
    }
}

// Nature of person and ID type as people write them, and the donor form's number checks by
// them (which the service applies too: a row it refuses would fail its whole batch).
void TestImportCheck::sarsColumns_data()
{
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("messages");
    QTest::addColumn<QString>("nature");
    QTest::addColumn<QString>("idType");
    // States are kept as ints because the data columns hold ints.
    const int good = int(ImportRow::State::good);
    const int faulty = int(ImportRow::State::faulty);
    // The nature is given as SARS-style text and stored as its code. The ID Number cell is checked
    // as a company registration number.
    QTest::newRow("text of a nature, company number checked")
        << QByteArray("1,Company,,,Karoo Farms,English,Private company,,2001/123456/07,") << good << ""
        << "PRIVATE_CO"
        << "";
    QTest::newRow("code of a nature in small letters")
        << QByteArray("2,Trust,,,Hope Trust,English,intervivos_trust,,IT1234/2015,") << good << ""
        << "INTERVIVOS_TRUST"
        << "";
    // The expected text comes from the same companyProblem call with this year, so the row keeps
    // matching the message the check produces.
    QTest::newRow("a company number that is none")
        << QByteArray("3,Company,,,Karoo Farms,English,Private company,,12345,") << faulty
        << "ID Number: " + RegistrationNumber::companyProblem(QStringLiteral("12345"), QDate::currentDate().year())
        << "PRIVATE_CO"
        << "";
    // An unknown nature leaves natureOfPerson empty and makes the row faulty.
    QTest::newRow("an unknown nature")
        << QByteArray("4,Company,,,Karoo Farms,English,Martian,,,") << faulty
        << "Nature Of Person: \"Martian\" is no nature of person SARS knows: use one such as Individual or Private "
           "company, or leave it empty."
        << ""
        << "";
    // "passport" is stored as "Foreign passport", and a foreign country of issue is accepted with
    // it.
    QTest::newRow("passport") << QByteArray("5,Natural Person,Anna,Botha,,English,Individual,passport,X1234567,Germany")
                              << good << ""
                              << "INDIVIDUAL"
                              << "Foreign passport";
    // The ID number itself is valid. Only the country of issue conflicts with the South African ID
    // type.
    QTest::newRow("a South African ID issued elsewhere")
        << ("6,Natural Person,Anna,Botha,,English,Individual,SA ID," + validId.toUtf8() + ",Germany") << faulty
        << "Country Of Issue: A South African ID is issued in South Africa"
        << "INDIVIDUAL"
        << "South African ID";
    // The unknown ID type is kept in donorIDType as written, even though the row is faulty.
    QTest::newRow("an unknown ID type") << QByteArray(
                                               "7,Natural Person,Anna,Botha,,English,Individual,Driver's licence,X1,")
                                        << faulty
                                        << "ID Type: \"Driver's licence\" is no ID type: use South African ID, "
                                           "Foreign ID, Foreign passport or leave it empty."
                                        << "INDIVIDUAL"
                                        << "Driver's licence";
}

void TestImportCheck::sarsColumns()
{
    QFETCH(QByteArray, row);
    QFETCH(int, state);
    const ImportPreview p = check(ImportKind::donors,
                                  "Donor Number,Category,First Name,Last Name,Trading Name,Language,Nature Of Person,"
                                  "ID Type,ID Number,Country Of Issue\n" +
                                      row + "\n",
                                  {});
    QCOMPARE(p.rows.size(), 1);
    QTEST(p.rows[0].problems.join(u' '), "messages");
    QCOMPARE(int(p.rows[0].state), state);
    QTEST(p.rows[0].donor.natureOfPerson.value_or(QString()), "nature");
    QTEST(p.rows[0].donor.donorIDType.value_or(QString()), "idType");
}

void TestImportCheck::receiptRows_data()
{
    QTest::addColumn<QByteArray>("rows");
    // There is one expected state per data row, in file order, but only the last row's messages
    // are compared.
    QTest::addColumn<QList<int>>("states");
    QTest::addColumn<QString>("lastMessages");
    const int good = int(ImportRow::State::good);
    const int faulty = int(ImportRow::State::faulty);
    const int existing = int(ImportRow::State::existing);
    // Semicolons separate the cells. The date is a spreadsheet serial and the amount has a rand
    // sign with a decimal comma.
    QTest::newRow("good") << QByteArray("1;10;45352;R 1 500,00\n") << QList<int>{good} << "";
    QTest::newRow("donor unknown") << QByteArray("9;10;2024-03-01;5\n") << QList<int>{faulty}
                                   << "Donor Number: No donor has the number 9. Import the donors first.";
    // The first row stays good and the repeat becomes faulty. The message's "row 2" is the first
    // data row, counted with the heading line as row 1.
    QTest::newRow("twice in the file")
        << QByteArray("1;10;2024-03-01;5\n1;10;2024-03-02;6\n") << QList<int>{good, faulty}
        << "Receipt Number: The donor's receipt number must be unique: row 2 holds 10 too.";
    // Receipt numbers need to be unique only per donor, so donor 2 may reuse 10.
    QTest::newRow("same number, other donor")
        << QByteArray("1;10;2024-03-01;5\n2;10;2024-03-01;5\n") << QList<int>{good, good} << "";
    // The register holds receipt 11 of donor 1, so the row is existing rather than faulty.
    QTest::newRow("in the register") << QByteArray("1;11;2024-03-01;5\n") << QList<int>{existing} << "";
    // 31 February is refused, and an amount must lie above zero.
    QTest::newRow("bad amount and date") << QByteArray("1;12;31/02/2024;0\n") << QList<int>{faulty}
                                         << "Date: \"31/02/2024\" is no date: write it as yyyy-MM-dd or dd/MM/yyyy. "
                                            "Amount: \"0\" is no amount above R 0.00, such as 1500, R 1 500,00 or "
                                            "1,500.00.";
    // Donor 1 is known, so only the three empty cells are reported, each as Required.
    QTest::newRow("empty cells") << QByteArray("1;;;\n") << QList<int>{faulty}
                                 << "Receipt Number: Required Date: Required Amount: Required";
}

void TestImportCheck::receiptRows()
{
    QFETCH(QByteArray, rows);
    QFETCH(QList<int>, states);
    // The register knows donors 1 and 2 and one receipt, number 11 of donor 1.
    ImportRegister known;
    known.donorNumbers = {1, 2};
    known.receipts = {{1, 11}};
    const ImportPreview p = check(ImportKind::receipts, "Donor Number;Receipt No.;Date;Amount\n" + rows, known);
    QList<int> got;
    for (const ImportRow& r : p.rows) {
        got.append(int(r.state));
    }
    QCOMPARE(got, states);
    QTEST(p.rows.last().problems.join(u' '), "lastMessages");
}

void TestImportCheck::receiptsInKind_data()
{
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<QString>("messages");
    QTest::addColumn<QString>("batch"); // the row as sent, or empty when it is faulty
    // An empty kind means cash, and donationKind is left out of the JSON. The date is sent with
    // midnight appended and the amount in rand as a double. receiptDescription is null because
    // there is no description column.
    QTest::newRow("cash when empty") << QByteArray("1;10;2024-03-01;5;;;") << ""
                                     << R"([{"donorNumber":1,"receiptNumber":10,"receiptDate":"2024-03-01 00:00:00",)"
                                        R"("receiptAmount":5.0,"receiptDescription":null}])";
    // "In kind" is sent as "inKind" together with both of its texts.
    QTest::newRow("in kind with its texts")
        << QByteArray("1;11;2024-03-01;2500;In kind;Two laptops;Dealer's quote") << ""
        << R"([{"donorNumber":1,"receiptNumber":11,"receiptDate":"2024-03-01 00:00:00","receiptAmount":2500.0,)"
           R"("receiptDescription":null,"donationKind":"inKind","inKindDescription":"Two laptops",)"
           R"("valuationBasis":"Dealer's quote"}])";
    // The code form "inKind" is also accepted. A donation in kind then requires both texts, so the
    // row is faulty and sends nothing.
    QTest::newRow("in kind without its texts")
        << QByteArray("1;12;2024-03-01;2500;inKind;;")
        << "What Was Given: Required for a donation in kind How The Value Was Determined: Required for a donation in "
           "kind"
        << "";
    QTest::newRow("unknown kind") << QByteArray("1;13;2024-03-01;5;Barter;;")
                                  << "Donation Kind: \"Barter\" is no donation kind: use Cash / EFT or In kind."
                                  << "";
}

void TestImportCheck::receiptsInKind()
{
    QFETCH(QByteArray, row);
    const ImportPreview p =
        check(ImportKind::receipts,
              "Donor Number;Receipt Number;Date;Amount;Kind;What Was Given;Valuation Basis\n" + row + "\n", {{1}, {}});
    QCOMPARE(p.rows.size(), 1);
    QTEST(p.rows[0].problems.join(u' '), "messages");
    // value(0) gives an empty QByteArray when there is no batch, which is why a faulty row expects
    // "".
    QTEST(QString::fromUtf8(ImportCheck::batches(p, 10).value(0)), "batch");
}

void TestImportCheck::missingColumnsFailEveryRow()
{
    // The Receipt Number and Date columns are absent. missingColumns names them by display name,
    // and every row gets Required for both.
    const ImportPreview p = check(ImportKind::receipts, "Donor Number,Amount\n1,5\n2,6\n", {{1, 2}, {}});
    QCOMPARE(p.missingColumns, (QStringList{"Receipt Number", "Date"}));
    QCOMPARE(p.faulty, 2);
    QCOMPARE(p.rows[0].problems, (QStringList{"Receipt Number: Required", "Date: Required"}));
    // Cells of unmapped fields mark no column.
    QVERIFY(p.rows[0].cellProblems.isEmpty());
}

void TestImportCheck::faultyRowsCsvReadsBack()
{
    // The unmapped Note column is carried along. The second row's amount of -5 makes it faulty,
    // and its note holds a comma, doubled quotes and a line break inside quotes.
    const ImportPreview p = check(ImportKind::receipts,
                                  "Donor Number,Receipt No.,Date,Amount,Note\n"
                                  "1,1,2024-03-01,5,fine\n"
                                  "1,2,2024-03-01,-5,\"a, \"\"quoted\"\"\nnote\"\n",
                                  {{1}, {}});
    // The faulty-rows CSV is read back with the same reader that reads imports.
    const ImportTable back = CsvReader::read(ImportCheck::faultyRowsCsv(p));
    QCOMPARE(back.encoding, QStringLiteral("UTF-8"));
    // The original headings are kept and a Message column is added at the end.
    QCOMPARE(back.headings, (QStringList{"Donor Number", "Receipt No.", "Date", "Amount", "Note", "Message"}));
    // Only the faulty row is written, not the good one.
    QCOMPARE(back.rows.size(), 1);
    QCOMPARE(back.rows[0].mid(0, 5), (QStringList{"1", "2", "2024-03-01", "-5", "a, \"quoted\"\nnote"}));
    QVERIFY(back.rows[0][5].startsWith(QStringLiteral("Amount: \"-5\" is no amount")));
    // Fixed and read again, the row is good.
    QByteArray fixed = ImportCheck::faultyRowsCsv(p).replace(",-5,", ",5,");
    const ImportTable again = CsvReader::read(fixed);
    // The corrected file goes through the same run with the same register and client id 7 that
    // check uses.
    const ImportPreview p2 = ImportCheck::run(ImportKind::receipts, again,
                                              ImportColumns::match(ImportKind::receipts, again.headings), {{1}, {}}, 7);
    QCOMPARE(p2.good, 1);
}

void TestImportCheck::batchesHoldTheGoodRows()
{
    // The Description column fills receiptDescription.
    QByteArray csv("Donor Number;Receipt No.;Date;Amount;Description\n");
    // This writes receipts 1 to 5 on 1 to 5 March, each for "1 000,50".
    for (int i = 1; i <= 5; ++i) {
        csv += "1;" + QByteArray::number(i) + ";2024-03-0" + QByteArray::number(i) + ";1 000,50;gift " +
               QByteArray::number(i) + "\n";
    }
    // The sixth row's amount is not a number, so that row is faulty.
    csv += "1;6;2024-03-01;bad;\n";
    // The register knows donor 1 and holds donor 1's receipt 5. Row 5 is therefore existing, and
    // with the faulty sixth row that leaves 4 good rows.
    const ImportPreview p = check(ImportKind::receipts, csv, {{1}, {{1, 5}}});
    QCOMPARE(p.good, 4);
    // With at most 3 rows per batch, 4 good rows split into 3 and 1.
    const QList<QByteArray> batches = ImportCheck::batches(p, 3);
    QCOMPARE(batches.size(), 2);
    const QJsonArray first = QJsonDocument::fromJson(batches[0]).array();
    const QJsonArray second = QJsonDocument::fromJson(batches[1]).array();
    QCOMPARE(first.size(), 3);
    QCOMPARE(second.size(), 1);
    const QJsonObject r = first[0].toObject();
    QCOMPARE(r.value("donorNumber").toInteger(), 1);
    QCOMPARE(r.value("receiptNumber").toInteger(), 1);
    QCOMPARE(r.value("receiptDate").toString(), QStringLiteral("2024-03-01 00:00:00"));
    // "1 000,50" is sent in rand as 1000.5.
    QCOMPARE(r.value("receiptAmount").toDouble(), 1000.5);
    QCOMPARE(r.value("receiptDescription").toString(), QStringLiteral("gift 1"));
    // Batches keep file order, so the second batch starts at receipt 4, and the existing receipt 5
    // is not sent.
    QCOMPARE(second[0].toObject().value("receiptNumber").toInteger(), 4);
}

// This supplies a main that runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestImportCheck)
#include "test_import_check.moc"
