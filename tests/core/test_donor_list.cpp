// The donors screen's list tools: filter, sort, search, count, the unique number check, and
// the store's precomputed index, which must give exactly what the three steps give.
#include "classes/donor_helper.h"
#include "classes/donor_list_index.h"
#include "classes/kv_donor_filter.h"
#include "classes/kv_donor_sort.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

KVDonorRedacted donor(qint64 id, qint64 number, std::optional<QString> first = std::nullopt,
                      std::optional<QString> last = std::nullopt, std::optional<QString> trading = std::nullopt,
                      DonorCategory category = DonorCategory::naturalPerson, DonorStatus status = DonorStatus::active,
                      QString language = "english", DonorGender gender = DonorGender::male, QString email = "x@y.co")
{
    KVDonorRedacted d;
    d.donorId = id;
    d.donorIdHash = QString("h%1").arg(id);
    d.clientId = 1;
    d.donorNumber = number;
    d.donorFirstName = first;
    d.donorLastName = last;
    d.donorTradingName = trading;
    d.donorCategory = category;
    d.donorStatus = status;
    d.donorLanguage = language;
    d.donorGender = gender;
    d.donorEmailAddress = email;
    return d;
}

QList<qint64> ids(const QList<KVDonorRedacted>& donors)
{
    QList<qint64> out;
    for (const auto& d : donors) {
        out << d.donorId;
    }
    return out;
}

// What the donors screen does with the plain tools: filter, sort, then search.
QList<KVDonorRedacted> threeSteps(const KVDonorFilter& filter, SortBySelections sort, const QString& search)
{
    QList<KVDonorRedacted> shown;
    for (const auto& d : KVDonorSort::sortDonors(sort, filter.filterDonors())) {
        if (DonorHelper::isValidFromSearch(search, DonorHelper::searchKey(d))) {
            shown << d;
        }
    }
    return shown;
}

// Sort keys of a result in order, so tie orders (which are free) do not matter.
QStringList sortKeys(const QList<KVDonorRedacted>& donors, SortBySelections sort)
{
    QStringList keys;
    for (const auto& d : donors) {
        const auto* name = KVDonorSort::sortName(d, sort);
        keys << (name ? KVDonorSort::upperKey(*name) + "|" : QString::number(d.donorNumber));
    }
    return keys;
}

} // namespace

class TestDonorList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void filterCombinesCriteria();
    void emptyListStaysEmpty();
    void sortByNumber();
    void sortByNamesIgnoresCaseAndPutsEmptyLast_data();
    void sortByNamesIgnoresCaseAndPutsEmptyLast();
    void sortComparesUpperCasedCodeUnits();
    void sortLeavesInputAlone();
    void searchKey();
    void search_data();
    void search();
    void resultCount_data();
    void resultCount();
    void uniqueDonorNumber();
    void indexMatchesThreeSteps();
    void longListSearchedInHalvesFindsTheSame();
};

void TestDonorList::filterCombinesCriteria()
{
    const QList<KVDonorRedacted> all{
        donor(1, 1, {}, {}, "T1", DonorCategory::trust, DonorStatus::inactive),
        donor(2, 2, {}, {}, "T2", DonorCategory::trust, DonorStatus::active),
        donor(3, 3, {}, {}, "C", DonorCategory::church, DonorStatus::inactive),
        donor(4, 4, "A", {}, {}, DonorCategory::naturalPerson, DonorStatus::inactive, "English"),
        donor(5, 5, {}, {}, "T3", DonorCategory::trust, DonorStatus::inactive, "english", DonorGender::female),
    };
    KVDonorFilter f{all, {}, {}, {}, {}};
    QCOMPARE(ids(f.filterDonors()), QList<qint64>({1, 2, 3, 4, 5}));
    f.category = DonorCategory::trust;
    f.status = DonorStatus::inactive;
    QCOMPARE(ids(f.filterDonors()), QList<qint64>({1, 5}));
    f.gender = DonorGender::female;
    QCOMPARE(ids(f.filterDonors()), QList<qint64>({5}));
    f = KVDonorFilter{all, {}, {}, {}, QString("english")};
    QCOMPARE(ids(f.filterDonors()), QList<qint64>({1, 2, 3, 5})); // "English" is another key
    f.language = QString("zulu");
    QVERIFY(f.filterDonors().isEmpty());
    QCOMPARE(ids(all), QList<qint64>({1, 2, 3, 4, 5}));
}

void TestDonorList::emptyListStaysEmpty()
{
    const KVDonorFilter f{{}, DonorCategory::school, {}, {}, {}};
    QVERIFY(f.filterDonors().isEmpty());
    for (const auto s : KVDonorSort::allSelections()) {
        QVERIFY(KVDonorSort::sortDonors(s, {}).isEmpty());
    }
    QCOMPARE(DonorHelper::buildresultCountString(QList<int>(), ""), QString("Donor count: 0"));
    DonorListIndex index(QList<KVDonorRedacted>{});
    QVERIFY(index.select(f, SortBySelections::donorLastNameAscending, "x").isEmpty());
}

void TestDonorList::sortByNumber()
{
    const QList<KVDonorRedacted> all{donor(1, 30), donor(2, -2), donor(3, 100), donor(4, 4)};
    QCOMPARE(ids(KVDonorSort::sortDonors(SortBySelections::donorNumberAscending, all)), QList<qint64>({2, 4, 1, 3}));
}

void TestDonorList::sortByNamesIgnoresCaseAndPutsEmptyLast_data()
{
    QTest::addColumn<int>("selection");
    QTest::newRow("first name") << int(SortBySelections::donorFirstNameAscending);
    QTest::newRow("last name") << int(SortBySelections::donorLastNameAscending);
    QTest::newRow("trading name") << int(SortBySelections::donorTradingNameAscending);
}

void TestDonorList::sortByNamesIgnoresCaseAndPutsEmptyLast()
{
    QFETCH(int, selection);
    const auto sort = SortBySelections(selection);
    const QList<std::optional<QString>> names{"Zulu", std::nullopt, "annabel", "", " ", "Anna", "adams"};
    QList<KVDonorRedacted> all;
    for (int i = 0; i < names.size(); ++i) {
        KVDonorRedacted d = donor(i, i);
        *const_cast<std::optional<QString>*>(KVDonorSort::sortName(d, sort)) = names[i];
        all << d;
    }
    const QList<KVDonorRedacted> sorted = KVDonorSort::sortDonors(sort, all);
    const QList<qint64> order = ids(sorted);
    // " " is a name (not empty) and sorts before letters; absent and "" come last in any order.
    QCOMPARE(order.mid(0, 5), QList<qint64>({4, 6, 5, 2, 0}));
    QCOMPARE(QSet<qint64>(order.begin() + 5, order.end()), QSet<qint64>({1, 3}));
}

void TestDonorList::sortComparesUpperCasedCodeUnits()
{
    // Upper-casing maps 'ß' to "SS" and 'é' to 'É' (U+00C9, above 'Z'); an emoji is a pair of
    // surrogates (0xD83D...), which sort below U+FF21 'Ａ' by code unit though above by code point.
    const QList<KVDonorRedacted> all{donor(1, 1, QString::fromUtf8("éa")),  donor(2, 2, QString::fromUtf8("ßb")),
                                     donor(3, 3, QString::fromUtf8("SSA")), donor(4, 4, QString::fromUtf8("zz")),
                                     donor(5, 5, QString::fromUtf8("Ａ")),  donor(6, 6, QString::fromUtf8("😀"))};
    QCOMPARE(ids(KVDonorSort::sortDonors(SortBySelections::donorFirstNameAscending, all)),
             QList<qint64>({3, 2, 4, 1, 6, 5}));
}

void TestDonorList::sortLeavesInputAlone()
{
    const QList<KVDonorRedacted> all{donor(1, 3, "c"), donor(2, 1, "b"), donor(3, 2, "a")};
    const QList<KVDonorRedacted> copy = all;
    const auto byName = KVDonorSort::sortDonors(SortBySelections::donorFirstNameAscending, all);
    QCOMPARE(ids(byName), QList<qint64>({3, 2, 1}));
    QCOMPARE(all, copy);
    QCOMPARE(ids(KVDonorSort::sortDonors(SortBySelections::donorNumberAscending, byName)), QList<qint64>({2, 3, 1}));
}

void TestDonorList::searchKey()
{
    QCOMPARE(DonorHelper::searchKey(donor(12, 12, "Ann", "Smith", {}, DonorCategory::naturalPerson, DonorStatus::active,
                                          "english", DonorGender::female, "E@x.co")),
             QString("12AnnSmithE@x.co"));
    QCOMPARE(DonorHelper::searchKey(donor(1, 7, {}, {}, "Acme")), QString("7Acmex@y.co"));
}

void TestDonorList::search_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("matches");
    const QString ann = "12AnnSmithann@x.co";
    QTest::newRow("empty") << ann << "" << true;
    QTest::newRow("only blanks") << ann << "   " << true;
    QTest::newRow("across fields") << ann << "annsmith" << true;
    QTest::newRow("upper case with blanks around") << ann << "  SMITH " << true;
    QTest::newRow("number inside") << ann << "2a" << true;
    QTest::newRow("e-mail") << ann << "@X.CO" << true;
    QTest::newRow("absent") << ann << "jones" << false;
    // Several words: each must be in the key, in any order, across the fields.
    QTest::newRow("two words") << ann << "ann smith" << true;
    QTest::newRow("two words reversed") << ann << "smith ann" << true;
    QTest::newRow("word starts") << "7ThaboMokoenathabo@m.co"
                                 << "thabo mok" << true;
    QTest::newRow("tab and several blanks") << "7ThaboMokoenathabo@m.co"
                                            << "  mok\t  THA " << true;
    QTest::newRow("one word missing") << ann << "ann jones" << false;
    QTest::newRow("number and name") << ann << "smith 12" << true;
    // Accents and letters without a decomposition, in the key or in the text.
    QTest::newRow("zoe finds Zoë") << QString::fromUtf8("3ZoëNel") << "zoe" << true;
    QTest::newRow("ZOË finds Zoe") << "3ZoeNel" << QString::fromUtf8("ZOË") << true;
    QTest::newRow("muller finds Müller") << QString::fromUtf8("4HansMüller") << "muller" << true;
    QTest::newRow("decomposed ü in the key") << QString::fromUtf8("4HansMu\u0308ller") << "muller" << true;
    QTest::newRow("odegaard finds Ødegaard") << QString::fromUtf8("5Ødegaard") << "odegaard" << true;
    QTest::newRow("strasse finds Straße") << QString::fromUtf8("6Straße") << "strasse" << true;
    QTest::newRow("accent words any order") << QString::fromUtf8("8RenéeDupré") << "dupre renee" << true;
    QTest::newRow("an accent is not a wildcard") << QString::fromUtf8("3ZoëNel") << "zoa" << false;
}

void TestDonorList::search()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(bool, matches);
    QCOMPARE(DonorHelper::isValidFromSearch(text, key), matches);
}

void TestDonorList::resultCount_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no search") << 1234 << ""
                               << "Donor count: 1234";
    QTest::newRow("one") << 1 << "ann"
                         << "1 result found";
    QTest::newRow("none") << 0 << "ann"
                          << "0 results found";
    QTest::newRow("many") << 12 << "ann"
                          << "12 results found";
    QTest::newRow("blank search") << 5 << " "
                                  << "5 results found";
}

void TestDonorList::resultCount()
{
    QFETCH(int, rows);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(DonorHelper::buildresultCountString(QList<int>(rows, 0), text), expected);
}

void TestDonorList::uniqueDonorNumber()
{
    const QList<KVDonorRedacted> all{donor(1, 10), donor(2, 20), donor(3, 20)};
    KVDonor editing;
    editing.donorId = 1;
    QVERIFY(DonorHelper::checkUniqueDonorNumber(all, 11, std::nullopt));
    QVERIFY(!DonorHelper::checkUniqueDonorNumber(all, 10, std::nullopt));
    QVERIFY(DonorHelper::checkUniqueDonorNumber(all, 10, editing)); // keeps its own number
    QVERIFY(DonorHelper::checkUniqueDonorNumber(all, 30, editing));
    editing.donorId = 2;
    QVERIFY(!DonorHelper::checkUniqueDonorNumber(all, 10, editing));
    QVERIFY(!DonorHelper::checkUniqueDonorNumber(all, 20, editing)); // held twice already
}

void TestDonorList::indexMatchesThreeSteps()
{
    QRandomGenerator rng(42);
    const QStringList names{"anna", "Anna", "Annabel", "", "zoë", "ZOË", "Smith", "smith", "van Wyk",
                            QString::fromUtf8("Ödendaal"), "O'Brien", " ", "ß", "SS", QString::fromUtf8("Mu\u0308ller"),
                            QString::fromUtf8("Ødegaard"),
                            // U+0436 U+0031 shares the index's bucket of the pair "61".
                            QString::fromUtf8("Ж1"), QString::fromUtf8("Жанна")};
    QList<KVDonorRedacted> all;
    auto pick = [&]() -> std::optional<QString> {
        const int i = int(rng.bounded(names.size() + 1));
        return i == names.size() ? std::nullopt : std::optional<QString>(names[i]);
    };
    const QStringList languages{"english", "afrikaans", "English"};
    for (int i = 0; i < 400; ++i) {
        all << donor(i, rng.bounded(300), pick(), pick(), pick(), allDonorCategories()[rng.bounded(6)],
                     allDonorStatuses()[rng.bounded(2)], languages[rng.bounded(3)], allDonorGenders()[rng.bounded(4)],
                     QString("d%1@mail.co").arg(i));
    }
    const DonorListIndex index(all);
    const QList<KVDonorFilter> filters{{all, {}, {}, {}, {}},
                                       {all, DonorCategory::trust, DonorStatus::inactive, {}, {}},
                                       {all, {}, {}, DonorGender::female, QString("english")},
                                       {all, {}, {}, {}, QString("klingon")}};
    for (const KVDonorFilter& filter : filters) {
        for (const auto sort : KVDonorSort::allSelections()) {
            // The texts run as a user types and deletes, so the kept matches of one text serve
            // the next: narrowing ("an" -> "anna"), widening back, and unrelated jumps.
            for (const QString search :
                 {"",        " ",       "ann",       " SMITH ", "12",       "ë",         "@MAIL",    "zzz",
                  "a",       "an",      "ann",       "anna",    "ann",      "an",        "a",        "ß",
                  "ss",      "sS",      "zo",        "zoë",     "zoe",      "ZOE",       "e",        "1",
                  "12",      "123",     "d1",        "d12@",    "ö",        "o",         "ödendaal", "odendaal",
                  "o'b",     "ann s",   "ann sm",    "ann smi", "ann smit", "smith ann", "smith an", "smith a",
                  "van wyk", "wyk van", "zoe  anna", "zo an",   "a a",      "oden  ob",  "ss ß",     " o ' ",
                  "muller",  "odeg",    "MÜL",       "6",       "61",       "ж1",        "ж",        "жа",
                  "61 ж",    "6 1",     "a6",        "ж1 61"}) {
                const QList<KVDonorRedacted> expected = threeSteps(filter, sort, search);
                const QList<KVDonorRedacted> actual = index.selectDonors(filter, sort, search);
                // Whatever the plain rule (one lower-cased, trimmed substring) finds is found.
                const QString plain = search.toLower().trimmed();
                for (const KVDonorRedacted& d : filter.filterDonors()) {
                    if (DonorHelper::searchKey(d).toLower().contains(plain))
                        QVERIFY2(expected.contains(d), qPrintable(search + " | " + DonorHelper::searchKey(d)));
                }
                QCOMPARE(sortKeys(actual, sort), sortKeys(expected, sort));
                const QList<qint64> actualIds = ids(actual);
                const QList<qint64> expectedIds = ids(expected);
                QCOMPARE(actualIds.size(), expectedIds.size());
                QCOMPARE(QSet<qint64>(actualIds.begin(), actualIds.end()),
                         QSet<qint64>(expectedIds.begin(), expectedIds.end()));
            }
        }
    }
}

// A list long enough to be searched on two threads, with a last bit word only partly used: the
// index finds exactly the donors the plain rule finds, in number order, as texts narrow and widen.
void TestDonorList::longListSearchedInHalvesFindsTheSame()
{
    const QStringList names{"Smith", "Naidoo", "van Wyk", "Dlamini", "Zoë", "Botha"};
    QList<KVDonorRedacted> all;
    const int count = 200037;
    all.reserve(count);
    for (int i = 0; i < count; ++i) {
        all << donor(i, count - i, names[i % names.size()], names[(i / 7) % names.size()], std::nullopt,
                     DonorCategory::naturalPerson, DonorStatus::active, "english", DonorGender::notSpecified,
                     QString("d%1@mail.co").arg(i));
    }
    const DonorListIndex index(all);
    for (const QString search : {"s", "sm", "smith", "smith d", "d2000", "d20003", "d200036", "d20003", "zoe", "z"}) {
        QList<qint64> expected;
        for (const KVDonorRedacted& d : all) {
            if (DonorHelper::isValidFromSearch(search, DonorHelper::searchKey(d)))
                expected.prepend(d.donorId); // numbers run down as ids run up
        }
        const QList<qint64> found = ids(index.selectDonors({}, SortBySelections::donorNumberAscending, search));
        QCOMPARE(found.size(), expected.size());
        QCOMPARE(found, expected);
    }
}

QTEST_GUILESS_MAIN(TestDonorList)
#include "test_donor_list.moc"
