// The IT3(d) return of a small client, record by record (order, counts, totals, the MD5 over the
// lines, ISO-8859-1 bytes), the null declaration, and the readiness list of a client with faulty
// donors.
#include "sars/it3d_layout.h"
#include "sars/it3d_readiness.h"
#include "sars/it3d_return.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>

// Tests writing an IT3(d) file from an It3dInput: file name, record order and content, trailer
// hash and total, and Latin-1 bytes. It also tests period arithmetic and the readiness checks run
// before writing.
class TestIt3d : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void returnOfASmallClient();
    void layoutsAndLinesAgree();
    void nullDeclaration();
    void periods();
    void readyClientHasNoProblems();
    void faultyDonors_data();
    void faultyDonors();
    void organisationSettings();
    void problemsNameTheirDonorAndReceipt();
};

namespace {

// An organisation with every setting readiness asks for. The multi-line addresses show that line
// breaks are written as ", " in the SE and RE records.
KVClient client()
{
    KVClient c;
    c.clientId = 7;
    c.clientName = QStringLiteral("Hope Trust");
    c.clientName_af = QStringLiteral("Hoop Trust");
    c.emailAddress = QStringLiteral("office@hope.org.za");
    c.telephone = QStringLiteral("021 555 0100");
    c.postalAddress = QStringLiteral("PO Box 1\nCape Town\n8000");
    c.physicalAddress = QStringLiteral("1 Main Road\nCape Town");
    c.npoNumber = QStringLiteral("123-456 NPO");
    c.pboNumber = QStringLiteral("930012345");
    c.incomeTaxNumber = QStringLiteral("9001234567");
    c.enabled = true;
    c.sarsContactName = QStringLiteral("Thandi Mokoena");
    c.sarsContactTelephone = QStringLiteral("0215550101");
    c.sarsContactEmail = QStringLiteral("thandi@hope.org.za");
    return c;
}

// An individual donor with donorNumber 2 and letters that fit ISO-8859-1. No birth date is set,
// yet its DE record carries 1980-03-01, the date in the ID number's first six digits.
KVDonor mueller()
{
    KVDonor d;
    d.donorId = 31;
    d.clientId = 7;
    d.donorNumber = 2;
    d.natureOfPerson = QStringLiteral("INDIVIDUAL");
    d.donorIDType = QStringLiteral("South African ID");
    d.countryOfIssue = QStringLiteral("South Africa");
    d.donorIDNumber = QStringLiteral("8003015000082");
    d.donorIncomeTaxNumber = QStringLiteral("0001339050");
    d.donorTitle = QStringLiteral("Mr");
    d.donorFirstName = QStringLiteral("Jürgen");
    d.donorLastName = QStringLiteral("Müller");
    d.donorPhysicalAddress = QStringLiteral("5 Long St\nStellenbosch");
    d.donorPostalAddress = QStringLiteral("5 Long St\nStellenbosch");
    d.donorEmailAddress = QStringLiteral("jm@example.org");
    d.donorMobileNumber = QStringLiteral("0825550000");
    return d;
}

// A company donor with donorNumber 1 and donorId 12. It has no birth date, and its DE record
// leaves that field empty.
KVDonor company()
{
    KVDonor d;
    d.donorId = 12;
    d.clientId = 7;
    d.donorNumber = 1;
    d.donorCategory = DonorCategory::company;
    d.natureOfPerson = QStringLiteral("PRIVATE_CO");
    d.donorIDNumber = QStringLiteral("2015/123456/07");
    d.donorIncomeTaxNumber = QStringLiteral("9001234567");
    d.donorTradingName = QStringLiteral("Acme Bricks (Pty) Ltd");
    d.donorPhysicalAddress = QStringLiteral("Unit 4, Industria");
    d.donorEmailAddress = QStringLiteral("accounts@acme.example");
    d.donorTelephoneNumber = QStringLiteral("0115550000");
    return d;
}

// Receipts are dated at 10:00 on the given ISO date. An absent status is left unset. inKind fills
// the three in-kind fields, and such a receipt is written as IN SPECIE instead of CASH.
KVReceipt receipt(qint64 id, qint64 donorId, qint64 number, const QString& date, qint64 cents,
                  std::optional<QString> status = std::nullopt, bool inKind = false)
{
    KVReceipt r;
    r.receiptId = id;
    r.donorId = donorId;
    r.receiptNumber = number;
    r.receiptDate = QDateTime(QDate::fromString(date, Qt::ISODate), QTime(10, 0));
    r.receiptAmount = Money::fromCents(cents);
    r.receiptStatus = status;
    if (inKind) {
        r.donationKind = QStringLiteral("inKind");
        r.inKindDescription = QStringLiteral("Laptop");
        r.valuationBasis = QStringLiteral("Invoice");
    }
    return r;
}

It3dInput smallClient()
{
    It3dInput in;
    in.client = client();
    in.period = It3dPeriod::taxYear(2027);
    in.donors = {mueller(), company()};
    in.receipts = {
        receipt(101, 31, 5, QStringLiteral("2026-11-02"), 150000),
        receipt(102, 31, 6, QStringLiteral("2026-03-01"), 25050, std::nullopt, true),
        receipt(103, 31, 7, QStringLiteral("2026-12-24"), 99900, QStringLiteral("cancelled")),
        receipt(104, 31, 8, QStringLiteral("2027-01-10"), 5000, QStringLiteral("draft")),
        receipt(105, 31, 4, QStringLiteral("2026-02-28"), 7000), // the tax year before
        receipt(106, 12, 1, QStringLiteral("2027-02-28"), 1000001, QStringLiteral("issued")),
        receipt(107, 12, 2, QStringLiteral("2027-03-01"), 300), // the tax year after
    };
    // A fixed creation time and file id make the file name and the GH record the same on every
    // run.
    in.createdAt = QDateTime(QDate(2027, 4, 15), QTime(9, 5, 7));
    in.uniqueFileId = QStringLiteral("F-0001");
    in.sourceSystemVersion = QStringLiteral("1.2.3");
    return in;
}

QByteArray md5Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

} // namespace

void TestIt3d::returnOfASmallClient()
{
    const It3dInput in = smallClient();
    // The fixture must pass readiness first, so that any later mismatch comes from the writer and
    // not from the data.
    QVERIFY(It3dReadiness::check(in).isEmpty());
    const It3dFile f = It3dReturn::write(in);

    QCOMPARE(f.fileName, QStringLiteral("I3D_4.0.0D-10_9001234567_F-0001_20270415T090507.psv"));
    // Each line ends in CRLF, so splitting on '\n' leaves '\r' on each line and an empty last
    // element after the final line.
    const QList<QByteArray> lines = f.bytes.split('\n');
    QCOMPARE(lines.last(), QByteArray()); // the last line ends too
    QStringList types;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        QVERIFY2(lines[i].endsWith('\r'), lines[i].constData());
        // chopped(1) removes the '\r', so the check looks at the last real character of the
        // record.
        QVERIFY2(!lines[i].chopped(1).endsWith('|'), "no trailing pipe");
        types << QString::fromLatin1(lines[i].left(lines[i].indexOf('|')));
    }
    // The company is donor 1, so it comes first; the cancelled, draft and out-of-period receipts
    // are left out; Müller's receipts in date order.
    QCOMPARE(types, QStringList({"GH", "SE", "RE", "DE", "DR", "DE", "DR", "DR", "T"}));
    // f.lines holds the same nine records, without line endings.
    QCOMPARE(f.lines.size(), 9);

    QCOMPARE(f.lines[0], QStringLiteral("GH|2027-04-15T09:05:07|4.0.0D-10|F-0001|T|I3D|HTTPS||DMS|1.2.3|"
                                        "Thandi Mokoena|0215550101|thandi@hope.org.za"));
    QCOMPARE(f.lines[1], QStringLiteral("SE|2027|2026-03-01|2027-02-28||Hope Trust|||9001234567|"
                                        "PO Box 1, Cape Town, 8000|021 555 0100|office@hope.org.za"));
    QCOMPARE(f.lines[2], QStringLiteral("RE|N|RE7|3||Hope Trust||123-456 NPO|9001234567|930012345|"
                                        "1 Main Road, Cape Town|PO Box 1, Cape Town, 8000|021 555 0100|"
                                        "office@hope.org.za|N"));
    QCOMPARE(f.lines[3], QStringLiteral("DE|N|DE12|RE7|Acme Bricks (Pty) Ltd||004|2015/123456/07|9001234567||1|"
                                        "PRIVATE_CO|Unit 4, Industria||0115550000|accounts@acme.example"));
    // Receipt 106's 1000001 cents are written as 10000.01, and its id is prefixed as DR106 and its
    // donor as DE12.
    QCOMPARE(f.lines[4], QStringLiteral("DR|N|DR106|DE12|1|CASH|2027-02-28|10000.01"));
    QCOMPARE(f.lines[5], QStringLiteral("DE|N|DE31|RE7|Müller|Jürgen|001|8003015000082|0001339050|1980-03-01|2|"
                                        "INDIVIDUAL|5 Long St, Stellenbosch|5 Long St, Stellenbosch|0825550000|"
                                        "jm@example.org"));
    // Receipt 102 comes before 101: its date 2026-03-01 is earlier, although its receipt number 6
    // is higher than 5.
    QCOMPARE(f.lines[6], QStringLiteral("DR|N|DR102|DE31|6|IN SPECIE|2026-03-01|250.50"));
    QCOMPARE(f.lines[7], QStringLiteral("DR|N|DR101|DE31|5|CASH|2026-11-02|1500.00"));

    // Trailer: all nine records, the MD5 of the bytes before it, the sum of the DR values.
    const qsizetype trailerStart = f.bytes.lastIndexOf("\r\nT|") + 2;
    const QByteArray before = f.bytes.left(trailerStart);
    QCOMPARE(f.bytes.mid(trailerStart), "T|9|" + md5Hex(before) + "|11750.51\r\n");
    // 1000001 + 25050 + 150000 = 1175051 cents, the 11750.51 in the trailer.
    QCOMPARE(f.total, Money::fromCents(1000001 + 25050 + 150000));
    QCOMPARE(f.recordCount, 9);
    QCOMPARE(f.donorCount, 2);
    QCOMPARE(f.receiptCount, 3);

    // ISO-8859-1: one byte per letter, "ü" is 0xFC.
    QVERIFY(f.bytes.contains("|M\xFCller|J\xFCrgen|"));
    QVERIFY(!f.bytes.contains("\xC3\xBC"));
}

void TestIt3d::layoutsAndLinesAgree()
{
    // Every line has exactly the fields its layout names, so moving a field is one table edit.
    const It3dFile f = It3dReturn::write(smallClient());
    // Each layout's `type` is matched against a record's first field, and a line with no matching
    // layout fails.
    const QList<const It3dRecordLayout*> layouts{&it3d::header(), &it3d::submittingEntity(), &it3d::reportingEntity(),
                                                 &it3d::donor(),  &it3d::donation(),         &it3d::trailer()};
    for (const QString& l : f.lines) {
        const QStringList fields = l.split(QLatin1Char('|'));
        const auto layout = std::find_if(layouts.begin(), layouts.end(),
                                         [&](const It3dRecordLayout* r) { return r->type == fields.first(); });
        QVERIFY2(layout != layouts.end(), qPrintable(l));
        // The +1 counts the record type, which precedes the fields the layout lists.
        QCOMPARE(fields.size(), qsizetype((*layout)->fields.size()) + 1);
    }
}

void TestIt3d::nullDeclaration()
{
    It3dInput in = smallClient();
    // No fixture receipt falls in March to August 2028, and the added one is a draft. The file
    // then has only GH, SE, RE and T, with RE ending in Y and a zero total.
    in.period = It3dPeriod::firstHalf(2029); // March to August 2028: only a draft and nothing else
    in.receipts << receipt(108, 31, 9, QStringLiteral("2028-05-05"), 1000, QStringLiteral("draft"));
    QVERIFY(It3dReadiness::check(in).isEmpty());
    const It3dFile f = It3dReturn::write(in);
    QCOMPARE(f.lines.size(), 4);
    QVERIFY(f.lines[0].startsWith(QLatin1String("GH|")));
    QVERIFY(f.lines[1].startsWith(QLatin1String("SE|2029|2028-03-01|2028-08-31|")));
    QVERIFY(f.lines[2].startsWith(QLatin1String("RE|N|RE7|3|")));
    QVERIFY(f.lines[2].endsWith(QLatin1String("|Y")));
    const QByteArray before = f.bytes.left(f.bytes.lastIndexOf("\r\nT|") + 2);
    // The trailer counts all four records and hashes the three before it, as in the full return.
    QCOMPARE(f.lines[3], QStringLiteral("T|4|%1|0.00").arg(QString::fromLatin1(md5Hex(before))));
    QCOMPARE(f.total, Money());

    // A live file says so in its header.
    in.live = true;
    // Field 4 of the GH record is T by default and L once `live` is set.
    QCOMPARE(It3dReturn::write(in).lines[0].split(QLatin1Char('|'))[4], QStringLiteral("L"));
}

void TestIt3d::periods()
{
    // taxYear(n) runs from 1 March of n-1 to the last day of February of n, so 2028 ends on the
    // 29th.
    QCOMPARE(It3dPeriod::taxYear(2028).to, QDate(2028, 2, 29)); // a leap year
    QCOMPARE(It3dPeriod::taxYear(2027).to, QDate(2027, 2, 28));
    QCOMPARE(It3dPeriod::taxYear(2027).from, QDate(2026, 3, 1));
    QCOMPARE(It3dPeriod::firstHalf(2027).to, QDate(2026, 8, 31));
    // taxYearEnd gives the tax year the period belongs to: a first half ending in August 2026
    // belongs to 2027, and so does a January to February 2027 period.
    QCOMPARE(It3dPeriod::firstHalf(2027).taxYearEnd(), 2027);
    QCOMPARE((It3dPeriod{QDate(2027, 1, 1), QDate(2027, 2, 28)}).taxYearEnd(), 2027);
}

void TestIt3d::readyClientHasNoProblems()
{
    // The fixture's donors and organisation yield nothing, so each faulty row below fails for its
    // own change alone.
    QCOMPARE(It3dReadiness::donorProblems(mueller()), QStringList());
    QCOMPARE(It3dReadiness::donorProblems(company()), QStringList());
    QCOMPARE(It3dReadiness::organisationProblems(client()), QStringList());
}

void TestIt3d::faultyDonors_data()
{
    QTest::addColumn<KVDonor>("donor");
    // Unlike DonorChecks, these messages carry no field name. Each row lists every message in
    // order.
    QTest::addColumn<QStringList>("problems");
    KVDonor d = mueller();
    d.natureOfPerson.reset();
    QTest::newRow("no nature of person") << d << QStringList{"Choose the nature of person"};
    d = mueller();
    d.natureOfPerson = QStringLiteral("ALIEN");
    QTest::newRow("unknown nature") << d
                                    << QStringList{"Choose the nature of person again: \"ALIEN\" is not one SARS "
                                                   "knows"};
    d = mueller();
    d.donorIDType.reset();
    d.countryOfIssue.reset();
    // Without an ID type, both the type and the country of issue are asked for, as two problems.
    QTest::newRow("no ID type") << d << QStringList{"Choose the ID type", "Choose the country of issue"};
    d = mueller();
    d.donorIDNumber = QStringLiteral("8003015000083");
    QTest::newRow("ID check digit") << d << QStringList{"This ID number's check digit is wrong"};
    // `d` is reused: the 12-digit row replaces the wrong check digit, and the next row empties the
    // number.
    d.donorIDNumber = QStringLiteral("800301500008");
    QTest::newRow("12-digit ID") << d << QStringList{"An ID number has 13 digits"};
    d.donorIDNumber = QString();
    QTest::newRow("no ID number") << d << QStringList{"The ID number is missing"};
    d = mueller();
    d.donorIDType = QStringLiteral("Foreign passport");
    d.donorIDNumber = QStringLiteral("X1234567");
    d.countryOfIssue = QStringLiteral("Germany");
    // With an SA ID the birth date is read from the number. A passport has no such digits, so the
    // birth date is required here.
    QTest::newRow("passport without birth date")
        << d << QStringList{"The birth date is missing (needed with a passport)"};
    d = mueller();
    d.donorIncomeTaxNumber = QString();
    QTest::newRow("no tax number") << d << QStringList{"The income tax number is missing; the SARS return needs it"};
    // After the missing-number row, a number with a wrong check digit is reported by its own
    // message.
    d.donorIncomeTaxNumber = QStringLiteral("0001339051");
    QTest::newRow("tax check digit") << d << QStringList{"This income tax number's check digit is wrong"};
    d = mueller();
    d.donorPhysicalAddress.clear();
    d.donorPostalAddress = QStringLiteral("  ");
    QTest::newRow("no address") << d << QStringList{"The address is missing"};
    d = mueller();
    // '|' separates the fields of a record, so a value holding it is refused and the message asks
    // to remove it.
    d.donorLastName = QStringLiteral("Smith|Jones");
    QTest::newRow("pipe in a name") << d
                                    << QStringList{"The last name holds \"|\", which the return cannot carry: "
                                                   "remove it"};
    d = mueller();
    // "Ł" has no ISO-8859-1 byte, so the message names the character and asks for another
    // spelling.
    d.donorFirstName = QStringLiteral("Łukasz");
    QTest::newRow("outside ISO-8859-1") << d
                                        << QStringList{"The first name holds \"Ł\", which the return cannot carry: "
                                                       "write it another way"};
    KVDonor c = company();
    c.donorIDNumber.clear();
    c.donorTradingName.reset();
    // Two problems, in this order: the registration number first, then the registered name.
    QTest::newRow("company without number and name")
        << c << QStringList{"The registration number is missing", "The registered name is missing"};
    c = company();
    c.natureOfPerson = QStringLiteral("ASSOC_NOT_FOR_GAIN");
    c.donorIDNumber.clear();
    // With ASSOC_NOT_FOR_GAIN, an empty registration number raises nothing, even though the
    // category is company.
    QTest::newRow("association needs no registration number") << c << QStringList{};
}

void TestIt3d::faultyDonors()
{
    QFETCH(KVDonor, donor);
    QFETCH(QStringList, problems);
    QCOMPARE(It3dReadiness::donorProblems(donor), problems);
}

// Each missing setting is a separate problem pointing to the Profile, and a PBO number of only a
// blank counts as missing.
void TestIt3d::organisationSettings()
{
    KVClient c = client();
    c.incomeTaxNumber.reset();
    c.pboNumber = QStringLiteral(" ");
    c.sarsContactName.reset();
    c.sarsContactTelephone.reset();
    c.sarsContactEmail.reset();
    QCOMPARE(It3dReadiness::organisationProblems(c),
             QStringList({"The organisation's income tax number is missing (Profile)",
                          "The organisation's PBO number is missing (Profile)",
                          "The SARS contact person's name is missing (Profile)",
                          "The SARS contact person's telephone is missing (Profile)",
                          "The SARS contact person's e-mail is missing (Profile)"}));
    c = client();
    // A nine-digit tax number gives the general length message, prefixed with the setting's name.
    c.incomeTaxNumber = QStringLiteral("900123456");
    QCOMPARE(It3dReadiness::organisationProblems(c),
             QStringList{"The organisation's income tax number: An income tax number has 10 digits"});
}

// check() puts problems in this order: the organisation, the receipt whose donor is unknown, each
// donor's own problems, then that donor's receipt problems. A faulty donor with no receipt in the
// period is left out.
void TestIt3d::problemsNameTheirDonorAndReceipt()
{
    It3dInput in = smallClient();
    in.client.sarsContactEmail.reset();
    in.donors[0].donorIncomeTaxNumber.clear();                             // Müller, with receipts in the period
    in.donors[1].natureOfPerson.reset();                                   // the company
    in.receipts << receipt(109, 31, 10, QStringLiteral("2026-06-06"), 0);  // an amount of 0
    in.receipts << receipt(110, 99, 1, QStringLiteral("2026-06-07"), 100); // a donor not in the list
    KVDonor idle = mueller(); // faulty, but without a receipt in the period: not listed
    idle.donorId = 55;
    idle.donorNumber = 9;
    idle.natureOfPerson.reset();
    in.donors << idle;

    // Each It3dProblem holds a donor id, a receipt id, a label and a message. Ids not tied to the
    // problem stay empty, as in the organisation's entry.
    const QList<It3dProblem> problems = It3dReadiness::check(in);
    QCOMPARE(
        problems,
        QList<It3dProblem>({
            {std::nullopt, std::nullopt, "Hope Trust", "The SARS contact person's e-mail is missing (Profile)"},
            {99, 110, "Receipt 1", "Its donor is missing from the donor list: refresh and try again"},
            {12, std::nullopt, "Acme Bricks (Pty) Ltd (donor 1)", "Choose the nature of person"},
            {31, std::nullopt, "Mr Müller (donor 2)", "The income tax number is missing; the SARS return needs it"},
            {31, 109, "Receipt 10 of donor 2", "The amount must be above R 0.00: correct the receipt"},
        }));
    // describe joins each problem as "label: message" with a line break, starting with the
    // organisation's entry.
    QVERIFY(It3dReadiness::describe(problems).startsWith(
        QStringLiteral("Hope Trust: The SARS contact person's e-mail is missing (Profile)\n")));
}

QTEST_APPLESS_MAIN(TestIt3d)
#include "test_it3d.moc"
