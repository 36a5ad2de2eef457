// DonorChecks: which rule applies to which donor, at capture and for the SARS return, with the
// field each problem is told under.
#include "sars/donor_checks.h"

#include "../support/donor_fixture.h"

#include <QDate>
#include <QTest>

// Table-driven test: each row is one donor and two expected lists, for capture and for the SARS
// return, each as "field: message" in the order DonorChecks reports them.
class TestDonorChecks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Most rows start from person() or body() and change one or two fields, so that only the rule
    // named in the row fires. The local `d` is reused, so some rows inherit the changes made for
    // the row before.
    void problems_data();
    void problems();
};

namespace {

// A fixed date keeps the registration-year bound steady: the "close corporation from the future"
// row expects the upper limit 2026, which is this date's year.
const QDate today(2026, 12, 17);

// A natural person whose data passes every check.
KVDonor person()
{
    KVDonor d = test_support::fullDonor();
    // The first six digits, 800301, agree with the birth date 1980-03-01 set below. Rows that
    // change either value expect the birth-date mismatch message.
    d.donorIDNumber = QStringLiteral("8003015000082");
    d.donorIDType = QStringLiteral("South African ID");
    d.countryOfIssue = QStringLiteral("South Africa");
    d.donorIncomeTaxNumber = QStringLiteral("0001339050");
    d.natureOfPerson = QStringLiteral("INDIVIDUAL");
    d.donorBirthDate = QDateTime(QDate(1980, 3, 1), QTime(0, 0));
    return d;
}

// An organisation donor built on person(), with ID type, country of issue and birth date reset.
// Rows built on it show that those individual fields are not asked for. The nature of person,
// registration number and tax number come from the row.
KVDonor body(DonorCategory category, const QString& nature, const QString& number)
{
    KVDonor d = person();
    d.donorCategory = category;
    d.donorTradingName = QStringLiteral("Acme");
    d.donorIDType.reset();
    d.countryOfIssue.reset();
    d.donorBirthDate.reset();
    d.natureOfPerson = nature;
    d.donorIDNumber = number;
    d.donorIncomeTaxNumber = QStringLiteral("9001234567");
    return d;
}

// "field: message" per problem, in order.
QStringList described(const QList<DonorProblem>& problems)
{
    // Flattening to one string per problem lets a single QStringList comparison check the field,
    // the message text and the order together.
    QStringList out;
    for (const DonorProblem& p : problems)
        out << p.field + QStringLiteral(": ") + p.message;
    return out;
}

} // namespace

void TestDonorChecks::problems_data()
{
    QTest::addColumn<KVDonor>("donor");
    QTest::addColumn<QStringList>("atCapture");
    QTest::addColumn<QStringList>("forReturn");

    QTest::newRow("valid person") << person() << QStringList() << QStringList();
    KVDonor d = person();
    d.donorIDNumber = QStringLiteral("8003015000083");
    QTest::newRow("ID check digit") << d << QStringList{"donorIDNumber: This ID number's check digit is wrong"}
                                    << QStringList{"donorIDNumber: This ID number's check digit is wrong"};
    d = person();
    d.donorBirthDate = QDateTime(QDate(1980, 3, 2), QTime(0, 0));
    const QString mismatch =
        "donorIDNumber: This ID number's birth date (its first six digits) differs from the birth date";
    QTest::newRow("birth date disagrees") << d << QStringList{mismatch} << QStringList{mismatch};
    // The same mismatched ID number is kept, but with no birth date to compare against, neither
    // stage reports anything.
    d.donorBirthDate.reset();
    QTest::newRow("no birth date to agree with") << d << QStringList() << QStringList();
    d = person();
    d.donorIDNumber = QStringLiteral("800301500008");
    QTest::newRow("12-digit ID") << d << QStringList{"donorIDNumber: An ID number has 13 digits"}
                                 << QStringList{"donorIDNumber: An ID number has 13 digits"};
    // An empty ID number passes at capture and is reported only for the return. Across these rows,
    // a missing value waits for the return, while a malformed one is reported at both stages.
    d.donorIDNumber.clear();
    QTest::newRow("no ID number yet") << d << QStringList() << QStringList{"donorIDNumber: The ID number is missing"};
    d = person();
    d.donorIDType = QStringLiteral("Foreign passport");
    d.countryOfIssue = QStringLiteral("Namibia");
    d.donorIDNumber = QStringLiteral("P1234/x");
    // Letters and a slash pass at both stages: with a foreign passport the number's form is not
    // checked.
    QTest::newRow("foreign passport taken as typed") << d << QStringList() << QStringList();
    d = person();
    d.countryOfIssue = QStringLiteral("Namibia");
    QTest::newRow("SA ID from elsewhere")
        << d << QStringList{"countryOfIssue: A South African ID is issued in South Africa"}
        << QStringList{"countryOfIssue: A South African ID is issued in South Africa"};
    d = person();
    d.donorIDType.reset();
    d.countryOfIssue.reset();
    // Without an ID type, even "123" is not checked as an ID number. The return asks for the type
    // and the country, in that order.
    d.donorIDNumber = QStringLiteral("123");
    QTest::newRow("no ID type: not checked, but the return needs it")
        << d << QStringList()
        << QStringList{"donorIDType: Choose the ID type", "countryOfIssue: Choose the country of issue"};
    d = person();
    // Values outside the lists pass at capture. For the return, the message asks to choose again
    // and quotes the stored value.
    d.donorIDType = QStringLiteral("ID Book");
    d.countryOfIssue = QStringLiteral("RSA");
    d.donorIDNumber = QStringLiteral("123");
    QTest::newRow("free text from an older record")
        << d << QStringList()
        << QStringList{"donorIDType: Choose the ID type again: \"ID Book\" is not in the list",
                       "countryOfIssue: Choose the country of issue again: \"RSA\" is not in the list"};
    d = person();
    d.donorIncomeTaxNumber = QStringLiteral("0001339051");
    QTest::newRow("tax check digit")
        << d << QStringList{"donorIncomeTaxNumber: This income tax number's check digit is wrong"}
        << QStringList{"donorIncomeTaxNumber: This income tax number's check digit is wrong"};
    // The row before left a wrong check digit here. Clearing the number turns it into a missing
    // value, reported only for the return.
    d.donorIncomeTaxNumber.clear();
    QTest::newRow("no tax number") << d << QStringList()
                                   << QStringList{"donorIncomeTaxNumber: The income tax number is missing; the SARS "
                                                  "return needs it"};
    d = person();
    d.natureOfPerson.reset();
    QTest::newRow("no nature of person") << d << QStringList()
                                         << QStringList{"natureOfPerson: Choose the nature of person"};
    // "Individual" is not the listed "INDIVIDUAL". Unlike ID type free text, an unknown nature of
    // person is reported at capture as well.
    d.natureOfPerson = QStringLiteral("Individual");
    QTest::newRow("unknown nature of person")
        << d << QStringList{"natureOfPerson: Choose the nature of person again: \"Individual\" is not one SARS knows"}
        << QStringList{"natureOfPerson: Choose the nature of person again: \"Individual\" is not one SARS knows"};
    d = person();
    // A postal address of only a blank counts as missing, like the empty physical address. One
    // problem is reported, under donorPostalAddress.
    d.donorPostalAddress = QStringLiteral(" ");
    d.donorPhysicalAddress.clear();
    QTest::newRow("no address") << d << QStringList() << QStringList{"donorPostalAddress: The address is missing"};

    QTest::newRow("valid company") << body(DonorCategory::company, "PRIVATE_CO", "2015/123456/07") << QStringList()
                                   << QStringList();
    const QString companyForm = "donorIDNumber: A company registration number is written YYYY/NNNNNN/NN";
    QTest::newRow("company number malformed") << body(DonorCategory::company, "PUBLIC_CO", "2015/12345/07")
                                              << QStringList{companyForm} << QStringList{companyForm};
    // 2027 lies after the year of `today`, so the year falls outside 1800 to 2026 although the
    // number has the right form.
    QTest::newRow("close corporation from the future")
        << body(DonorCategory::company, "CLOSE_CORPORATION", "2027/123456/23")
        << QStringList{"donorIDNumber: This registration number's year must lie between 1800 and 2026"}
        << QStringList{"donorIDNumber: This registration number's year must lie between 1800 and 2026"};
    QTest::newRow("company without a number") << body(DonorCategory::company, "PRIVATE_CO", "") << QStringList()
                                              << QStringList{"donorIDNumber: The registration number is missing"};
    // With FOREIGN_COMPANY the registration number's form is not checked, so "HRB 1234" passes.
    QTest::newRow("foreign company taken as typed")
        << body(DonorCategory::company, "FOREIGN_COMPANY", "HRB 1234") << QStringList() << QStringList();
    QTest::newRow("valid trust") << body(DonorCategory::trust, "INTERVIVOS_TRUST", "IT1234/2015(T)") << QStringList()
                                 << QStringList();
    const QString trustForm =
        "donorIDNumber: A trust number is written like IT1234/2015 (an office letter may follow: IT1234/2015(T))";
    QTest::newRow("trust with a company number") << body(DonorCategory::trust, "INTERVIVOS_TRUST", "2015/123456/07")
                                                 << QStringList{trustForm} << QStringList{trustForm};
    QTest::newRow("church: no form to check")
        << body(DonorCategory::church, "ASSOC_NOT_FOR_GAIN", "NPO 001-234") << QStringList() << QStringList();
    // An empty registration number for a school with ASSOC_NOT_FOR_GAIN raises nothing, even for
    // the return, and the reset ID type is not asked for.
    QTest::newRow("an organisation's ID type is not asked for")
        << body(DonorCategory::school, "ASSOC_NOT_FOR_GAIN", "") << QStringList() << QStringList();
    // "2015/1/07" does not have the company form, yet no form problem is expected. With the nature
    // of person empty, the registration form is not checked. Only the tax number's leading 4 and,
    // for the return, the missing nature are reported.
    KVDonor several = body(DonorCategory::company, "", "2015/1/07");
    several.donorIncomeTaxNumber = QStringLiteral("4000000002");
    QTest::newRow("several problems, in the form's order")
        << several << QStringList{"donorIncomeTaxNumber: An income tax number starts with 0, 1, 2, 3 or 9"}
        << QStringList{"natureOfPerson: Choose the nature of person",
                       "donorIncomeTaxNumber: An income tax number starts with 0, 1, 2, 3 or 9"};
}

// Checks the same donor in both modes against the same `today`, so one row checks both expected
// lists.
void TestDonorChecks::problems()
{
    QFETCH(KVDonor, donor);
    QFETCH(QStringList, atCapture);
    QFETCH(QStringList, forReturn);
    QCOMPARE(described(DonorChecks::problems(donor, DonorChecks::capture, today)), atCapture);
    QCOMPARE(described(DonorChecks::problems(donor, DonorChecks::sarsReturn, today)), forReturn);
}

QTEST_APPLESS_MAIN(TestDonorChecks)
#include "test_donor_checks.moc"
