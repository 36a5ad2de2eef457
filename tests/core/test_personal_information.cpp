// Personal information in the application's own tools: the consent travels in the donor list's
// JSON and filters it (alone and with other criteria, through the index as through the filter);
// the retention list takes five years from the end of the tax year, the last day of February.
#include "classes/donor_list_index.h"
#include "classes/kv_donor_filter.h"
#include "classes/kv_donor_sort.h"
#include "classes/retention_check.h"
#include "decode_error.h"
#include "kv_donor.h"
#include "sars/retention_period.h"

#include <QJsonDocument>
#include <QtTest>

namespace {

// Builds a minimal redacted donor. The id is reused as the donor number and inside the hash, last
// name and email address, so every donor's values are distinct and follow from its id. Status
// defaults to active and gender to male.
KVDonorRedacted donor(qint64 id, MarketingConsent consent, DonorStatus status = DonorStatus::active,
                      DonorGender gender = DonorGender::male)
{
    KVDonorRedacted d;
    d.donorId = id;
    d.donorIdHash = QStringLiteral("h%1").arg(id);
    d.clientId = 1;
    d.donorNumber = id;
    d.donorLastName = QStringLiteral("Name%1").arg(id);
    d.donorLanguage = QStringLiteral("english");
    d.donorGender = gender;
    d.donorStatus = status;
    d.donorEmailAddress = QStringLiteral("d%1@example.org").arg(id);
    d.marketingConsent = consent;
    return d;
}

// Every receipt is timed at noon and numbered 1. Only the status text differs, being "cancelled"
// or "issued", which is what the retention check is expected to look at.
KVReceipt receipt(qint64 donorId, QDate date, bool cancelled = false)
{
    KVReceipt r;
    r.donorId = donorId;
    r.receiptNumber = 1;
    r.receiptDate = QDateTime(date, QTime(12, 0));
    r.receiptStatus = cancelled ? QStringLiteral("cancelled") : QStringLiteral("issued");
    return r;
}

// Keeps the order of `due`, so a comparison against a list also checks the order of the result.
QList<qint64> idsOf(const QList<RetentionCheck::Due>& due)
{
    QList<qint64> ids;
    for (const auto& d : due)
        ids << d.donor.donorId;
    return ids;
}

} // namespace

class TestPersonalInformation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row's members are appended after the fixed members in `consentReadsFromJson`. Both an
    // absent member and an explicit null must give notAsked with no date. A date is present only
    // when a date string is sent, so "refused" alone has no date.
    void consentReadsFromJson_data()
    {
        QTest::addColumn<QByteArray>("members");
        QTest::addColumn<int>("consent");
        QTest::addColumn<bool>("dated");
        QTest::newRow("absent: an older service") << QByteArray() << int(MarketingConsent::notAsked) << false;
        QTest::newRow("null") << QByteArray(R"(,"marketingConsent":null,"marketingConsentDate":null)")
                              << int(MarketingConsent::notAsked) << false;
        QTest::newRow("given, dated")
            << QByteArray(R"(,"marketingConsent":"given","marketingConsentDate":"2025-03-04 09:30:00")")
            << int(MarketingConsent::given) << true;
        QTest::newRow("refused") << QByteArray(R"(,"marketingConsent":"refused")") << int(MarketingConsent::refused)
                                 << false;
    }
    void consentReadsFromJson()
    {
        QFETCH(QByteArray, members);
        QFETCH(int, consent);
        QFETCH(bool, dated);
        // Each row's text begins with its own comma, so the empty row still closes the object as
        // valid JSON.
        const QByteArray json = R"({"donorId":5,"donorIdHash":"h5","clientId":1,"donorNumber":5,)"
                                R"("donorCategory":"naturalPerson","donorStatus":"active","donorLanguage":"english",)"
                                R"("donorGender":"male","donorEmailAddress":"")" +
                                members + "}";
        const KVDonorRedacted d = KVDonorRedacted::fromJson(QJsonDocument::fromJson(json).object());
        QCOMPARE(int(d.marketingConsent), consent);
        // `bool` on the optional tests only whether a date was read; the exact value is checked
        // below when one is expected.
        QCOMPARE(bool(d.marketingConsentDate), dated);
        if (dated)
            QCOMPARE(*d.marketingConsentDate, QDateTime(QDate(2025, 3, 4), QTime(9, 30)));
    }

    void unknownConsentIsRefused()
    {
        // A default `KVDonor` must write its consent as "notAsked". An unrecognised value such as
        // "yes" must make `fromJson` throw `KVDecodeError` rather than fall back to any default.
        QJsonObject o = QJsonDocument::fromJson(KVDonor().toJson()).object();
        QCOMPARE(o.value(QLatin1String("marketingConsent")).toString(), QStringLiteral("notAsked"));
        o.insert(QStringLiteral("marketingConsent"), QStringLiteral("yes"));
        QVERIFY_THROWS_EXCEPTION(KVDecodeError, KVDonor::fromJson(o));
        KVDonor given;
        given.marketingConsent = MarketingConsent::given;
        given.marketingConsentDate = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
        // A donor with consent given and a date to the second must come back from its own JSON
        // equal to itself.
        QCOMPARE(KVDonor::fromJson(QJsonDocument::fromJson(given.toJson()).object()), given);
    }

    // The index thins its selection by consent exactly as the plain filter does, with other
    // criteria too.
    void consentFilterAgreesWithTheIndex_data()
    {
        QTest::addColumn<int>("consent");
        QTest::addColumn<bool>("femaleOnly");
        QTest::addColumn<QList<qint64>>("expected");
        QTest::newRow("given") << int(MarketingConsent::given) << false << QList<qint64>{1, 4};
        QTest::newRow("refused") << int(MarketingConsent::refused) << false << QList<qint64>{2};
        QTest::newRow("not asked") << int(MarketingConsent::notAsked) << false << QList<qint64>{3, 5};
        QTest::newRow("given and female") << int(MarketingConsent::given) << true << QList<qint64>{4};
    }
    // Of the five donors, consent picks 1 and 4 (given), 2 (refused) or 3 and 5 (not asked).
    // Adding female leaves only donor 4. `select` returns positions into `donors` sorted by donor
    // number. Since donor number equals id here, its order must match the plain filter's output
    // exactly. The empty string passed to `select` is the search text.
    void consentFilterAgreesWithTheIndex()
    {
        QFETCH(int, consent);
        QFETCH(bool, femaleOnly);
        QFETCH(QList<qint64>, expected);
        const QList<KVDonorRedacted> donors{
            donor(1, MarketingConsent::given), donor(2, MarketingConsent::refused),
            donor(3, MarketingConsent::notAsked),
            donor(4, MarketingConsent::given, DonorStatus::active, DonorGender::female),
            donor(5, MarketingConsent::notAsked, DonorStatus::active, DonorGender::female)};
        KVDonorFilter filter;
        filter.donors = donors;
        filter.consent = MarketingConsent(consent);
        if (femaleOnly)
            filter.gender = DonorGender::female;
        QList<qint64> plain;
        for (const auto& d : filter.filterDonors())
            plain << d.donorId;
        QCOMPARE(plain, expected);
        const DonorListIndex index(donors);
        QList<qint64> indexed;
        for (const qsizetype i : index.select(filter, SortBySelections::donorNumberAscending, QString()))
            indexed << donors[i].donorId;
        QCOMPARE(indexed, expected);
    }

    // The tax year ends on the last day of February. A receipt dated that day closes its own year,
    // while one dated 1 March belongs to the next. The keeping period ends on the last day of
    // February five years later, whatever that month's length. For example, 2020-02-29 is kept
    // until 2025-02-28, and 2023-02-28 is kept until 2028-02-29.
    void taxYearAndKeepingPeriod_data()
    {
        QTest::addColumn<QDate>("receipt");
        QTest::addColumn<QDate>("taxYearEnd");
        QTest::addColumn<QDate>("keptUntil");
        QTest::newRow("last day of February") << QDate(2021, 2, 28) << QDate(2021, 2, 28) << QDate(2026, 2, 28);
        QTest::newRow("first of March") << QDate(2021, 3, 1) << QDate(2022, 2, 28) << QDate(2027, 2, 28);
        QTest::newRow("leap day") << QDate(2020, 2, 29) << QDate(2020, 2, 29) << QDate(2025, 2, 28);
        QTest::newRow("ends into a leap year") << QDate(2022, 12, 31) << QDate(2023, 2, 28) << QDate(2028, 2, 29);
        QTest::newRow("new year's day") << QDate(2024, 1, 1) << QDate(2024, 2, 29) << QDate(2029, 2, 28);
    }
    void taxYearAndKeepingPeriod()
    {
        QFETCH(QDate, receipt);
        QFETCH(QDate, taxYearEnd);
        QFETCH(QDate, keptUntil);
        QCOMPARE(RetentionPeriod::taxYearEnd(receipt), taxYearEnd);
        QCOMPARE(RetentionPeriod::keepUntil(receipt), std::optional(keptUntil));
        // The period has not ended on the `keptUntil` day itself, only from the day after. With no
        // receipt date at all, it counts as already ended on any day.
        QVERIFY(!RetentionPeriod::hasEnded(receipt, keptUntil));
        QVERIFY(RetentionPeriod::hasEnded(receipt, keptUntil.addDays(1)));
        QVERIFY(RetentionPeriod::hasEnded(std::nullopt, receipt));
    }

    // On 1 March 2026 a receipt of 28 February 2021 has had its five years; one of 1 March 2021
    // has not. A cancelled younger receipt holds nothing; an active donor without receipts and
    // an anonymised donor are not listed.
    void retentionListBoundaries()
    {
        const QDate today(2026, 3, 1);
        KVDonorRedacted anonymised = donor(7, MarketingConsent::notAsked, DonorStatus::inactive);
        anonymised.donorLastName = anonymised.donorTradingName = QStringLiteral("Anonymised");
        anonymised.donorEmailAddress = QStringLiteral("Anonymised");
        const QList<KVDonorRedacted> donors{donor(1, MarketingConsent::given),
                                            donor(2, MarketingConsent::given),
                                            donor(3, MarketingConsent::given),
                                            donor(4, MarketingConsent::given, DonorStatus::inactive),
                                            donor(5, MarketingConsent::given, DonorStatus::active),
                                            donor(6, MarketingConsent::given),
                                            anonymised};
        const QList<KVReceipt> receipts{receipt(1, QDate(2021, 2, 28)),      receipt(1, QDate(2019, 5, 1)),
                                        receipt(2, QDate(2021, 3, 1)),       receipt(3, QDate(2021, 2, 28)),
                                        receipt(3, QDate(2025, 6, 1), true), receipt(6, QDate(2021, 2, 28)),
                                        receipt(6, QDate(2021, 3, 1))};
        const QList<RetentionCheck::Due> due = RetentionCheck::due(donors, receipts, today);
        // Donor 1's later receipt, 2021-02-28, is the one that counts. Donor 3's only uncancelled
        // receipt is 2021-02-28. Donor 4 is inactive with no receipts. Donors 2 and 6 have a
        // receipt of 1 March 2021, which is kept until 2027. Donor 5 is active without receipts,
        // and donor 7 is anonymised.
        QCOMPARE(idsOf(due), (QList<qint64>{1, 3, 4}));
        // `lastReceipt` is the date part of the latest counted receipt, and `keptUntil` is derived
        // from it.
        QCOMPARE(due[0].lastReceipt, std::optional(QDate(2021, 2, 28)));
        QCOMPARE(due[0].keptUntil, std::optional(QDate(2026, 2, 28)));
        // Donor 4 has no receipt date, and its description must say so at the end.
        QVERIFY(!due[2].lastReceipt);
        QVERIFY2(RetentionCheck::describe(due[2]).endsWith(QStringLiteral("inactive, no receipts")),
                 qPrintable(RetentionCheck::describe(due[2])));
        QVERIFY(RetentionCheck::describe(due[0]).contains(QStringLiteral("kept until")));
        // The day before, the last day of February 2021 is still within its five years.
        QCOMPARE(idsOf(RetentionCheck::due(donors, receipts, QDate(2026, 2, 28))), (QList<qint64>{4}));
    }
};

QTEST_GUILESS_MAIN(TestPersonalInformation)
#include "test_personal_information.moc"
