// The section 18A tax certificate, its schedule of donations and PDFTaxCertificateHelper.

#include "fixtures.h"
#include "pdf_probe.h"
#include "task_wait.h"

#include "donor_names.h"
#include "pdf/helper/pdf_helper.h"
#include "pdf/helper/pdf_tax_certificate_helper.h"
#include "pdf/pdf_tax_certificate.h"

#include <QApplication>
#include <QTest>

using fixtures::DocumentsFolder;
using fixtures::receipt;

namespace {

// Builds one certificate and waits for it. The result is the path of the written PDF, which tests
// compare against DocumentsFolder::path(). Errors thrown during generation must reach the caller
// through await, because tests catch CertificateDataError and std::exception from this call.
QString certificate(const KVClient& c, const KVDonor& d, const QList<KVReceipt>& receipts, bool yearly)
{
    PDFTaxCertificate doc;
    return test_support::await(doc.generatePDF(c, d, receipts, yearly));
}

// Each string is searched for from just past the end of the previous match, so the chain must
// occur in order and without overlap. For example, {"A", "B"} in "B A": "A" is found at 2, then
// "B" is sought from 3 and is missing. A failing QVERIFY2 returns only from this helper, but the
// test is still recorded as failed.
void expectInOrder(const QString& t, const QStringList& chain)
{
    qsizetype at = 0;
    for (const QString& s : chain) {
        const qsizetype found = t.indexOf(s, at);
        QVERIFY2(found >= 0, qPrintable(QStringLiteral("missing or out of order: %1\n%2").arg(s, t)));
        at = found + s.size();
    }
}

// The page's text as one line: for sentences that wrap.
QString flat(const QString& file, int page)
{
    // simplified() turns newlines into single blanks as well, so a sentence that wraps onto two
    // lines of the layout still matches as one phrase.
    return pdf_probe::text(file, page).simplified();
}

// Three receipts as the store holds them, newest first; 10.7 + 0.1 + 0.2 is 10.999999999999998.
const QList<KVReceipt> threeNewestFirst = {receipt(1003, QDate(2024, 2, 2), 0.2, QStringLiteral("Year end")),
                                           receipt(1002, QDate(2023, 9, 1), 0.1),
                                           receipt(1001, QDate(2023, 3, 14), 10.7, QStringLiteral("Opening gift"))};

} // namespace

class TestTaxCertificate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every test sees 1 June 2024 as today, which is why the receipt date prints as 2024/06/01.
    // cleanup() clears the override by passing a null date.
    void init() { PDFHelper::setTodayOverride(QDate(2024, 6, 1)); }
    void cleanup() { PDFHelper::setTodayOverride(QDate()); }

    // The tax year is named by the year it starts in, and it starts on 1 March. 29 Feb 2024 and 1
    // Jan 2024 still belong to 2023, while 1 Mar 2024 opens 2024.
    void taxYear_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<int>("year");
        QTest::newRow("28 Feb 2024") << QDate(2024, 2, 28) << 2023;
        QTest::newRow("29 Feb 2024") << QDate(2024, 2, 29) << 2023;
        QTest::newRow("1 Mar 2024") << QDate(2024, 3, 1) << 2024;
        QTest::newRow("31 Dec 2023") << QDate(2023, 12, 31) << 2023;
        QTest::newRow("1 Jan 2024") << QDate(2024, 1, 1) << 2023;
    }
    void taxYear()
    {
        QFETCH(QDate, date);
        QFETCH(int, year);
        QCOMPARE(PDFTaxCertificateHelper::getTaxYear(date), year);
        // The certificate's "TAX YEAR:" row and its file name follow the same rule.
        DocumentsFolder folder;
        // A non-yearly certificate for receipt 1, so the file name ends in the receipt number, as
        // "-1".
        const QString file = certificate(fixtures::client(), fixtures::donor(), {receipt(1, date, 5)}, false);
        // For the 1 Mar 2024 row the expected name is 18A-42-Mr J.P. Smith-2024-2025-1.pdf.
        QCOMPARE(file, folder.path(QStringLiteral("18A-42-Mr J.P. Smith-%1-%2-1.pdf").arg(year).arg(year + 1)));
        QVERIFY(pdf_probe::plain(file).contains(QStringLiteral("TAX YEAR: %1 / %2").arg(year).arg(year + 1)));
    }

    void helperTexts()
    {
        // Donation times are midnight on the given date, as the receipt fixture stores them.
        auto at = [](int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(0, 0)); };
        // Each distinct tax year appears once, newest first. 2024-03-05 gives 2024, 2023-06-01
        // gives 2023, 2024-01-15 also gives 2023 and is not repeated, and 2022-12-31 gives 2022.
        QCOMPARE(
            PDFTaxCertificateHelper::getTaxYears({at(2024, 3, 5), at(2023, 6, 1), at(2024, 1, 15), at(2022, 12, 31)}),
            QList<int>({2024, 2023, 2022}));
        QVERIFY(PDFTaxCertificateHelper::getTaxYears({}).isEmpty());
        // A yearly receipt string names the tax year span; a single-receipt string names the
        // receipt number instead.
        QCOMPARE(PDFTaxCertificateHelper::buildReceiptsString(42, true, {receipt(1001, QDate(2024, 2, 10), 1)}),
                 QStringLiteral("42 / 2023 - 2024"));
        QCOMPARE(PDFTaxCertificateHelper::buildReceiptsString(42, false, {receipt(1001, QDate(2024, 2, 10), 1)}),
                 QStringLiteral("42 / 1001"));
        // The store's list is newest first, yet the range runs from the earliest date, 2023/03/14,
        // to the latest. One receipt, or several on the same day, gives a single date.
        QCOMPARE(PDFTaxCertificateHelper::buildReceiptDatesRange(threeNewestFirst),
                 QStringLiteral("2023/03/14 to 2024/02/02"));
        QCOMPARE(PDFTaxCertificateHelper::buildReceiptDatesRange({threeNewestFirst.first()}),
                 QStringLiteral("2024/02/02"));
        // From the earliest to the latest donation, whatever order the list is in.
        const QList<KVReceipt> oldestFirst{threeNewestFirst[2], threeNewestFirst[1], threeNewestFirst[0]};
        const QList<KVReceipt> mixed{threeNewestFirst[1], threeNewestFirst[0], threeNewestFirst[2]};
        QCOMPARE(PDFTaxCertificateHelper::buildReceiptDatesRange(oldestFirst),
                 QStringLiteral("2023/03/14 to 2024/02/02"));
        QCOMPARE(PDFTaxCertificateHelper::buildReceiptDatesRange(mixed), QStringLiteral("2023/03/14 to 2024/02/02"));
        QCOMPARE(PDFTaxCertificateHelper::buildReceiptDatesRange(
                     {receipt(7, QDate(2023, 9, 1), 1), receipt(8, QDate(2023, 9, 1), 2)}),
                 QStringLiteral("2023/09/01"));
        // Each amount is rounded to the cent first: 1070 + 10 + 20 = 1100 cents, even though the
        // doubles add to 10.999999999999998.
        QCOMPARE(PDFTaxCertificate::total(threeNewestFirst), Money::fromCents(1100));
    }

    void oneReceiptCertificate()
    {
        DocumentsFolder folder;
        const QString file =
            certificate(fixtures::client(), fixtures::donor(), {receipt(1001, QDate(2024, 2, 10), 1234.56)}, false);
        // A donation on 10 Feb 2024 falls in tax year 2023, and the receipt number 1001 ends the
        // name.
        QCOMPARE(file, folder.path(QStringLiteral("18A-42-Mr J.P. Smith-2023-2024-1001.pdf")));
        QCOMPARE(pdf_probe::pages(file), 1);
        // 595 by 842 points is A4.
        QCOMPARE(pdf_probe::pageSize(file), QSizeF(595, 842));
        // embeddedFonts() sorts its list, so this comparison is in name order, not in order of
        // use.
        QCOMPARE(pdf_probe::embeddedFonts(file), QStringList({"OpenSans", "OpenSans-Bold", "OpenSans-Italic"}));
        // The logo comes from the image DocumentsFolder installs as the logo override.
        QCOMPARE(pdf_probe::imageCount(file), 1); // the logo in the head box
        const QString t = pdf_probe::plain(file);
        // The full top-to-bottom reading order of the form, from the client's head box down to the
        // footer.
        expectInOrder(t, {"Helping Hands NPC",
                          "NPO: 123-456 NPO",
                          "PBO: 930012345",
                          "Income Tax: 9012345678",
                          "Tel: 021 555 0100",
                          "Email: info@helpinghands.org.za",
                          "TAX CERTIFICATE",
                          "Issued under section 18A of the Income Tax Act 58 of 1962.",
                          "RECEIPT NO: 42 / 1001",
                          "TAX YEAR: 2023 / 2024",
                          "NATURE OF DONOR:",
                          "Natural Person",
                          "(Natural Person / Company / Trust / etc.)",
                          "NAME OF DONOR: Mr J.P. Smith",
                          "IDENTIFICATION / REGISTRATION",
                          "8001015009087",
                          "INCOME TAX REFERENCE",
                          "0123456782",
                          "DONOR NUMBER: 0000042",
                          "ADDRESS: 12 Oak Street, Rondebosch, Cape Town",
                          "ELECTRONIC MAIL ADDRESS OF DONOR: jp@example.com",
                          "CONTACT NUMBER: 021 111 2222",
                          "TRADING NAME OF DONOR:",
                          "N/A",
                          "NATURE OF DONATION:",
                          "CASH EFT: Once-off",
                          "Monthly",
                          "Odd times",
                          "OTHER IN-KIND:",
                          QString(QChar(0x2022)) + " Description: ____",
                          QString(QChar(0x2022)) + " Value: ____",
                          "TOTAL AMOUNT OF DONATION(S):",
                          "R 1,234.56",
                          "One Thousand Two Hundred Thirty Four Rand and Fifty Six cent(s) only",
                          "DATE OF DONATION: 2024/02/10",
                          "I confirm that the receipt is issued",
                          "Executive Officer",
                          "DATE OF RECEIPT: 2024/06/01",
                          "Generated by " + PDFHelper::footerWebAddress()});
        // This phrase is only checked for presence, not for its place in the chain above.
        QVERIFY(t.contains(QStringLiteral("(if different from the registered name)")));
        QVERIFY(!t.contains(QStringLiteral("SCHEDULE OF DONATIONS")));

        // The form reaches down to the footer: the flexible rows take the rest of the page.
        const auto words = pdf_probe::words(file);
        // 2024/06/01 is today's date from init(), and it first appears in the DATE OF RECEIPT row.
        // The footer's top must lie less than 30 points below that row's bottom.
        const auto lastRow = pdf_probe::word(words, QStringLiteral("2024/06/01"));
        const auto footer = pdf_probe::word(words, QStringLiteral("Generated"));
        QVERIFY2(footer.box.top() - lastRow.box.bottom() < 30,
                 qPrintable(QStringLiteral("%1 %2").arg(lastRow.box.bottom()).arg(footer.box.top())));
        // The schedule's content edge is at about 569 points (see below), so a right edge past 565
        // means the text ends at the cell's right side.
        QVERIFY(lastRow.box.right() > 565); // right-aligned in its cell
        // The amount stands right-aligned in the value cell.
        QVERIFY(pdf_probe::word(words, QStringLiteral("1,234.56")).box.right() > 565);
    }

    // The form is one page for everything the records allow in practice: the flexible rows
    // take what is left and never push a row onto a second page. The head box holds its
    // contents: nothing of it reaches down into the title box.
    void formStaysOnOnePage_data()
    {
        // expect is a phrase that must appear on page 1, read as one line through flat().
        QTest::addColumn<KVClient>("client");
        QTest::addColumn<KVDonor>("donor");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("expect");
        const KVClient c = fixtures::client();
        const KVDonor d = fixtures::donor();
        const QString name100 = QStringLiteral("The Reformed Church Congregation of Stellenbosch Central for Community "
                                               "Outreach and Youth Care Trust");
        const QString email60 = QStringLiteral("administration.office.of.the.parish@stellenbosch-kerk.org.za");
        const QString lines5 = QStringLiteral("Unit 12, Kingfisher Court\n45 Long Street Extension\nDurbanville Hills "
                                              "Estate\nBellville District\nCape Town 7550");
        const QString trading100 =
            QStringLiteral("Kingfisher Holdings and Investments (Proprietary) Limited trading as "
                           "the Kingfisher Family Trust NPC");
        // Guards the fixture itself: each long value must keep exactly the length its row name
        // claims.
        QCOMPARE(name100.size(), 100);
        QCOMPARE(email60.size(), 60);
        QCOMPARE(trading100.size(), 100);
        // Five amounts, up to 999,999,999,999.99. For these rows the check is that DATE OF
        // RECEIPT, the last form row, is still on page 1.
        for (double amount : {7777.77, 57873.37, 117777.77, 999999.99, 999999999999.99})
            QTest::addRow("R %.2f", amount) << c << d << amount << QStringLiteral("DATE OF RECEIPT:");
        KVClient longName = c;
        longName.clientName = name100;
        QTest::newRow("client name of 100 characters")
            << longName << d << 57873.37 << QStringLiteral("Youth Care Trust");
        KVClient longEmail = c;
        longEmail.emailAddress = email60;
        QTest::newRow("client e-mail of 60 characters")
            << longEmail << d << 57873.37 << QStringLiteral("administration.office.of.the.parish");
        KVClient postal = c;
        postal.postalAddress = lines5;
        QTest::newRow("client postal address of five lines")
            << postal << d << 57873.37 << QStringLiteral("Cape Town 7550");
        KVDonor address = d;
        address.donorPhysicalAddress = lines5;
        // The five address lines are expected joined with ", " on the form.
        QTest::newRow("donor address of five lines")
            << c << address << 57873.37 << QStringLiteral("Bellville District, Cape Town 7550");
        KVDonor email = d;
        email.donorEmailAddress = email60;
        // Only the label is checked for this row; the page count and the head-box check below
        // still apply.
        QTest::newRow("donor e-mail of 60 characters")
            << c << email << 57873.37 << QStringLiteral("ELECTRONIC MAIL ADDRESS OF DONOR:");
        KVDonor trading = d;
        // The category is set to company so that the trading name is the one printed.
        trading.donorCategory = DonorCategory::company;
        trading.donorTradingName = trading100;
        QTest::newRow("trading name of 100 characters")
            << c << trading << 57873.37 << QStringLiteral("Kingfisher Family Trust NPC");
        // Combines every long client and donor value with the largest amount.
        KVClient everyLongest = longName;
        everyLongest.emailAddress = email60;
        everyLongest.postalAddress = lines5;
        KVDonor everyLongestDonor = trading;
        everyLongestDonor.donorPhysicalAddress = lines5;
        everyLongestDonor.donorEmailAddress = email60;
        QTest::newRow("every longest at once")
            << everyLongest << everyLongestDonor << 999999999999.99 << QStringLiteral("Kingfisher Family Trust NPC");
    }
    void formStaysOnOnePage()
    {
        QFETCH(KVClient, client);
        QFETCH(KVDonor, donor);
        QFETCH(double, amount);
        QFETCH(QString, expect);
        DocumentsFolder folder;
        const QString file = certificate(client, donor, {receipt(1001, QDate(2024, 2, 10), amount)}, false);
        // Every row must produce exactly one page.
        QCOMPARE(pdf_probe::pages(file), 1);
        const QString t = pdf_probe::plain(file);
        expectInOrder(t, {"TAX CERTIFICATE", "RECEIPT NO:", "ADDRESS:", "TOTAL AMOUNT OF DONATION(S):",
                          "DATE OF DONATION:", "Executive Officer", "DATE OF RECEIPT: 2024/06/01", "Generated by"});
        QVERIFY2(flat(file, 1).contains(expect), qPrintable(t));

        const auto words = pdf_probe::words(file);
        // The first word that is exactly "TAX" is taken as the start of the title box.
        const auto title = pdf_probe::word(words, QStringLiteral("TAX"));
        const auto lastRow = pdf_probe::word(words, QStringLiteral("2024/06/01"));
        const auto footer = pdf_probe::word(words, QStringLiteral("Generated"));
        // The last form row must stay above the footer and must not share its space.
        QVERIFY(lastRow.box.bottom() < footer.box.top());
        // Everything above the title belongs to the head box and stays inside it (its border,
        // the title box's border and padding lie between).
        for (const auto& w : words)
            if (w.box.top() < title.box.top())
                QVERIFY2(w.box.bottom() < title.box.top() - 6, qPrintable(w.text));
    }

    // Far beyond what the records hold in practice, the form continues on a second page at full
    // size, the signature row with the last row, under the same footer.
    void formBeyondOnePageKeepsItsLastRowsTogether()
    {
        // The client name is 28 characters repeated six times, with six postal lines, and the
        // donor address has 30 lines. Together they overflow one page.
        DocumentsFolder folder;
        KVClient c = fixtures::client();
        c.clientName = QString(QStringLiteral("Very Long Organisation Name ")).repeated(6).trimmed();
        c.emailAddress = QStringLiteral("administration.office.of.the.congregation@stellenbosch.org.za");
        c.postalAddress = QStringLiteral("Line 1\nLine 2\nLine 3\nLine 4\nLine 5\nLine 6");
        KVDonor d = fixtures::donor();
        d.donorPhysicalAddress = QString(QStringLiteral("Long Street 1\n")).repeated(30);
        const QString file = certificate(c, d, {receipt(1001, QDate(2024, 2, 10), 999999999999.99)}, false);
        // Exactly two pages. The form continues instead of being squeezed or split further.
        QCOMPARE(pdf_probe::pages(file), 2);
        const QString second = pdf_probe::plain(file, 2);
        // The signature text and the DATE OF RECEIPT row must move to page 2 together, while the
        // ADDRESS row stays on page 1.
        QVERIFY2(second.contains(QStringLiteral("I confirm")), qPrintable(second));
        QVERIFY(second.contains(QStringLiteral("DATE OF RECEIPT: 2024/06/01")));
        QVERIFY(pdf_probe::plain(file, 1).contains(QStringLiteral("ADDRESS:")));
        // DMS_TEST_FOOTER_WEB_ADDRESS is supplied to the build. Each page ends with the same
        // footer line.
        for (int p = 1; p <= 2; ++p)
            QCOMPARE(pdf_probe::lines(file, p).last(),
                     QStringLiteral("Generated by ") + QStringLiteral(DMS_TEST_FOOTER_WEB_ADDRESS));
    }

    // The total of these donations needs two lines of words: the whole form is on page 1 and
    // the schedule starts page 2.
    void yearlyFormOnPageOneScheduleOnPageTwo()
    {
        DocumentsFolder folder;
        // The total is 5000 + 1777.77 + 500 + 500 = 7777.77, whose words run to two lines.
        const QList<KVReceipt> receipts = {
            receipt(1004, QDate(2024, 2, 20), 5000), receipt(1003, QDate(2023, 11, 2), 1777.77),
            receipt(1002, QDate(2023, 7, 1), 500), receipt(1001, QDate(2023, 3, 14), 500)};
        const QString file = certificate(fixtures::client(), fixtures::donor(), receipts, true);
        QCOMPARE(pdf_probe::pages(file), 2);
        const QString first = pdf_probe::plain(file, 1);
        QVERIFY(first.contains(QStringLiteral("R 7,777.77")));
        QVERIFY(flat(file, 1).contains(
            QStringLiteral("Seven Thousand Seven Hundred Seventy Seven Rand and Seventy Seven cent(s) only")));
        // The date range runs from the oldest donation, 2023/03/14, to the newest, 2024/02/20.
        expectInOrder(first, {"RECEIPT NO: 42 / 2023 - 2024", "DATE OF DONATION: 2023/03/14 to 2024/02/20",
                              "Executive Officer", "DATE OF RECEIPT: 2024/06/01", "Generated by"});
        // The schedule must begin at the top of page 2 instead of following the form on page 1.
        QCOMPARE(pdf_probe::lines(file, 2).first(), QStringLiteral("SCHEDULE OF DONATIONS"));
    }

    // What the SARS notice asks of the certificate: the nature of person, a person's document
    // with its type and country, the ticked kind of donation and, in kind, what was given, how
    // its value was determined and that value; a yearly schedule gives each donation's kind.
    // Every row, the longest values included, keeps the form on one page.
    void sarsDataIsPrinted_data()
    {
        QTest::addColumn<KVDonor>("donor");
        QTest::addColumn<QList<KVReceipt>>("receipts");
        QTest::addColumn<QStringList>("form");     // in order on page 1, as one line
        QTest::addColumn<QStringList>("schedule"); // in order on page 2; empty: one page only
        QTest::addColumn<QString>("absent");       // nowhere in the document
        const QString bullet = QString(QChar(0x2022));

        // The record holds natureOfPerson as the code INDIVIDUAL, and the form prints it as
        // "Individual". The ID type and country follow the ID number in brackets.
        KVDonor person = fixtures::donor();
        person.natureOfPerson = QStringLiteral("INDIVIDUAL");
        person.donorIDType = QStringLiteral("South African ID");
        person.countryOfIssue = QStringLiteral("South Africa");
        const KVReceipt cash = receipt(1001, QDate(2024, 2, 10), 100);
        // A single cash receipt puts an X after Once-off, and the in-kind placeholders stay blank.
        QTest::newRow("natural person, cash once")
            << person << QList<KVReceipt>{cash}
            << QStringList{"NATURE OF DONOR:", "Individual", "8001015009087 (South African ID, South Africa)",
                           "CASH EFT: Once-off X Monthly Odd times OTHER IN-KIND: " + bullet + " Description: ____"}
            << QStringList() << "";

        // A company's ID type left over in the record must not be printed at all, so "(South
        // African ID" is expected to be absent.
        KVDonor company = fixtures::donor();
        company.donorCategory = DonorCategory::company;
        company.donorTradingName = QStringLiteral("Acme (Pty) Ltd");
        company.natureOfPerson = QStringLiteral("PRIVATE_CO");
        company.donorIDNumber = QStringLiteral("2015/123456/07");
        company.donorIDType = QStringLiteral("South African ID"); // left from an older record: not a company's
        QTest::newRow("company") << company << QList<KVReceipt>{cash}
                                 << QStringList{"NATURE OF DONOR:", "Private company", "IDENTIFICATION / REGISTRATION",
                                                "2015/123456/07"}
                                 << QStringList() << "(South African ID";

        // An in-kind gift ticks OTHER IN-KIND and fills the description, the valuation basis and
        // the value. The blank placeholder must then be gone.
        KVReceipt laptops = receipt(1002, QDate(2024, 2, 11), 2500);
        laptops.donationKind = QStringLiteral("inKind");
        laptops.inKindDescription = QStringLiteral("Two laptops");
        laptops.valuationBasis = QStringLiteral("Dealer's quote");
        QTest::newRow("in kind") << person << QList<KVReceipt>{laptops}
                                 << QStringList{"CASH EFT: Once-off Monthly Odd times OTHER IN-KIND: X",
                                                bullet + " Description: Two laptops",
                                                bullet + " Details of how the value was determined: Dealer's quote",
                                                bullet + " Value: R 2,500.00", "R 2,500.00"}
                                 << QStringList() << "Description: ____";

        // Two cash gifts and one in-kind gift, 50 + 2500 + 100 = 2650 in total. The schedule lists
        // them by date, 1001, 1003, 1002, with each row's kind.
        QTest::newRow("a year of both kinds")
            << person
            << QList<KVReceipt>{receipt(1003, QDate(2023, 6, 1), 50), laptops, receipt(1001, QDate(2023, 4, 1), 100)}
            << QStringList{"Odd times X OTHER IN-KIND: X", bullet + " Value: R 2,500.00", "R 2,650.00"}
            << QStringList{"SCHEDULE OF DONATIONS",
                           "Kind",
                           "Description",
                           "1001",
                           "Cash / EFT",
                           "1003",
                           "Cash / EFT",
                           "1002",
                           "In kind",
                           "Two laptops",
                           "R 2,500.00",
                           "Value determined by: Dealer's quote",
                           "TOTAL",
                           "R 2,650.00"}
            << "Description: ____";

        // Every field at its longest: the description and the basis each repeat a sentence twelve
        // times. The expected ellipsis (U+2026) shows the description is cut short, and the form
        // must still end on page 1 with DATE OF RECEIPT.
        KVDonor longest = person;
        longest.natureOfPerson = QStringLiteral("INDIVIDUAL_ESTATE");
        longest.donorIDType = QStringLiteral("Foreign passport");
        longest.countryOfIssue = QStringLiteral("South Georgia and the South Sandwich Islands");
        longest.donorIDNumber = QStringLiteral("ZX1234567890123456789");
        longest.donorTitle = QStringLiteral("Professor");
        longest.donorInitials = QStringLiteral("J.P.R.M.");
        longest.donorLastName = QStringLiteral("van der Westhuizen-Oosthuizen");
        longest.donorPhysicalAddress =
            QStringLiteral("Unit 12, Kingfisher Court\n45 Long Street Extension\nDurbanville "
                           "Hills Estate\nBellville District\nCape Town 7550");
        KVReceipt longGift = laptops;
        // 99999999999999 cents prints as R 999,999,999,999.99.
        longGift.receiptAmount = Money::fromCents(99999999999999);
        longGift.inKindDescription =
            QString(QStringLiteral("Refurbished office furniture and equipment, ")).repeated(12);
        longGift.valuationBasis = QString(QStringLiteral("Independent valuation by a sworn appraiser, ")).repeated(12);
        QTest::newRow("every longest value") << longest << QList<KVReceipt>{longGift}
                                             << QStringList{"Deceased or insolvent estate of an individual",
                                                            "ZX1234567890123456789 (Foreign passport, South Georgia",
                                                            "South Sandwich Islands)",
                                                            bullet + " Description: Refurbished office furniture",
                                                            QString(QChar(0x2026)),
                                                            bullet + " Value: R 999,999,999,999.99",
                                                            "DATE OF RECEIPT: 2024/06/01"}
                                             << QStringList() << "Description: ____";
    }
    void sarsDataIsPrinted()
    {
        QFETCH(KVDonor, donor);
        QFETCH(QList<KVReceipt>, receipts);
        QFETCH(QStringList, form);
        QFETCH(QStringList, schedule);
        QFETCH(QString, absent);
        DocumentsFolder folder;
        // A yearly certificate is requested exactly when the row expects a schedule, so page 2
        // exists only then.
        const QString file = certificate(fixtures::client(), donor, receipts, !schedule.isEmpty());
        QCOMPARE(pdf_probe::pages(file), schedule.isEmpty() ? 1 : 2);
        expectInOrder(flat(file, 1), form);
        if (!schedule.isEmpty())
            expectInOrder(flat(file, 2), schedule);
        if (!absent.isEmpty())
            QVERIFY2(!pdf_probe::plain(file).simplified().contains(absent), qPrintable(pdf_probe::plain(file)));
    }

    void footerNamesTheBuildsWebAddress()
    {
        // The footer address comes from the build macro, and must not be an example.* placeholder.
        QCOMPARE(PDFHelper::footerWebAddress(), QStringLiteral(DMS_TEST_FOOTER_WEB_ADDRESS));
        QVERIFY(!PDFHelper::footerWebAddress().contains(QStringLiteral("example.")));
    }

    void yearlyCertificateListsEachDonationOldestFirst()
    {
        DocumentsFolder folder;
        const QString file = certificate(fixtures::client(), fixtures::donor(), threeNewestFirst, true);
        QCOMPARE(pdf_probe::pages(file), 2);
        const QString first = pdf_probe::plain(file, 1);
        QVERIFY(first.contains(QStringLiteral("RECEIPT NO: 42 / 2023 - 2024")));
        QVERIFY(first.contains(QStringLiteral("DATE OF DONATION: 2023/03/14 to 2024/02/02")));
        // The total is 1100 cents, and its words carry no cents part when the cents are zero.
        QVERIFY(first.contains(QStringLiteral("R 11.00")));
        QVERIFY(first.contains(QStringLiteral("Eleven Rand only")));
        QVERIFY(!first.contains(QStringLiteral("SCHEDULE")));

        const QString second = pdf_probe::plain(file, 2);
        // Schedule rows run oldest first, although the list is newest first. Amounts under one
        // rand print without a leading zero, as "R .10".
        expectInOrder(second, {"SCHEDULE OF DONATIONS", "Receipt No. Date of Donation Description Amount",
                               "1001 2023/03/14 Opening gift R 10.70", "1002 2023/09/01 R .10",
                               "1003 2024/02/02 Year end R .20", "TOTAL R 11.00",
                               "Generated by " + PDFHelper::footerWebAddress()});
        QVERIFY(flat(file, 2).contains(QStringLiteral(
            "Forming part of section 18A receipt 42 / 2023 - 2024, tax year 2023 / 2024, issued to Mr J.P. Smith "
            "(donor number 0000042).")));
        // Same margins as page 1: the table spans the content width.
        const auto words = pdf_probe::words(file);
        // The table's left edge sits at about 26 points and its right edge at about 569, within 2
        // points, matching page 1's margins.
        QVERIFY(qAbs(pdf_probe::word(words, QStringLiteral("Receipt"), 2).box.left() - 26) < 2);
        QVERIFY(qAbs(pdf_probe::word(words, QStringLiteral("11.00"), 2).box.right() - 569) < 2);
    }

    void longScheduleRepeatsItsHeaderRow()
    {
        DocumentsFolder folder;
        QList<KVReceipt> receipts;
        // Receipts 2001 to 2060 carry amounts of 101 to 160, on dates 5 days apart from 6 Mar
        // 2023, all in tax year 2023. Their total is 60 × (101 + 160) / 2 = 7830.
        for (int i = 60; i >= 1; --i) // newest first, as the store holds them
            receipts.append(receipt(2000 + i, QDate(2023, 3, 1).addDays(i * 5), 100 + i));
        const QString file = certificate(fixtures::client(), fixtures::donor(), receipts, true);
        const int pages = pdf_probe::pages(file);
        QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
        // next counts rows across all schedule pages, so the receipt numbers must continue in
        // order from page to page.
        int next = 1;
        for (int p = 2; p <= pages; ++p) {
            const QStringList lines = pdf_probe::lines(file, p);
            const int header = pdf_probe::lineOf(lines, QStringLiteral("Receipt No."));
            QVERIFY2(header >= 0, qPrintable(QStringLiteral("page %1 lacks the header row").arg(p)));
            QCOMPARE(lines[header].simplified(), QStringLiteral("Receipt No. Date of Donation Description Amount"));
            for (const QString& l : lines.mid(header + 1)) {
                // Only rows that start with a receipt number (20xx) are counted. Lines that start
                // with a date ("2023/") are skipped, while receipt 2023's row starts "2023 " and
                // is still counted.
                if (!l.startsWith(QStringLiteral("20")) || l.startsWith(QStringLiteral("2023/")))
                    continue;
                QVERIFY2(l.startsWith(QString::number(2000 + next)), qPrintable(l));
                QVERIFY(l.endsWith(QStringLiteral("R %1.00").arg(100 + next)));
                ++next;
            }
            QVERIFY(lines.last().startsWith(QStringLiteral("Generated by")));
            // TOTAL must appear on the last page only.
            QCOMPARE(lines.join('\n').contains(QStringLiteral("TOTAL")), p == pages);
        }
        // 61 means all 60 rows were seen, none lost or repeated at a page break.
        QCOMPARE(next, 61);
        QVERIFY(pdf_probe::plain(file, pages).contains(QStringLiteral("TOTAL R 7,830.00")));
    }

    // A yearly certificate always carries its schedule, even for one donation; a one-receipt
    // certificate is one page.
    void singleReceiptPages_data()
    {
        QTest::addColumn<bool>("yearly");
        QTest::addColumn<QString>("receiptNo");
        QTest::addColumn<int>("pages");
        QTest::newRow("one receipt") << false << "42 / 1001" << 1;
        QTest::newRow("yearly with one receipt") << true << "42 / 2023 - 2024" << 2;
    }
    void singleReceiptPages()
    {
        QFETCH(bool, yearly);
        QFETCH(QString, receiptNo);
        QFETCH(int, pages);
        DocumentsFolder folder;
        const QString file =
            certificate(fixtures::client(), fixtures::donor(), {receipt(1001, QDate(2024, 2, 10), 50)}, yearly);
        // The yearly case with one receipt still gets its schedule page.
        QCOMPARE(pdf_probe::pages(file), pages);
        const QString t = pdf_probe::plain(file);
        QVERIFY(t.contains(QStringLiteral("RECEIPT NO: ") + receiptNo));
        QVERIFY(t.contains(QStringLiteral("DATE OF DONATION: 2024/02/10")));
        QCOMPARE(t.contains(QStringLiteral("SCHEDULE OF DONATIONS")), yearly);
    }

    void yearlyAndOneReceiptCertificatesStandSideBySide()
    {
        DocumentsFolder folder;
        // Certificates a and c cover receipts 1001 and 1003. Each one-receipt certificate's name
        // ends in its receipt number, so none of the three files overwrites another.
        const QString a = certificate(fixtures::client(), fixtures::donor(), {threeNewestFirst.last()}, false);
        const QString b = certificate(fixtures::client(), fixtures::donor(), threeNewestFirst, true);
        const QString c = certificate(fixtures::client(), fixtures::donor(), {threeNewestFirst.first()}, false);
        // The yearly file's name has no receipt number.
        QCOMPARE(folder.files(), (QStringList{QStringLiteral("18A-42-Mr J.P. Smith-2023-2024-1001.pdf"),
                                              QStringLiteral("18A-42-Mr J.P. Smith-2023-2024-1003.pdf"),
                                              QStringLiteral("18A-42-Mr J.P. Smith-2023-2024.pdf")}));
        QCOMPARE(pdf_probe::pages(a), 1);
        QCOMPARE(pdf_probe::pages(b), 2);
        QVERIFY(pdf_probe::plain(c).contains(QStringLiteral("RECEIPT NO: 42 / 1003")));
    }

    // A school, church or company is named by its trading name, on the certificate and in its
    // file name; without one (and without a name of its own) the donor number stands in the file
    // name, never an empty part.
    void everyCategoryHasANameInTheFileName_data()
    {
        QTest::addColumn<DonorCategory>("category");
        QTest::addColumn<QString>("trading");
        QTest::addColumn<QString>("fileName");
        // The trading names include accented letters and an apostrophe, and these must pass into
        // the file name as they are.
        QTest::newRow("school") << DonorCategory::school << "Laerskool Généve"
                                << "18A-42-Laerskool Généve-2023-2024.pdf";
        QTest::newRow("church") << DonorCategory::church << "St. Mary's"
                                << "18A-42-St. Mary's-2023-2024.pdf";
        QTest::newRow("company") << DonorCategory::company << "Anél Botha (Pty) Ltd"
                                 << "18A-42-Anél Botha (Pty) Ltd-2023-2024.pdf";
    }
    void everyCategoryHasANameInTheFileName()
    {
        QFETCH(DonorCategory, category);
        QFETCH(QString, trading);
        QFETCH(QString, fileName);
        DocumentsFolder folder;
        KVDonor d = fixtures::donor();
        d.donorCategory = category;
        d.donorTradingName = trading;
        const QString file = certificate(fixtures::client(), d, threeNewestFirst, true);
        QCOMPARE(file, folder.path(fileName));
        QVERIFY(pdf_probe::plain(file).contains(QStringLiteral("NAME OF DONOR: ") + trading));
        // With no trading name the file name uses "Donor 42" instead of leaving that part empty.
        d.donorTradingName = std::nullopt;
        QCOMPARE(PDFTaxCertificate::fileName(d, 2023), QStringLiteral("18A-42-Donor 42-2023-2024.pdf"));
    }

    // A parent or guardian gives as a person: the certificate and its file name carry the
    // person's own name, not the trading name the record may still hold.
    void parentIsNamedAsAPerson()
    {
        DocumentsFolder folder;
        KVDonor d = fixtures::donor();
        d.donorCategory = DonorCategory::parentGuardian;
        d.donorTradingName = QStringLiteral("Botha Family Trust");
        // The expected name is built by DonorNames::certificate, so the test follows that
        // function's format.
        const QString person = DonorNames::certificate(d).simplified();
        QVERIFY(!person.isEmpty());
        const QString file = certificate(fixtures::client(), d, threeNewestFirst, true);
        QCOMPARE(QFileInfo(file).fileName(), QStringLiteral("18A-42-%1-2023-2024.pdf").arg(person));
        QVERIFY(pdf_probe::plain(file).simplified().contains(QStringLiteral("NAME OF DONOR: ") + person));
    }

    // Absent fields of the record print as empty: the certificate is made.
    void absentFieldsPrintAsEmpty_data()
    {
        QTest::addColumn<KVDonor>("donor");
        QTest::addColumn<QString>("contact");
        // Each row drops fields of the record. contact is the whole line the CONTACT NUMBER row
        // must print.
        KVDonor noTrading = fixtures::donor();
        noTrading.donorTradingName = std::nullopt;
        KVDonor noPhone = fixtures::donor();
        noPhone.donorTelephoneNumber = std::nullopt;
        KVDonor noNumbers = fixtures::donor();
        noNumbers.donorTelephoneNumber = std::nullopt;
        noNumbers.donorMobileNumber = std::nullopt;
        QTest::newRow("no trading name") << noTrading << "CONTACT NUMBER: 021 111 2222";
        // Without a telephone number the mobile number is printed instead.
        QTest::newRow("no telephone") << noPhone << "CONTACT NUMBER: 082 333 4444";
        QTest::newRow("no contact number at all") << noNumbers << "CONTACT NUMBER:";
    }
    void absentFieldsPrintAsEmpty()
    {
        QFETCH(KVDonor, donor);
        QFETCH(QString, contact);
        DocumentsFolder folder;
        const QString file = certificate(fixtures::client(), donor, threeNewestFirst, true);
        QCOMPARE(file, folder.path(QStringLiteral("18A-42-Mr J.P. Smith-2023-2024.pdf")));
        const QString t = pdf_probe::plain(file);
        QStringList lines = pdf_probe::lines(file);
        for (QString& line : lines)
            line = line.simplified();
        // Whole lines are compared, so "CONTACT NUMBER:" must stand alone, with nothing after the
        // label.
        QVERIFY2(lines.contains(contact), qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY(t.contains(QStringLiteral("NAME OF DONOR: Mr J.P. Smith")));
        // The default donor is a natural person, so the trading name row shows N/A whether or not
        // the record holds one.
        expectInOrder(t, {"TRADING NAME OF DONOR:", "N/A"});
    }

    // Without the name it must print, the certificate is refused with a message that names the
    // donor and the field to fill in.
    void missingNameNamesTheDonorAndTheField_data()
    {
        QTest::addColumn<DonorCategory>("category");
        QTest::addColumn<QString>("message");
        // Each message names the donor number, the category label, and the field that is blank.
        QTest::newRow("company") << DonorCategory::company
                                 << QString::fromUtf8("Donor 42 (Company): the trading name is empty \u2014 add it in "
                                                      "the donor's details");
        QTest::newRow("trust") << DonorCategory::trust
                               << QString::fromUtf8("Donor 42 (Trust / Foundation): the trading name is empty \u2014 "
                                                    "add it in the donor's details");
        QTest::newRow("school") << DonorCategory::school
                                << QString::fromUtf8("Donor 42 (School): the trading name is empty \u2014 add it in "
                                                     "the donor's details");
        QTest::newRow("person") << DonorCategory::naturalPerson
                                << QString::fromUtf8("Donor 42 (Natural Person): the last name is empty \u2014 add it "
                                                     "in the donor's details");
    }
    void missingNameNamesTheDonorAndTheField()
    {
        QFETCH(DonorCategory, category);
        QFETCH(QString, message);
        DocumentsFolder folder;
        KVDonor d = fixtures::donor();
        d.donorCategory = category;
        // A trading name of blanks counts as empty.
        d.donorTradingName = QStringLiteral("  ");
        if (category == DonorCategory::naturalPerson) {
            // A natural person loses title, initials and last name. The message then names the
            // last name.
            d.donorTitle = std::nullopt;
            d.donorInitials = QString();
            d.donorLastName = std::nullopt;
        }
        // problem() gives the same text that generation throws. The test then checks that
        // generation stops with it.
        QCOMPARE(PDFTaxCertificate::problem(d), message);
        try {
            certificate(fixtures::client(), d, threeNewestFirst, true);
            QFAIL("the certificate was made");
        } catch (const CertificateDataError& e) {
            QCOMPARE(QString::fromStdString(e.what()), message);
        }
        // A refused certificate leaves no file behind, not even a partial one.
        QVERIFY(folder.files().isEmpty());
    }

    void companyDonorAndClientWithoutNumbers()
    {
        DocumentsFolder folder;
        KVClient client = fixtures::client();
        client.incomeTaxNumber = std::nullopt;
        client.npoNumber = std::nullopt;
        // With no logo file name no image is drawn, even though DocumentsFolder installs a logo
        // override.
        client.logoFileName = std::nullopt; // empty logo box
        KVDonor d = fixtures::donor();
        d.donorCategory = DonorCategory::company;
        d.donorTradingName = QStringLiteral("A/B Traders");
        // An empty telephone string, like an absent one, gives way to the mobile number checked
        // below.
        d.donorTelephoneNumber = QString();
        const QString file = certificate(client, d, {receipt(1001, QDate(2024, 2, 10), 0.5)}, false);
        // The slash in "A/B Traders" becomes an underscore in the file name only. The form prints
        // "A/B Traders".
        QCOMPARE(file, folder.path(QStringLiteral("18A-42-A_B Traders-2023-2024-1001.pdf")));
        QCOMPARE(pdf_probe::imageCount(file), 0);
        const QString t = pdf_probe::plain(file);
        // An absent income tax number drops its whole line. An absent NPO number keeps "NPO:" as a
        // bare line.
        QVERIFY(!t.contains(QStringLiteral("Income Tax:")));
        QVERIFY(pdf_probe::lines(file).contains(QStringLiteral("NPO:")));
        QVERIFY(t.contains(QStringLiteral("NAME OF DONOR: A/B Traders")));
        QVERIFY(t.contains(QStringLiteral("CONTACT NUMBER: 082 333 4444")));
        // 50 cents prints as "R .50" and reads "Zero Rand and Fifty cent(s) only".
        QVERIFY(t.contains(QStringLiteral("R .50")));
        QVERIFY(t.contains(QStringLiteral("Zero Rand and Fifty cent(s) only")));
        expectInOrder(t, {"NATURE OF DONOR:", "Company", "TRADING NAME OF DONOR:", "A/B Traders"});
    }

    void invalidInputEndsGenerationWithoutAFile_data()
    {
        QTest::addColumn<QList<KVReceipt>>("receipts");
        QTest::addColumn<KVDonor>("donor");
        KVDonor good = fixtures::donor();
        KVDonor companyWithoutName = good;
        companyWithoutName.donorCategory = DonorCategory::company;
        companyWithoutName.donorTradingName = std::nullopt;
        const QList<KVReceipt> one{receipt(1, QDate(2024, 2, 10), 5)};
        // An empty receipt list must also be refused.
        QTest::newRow("no receipts") << QList<KVReceipt>() << good;
        QTest::newRow("company without trading name") << one << companyWithoutName;
        // Each receipt may hold just under 10^13 Rand; 101 of them pass 10^15, where words end.
        QList<KVReceipt> beyondWords;
        // 101 × 9999999999999.99 is about 1.01 × 10^15, just past the limit.
        for (int i = 1; i <= 101; ++i)
            beyondWords.append(receipt(i, QDate(2024, 2, 10), 9999999999999.99));
        QTest::newRow("total beyond words") << beyondWords << good;
    }
    void invalidInputEndsGenerationWithoutAFile()
    {
        QFETCH(QList<KVReceipt>, receipts);
        QFETCH(KVDonor, donor);
        DocumentsFolder folder;
        // Any std::exception is accepted, and the folder must stay empty afterwards.
        QVERIFY_THROWS_EXCEPTION(std::exception, certificate(fixtures::client(), donor, receipts, true));
        QVERIFY(folder.files().isEmpty());
    }
};

QTEST_MAIN(TestTaxCertificate)
#include "test_tax_certificate.moc"
