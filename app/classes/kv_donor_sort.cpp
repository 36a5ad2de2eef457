/*
 * Orders donors for the donors screen's sort segments, either as records or over the lean
 * DonorList. Both order() overloads hand orderOf() accessors for a donor's number and name.
 * orderOf() then sorts by number, or ranks each distinct name once and places donors by counting
 * sort, with empty names last. sortDonors() copies the records in that order, and label() and
 * allSelections() give the segments' texts and their order.
 */
#include "classes/kv_donor_sort.h"

#include "classes/donor_list.h"

#include <QByteArrayView>

#include <QHash>
#include <algorithm>
#include <numeric>
#include <vector>

// The pointer points into `d`, so it is valid only while that donor lives.
const std::optional<QString>* KVDonorSort::sortName(const KVDonorRedacted& d, SortBySelections selection)
{
    switch (selection) {
    case SortBySelections::donorFirstNameAscending:
        return &d.donorFirstName;
    case SortBySelections::donorLastNameAscending:
        return &d.donorLastName;
    case SortBySelections::donorTradingNameAscending:
        return &d.donorTradingName;
    case SortBySelections::donorNumberAscending:
        break;
    }
    return nullptr;
}

QString KVDonorSort::upperKey(const std::optional<QString>& name)
{
    // Absent and empty names collapse to the same empty key, which compareKeys places last.
    if (!name || name->isEmpty()) {
        return QString();
    }
    return name->toUpper();
}

int KVDonorSort::compareKeys(const QString& a, const QString& b)
{
    const bool aEmpty = a.isEmpty();
    const bool bEmpty = b.isEmpty();
    if (aEmpty || bEmpty) {
        // For example, compareKeys("", "A") is 1, so the empty key sorts after "A"; two empty keys
        // are equal.
        return aEmpty == bEmpty ? 0 : (aEmpty ? 1 : -1);
    }
    // QString::compare without case folding compares UTF-16 code units.
    return a.compare(b, Qt::CaseSensitive);
}

namespace {

// The order of KVDonorSort::order over `n` donors: `number(i)` is a donor's number, `name(i)` the
// name the order reads (an empty key when absent or empty), `upper(key)` its upper-cased text.
template <typename Key, typename Number, typename Name, typename Upper>
std::vector<qsizetype> orderOf(SortBySelections selection, qsizetype n, Number number, Name name, Upper upper)
{
    // Sorting (number, position) pairs breaks ties by position, so equal numbers keep list order:
    // numbers {5, 3, 5} yield positions 1, 0, 2.
    if (selection == SortBySelections::donorNumberAscending) {
        std::vector<std::pair<qint64, qsizetype>> numbers;
        numbers.reserve(size_t(n));
        for (qsizetype i = 0; i < n; ++i) {
            numbers.emplace_back(number(i), i);
        }
        std::sort(numbers.begin(), numbers.end());
        std::vector<qsizetype> byNumber;
        byNumber.reserve(size_t(n));
        for (const auto& entry : numbers) {
            byNumber.push_back(entry.second);
        }
        return byNumber;
    }
    // Names repeat a lot in a donor list: upper-case and sort each distinct name once, then
    // place the donors by the rank of their name (a counting sort). Donors without the name
    // (absent or empty) go last; equal names keep no particular order, as the sort allows.
    QHash<Key, qsizetype> slotOfName;
    std::vector<QString> uppers;
    // -1 marks a donor without the name; it is sent to emptyRank below.
    std::vector<qsizetype> slot(size_t(n), -1);
    for (qsizetype i = 0; i < n; ++i) {
        const Key key = name(i);
        if (key.isEmpty()) {
            continue;
        }
        // Keys are hashed as given (QString, or raw UTF-8 bytes), so "smith" and "Smith" take
        // separate slots whose upper-cased texts compare equal, and their relative order is
        // whatever std::sort leaves.
        auto it = slotOfName.constFind(key);
        if (it == slotOfName.cend()) {
            // A new slot is the next index into `uppers`, which keeps the hash and `uppers` in
            // step.
            it = slotOfName.insert(key, qsizetype(uppers.size()));
            uppers.push_back(upper(key));
        }
        slot[size_t(i)] = *it;
    }
    std::vector<qsizetype> bySlot(uppers.size());
    std::iota(bySlot.begin(), bySlot.end(), 0);
    std::sort(bySlot.begin(), bySlot.end(), [&](qsizetype a, qsizetype b) {
        return KVDonorSort::compareKeys(uppers[size_t(a)], uppers[size_t(b)]) < 0;
    });
    // rank of each slot; the empty names take the last rank
    std::vector<qsizetype> rank(uppers.size());
    for (size_t r = 0; r < bySlot.size(); ++r) {
        rank[size_t(bySlot[r])] = qsizetype(r);
    }
    // Donors without the name get the rank one past the last name's rank.
    const qsizetype emptyRank = qsizetype(uppers.size());
    // Counts are stored at rank + 1, so after the prefix sum start[r] is the first position of
    // rank r. For example, names A and B with donors [B, -, A, B] give counts [0, 1, 2, 1], then
    // [0, 1, 3, 4], and the order [2, 0, 3, 1].
    std::vector<qsizetype> start(uppers.size() + 2, 0);
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype s = slot[size_t(i)];
        ++start[size_t((s < 0 ? emptyRank : rank[size_t(s)]) + 1)];
    }
    for (size_t r = 1; r < start.size(); ++r) {
        start[r] += start[r - 1];
    }
    std::vector<qsizetype> order(static_cast<size_t>(n));
    // Donors are visited in list order, so donors within one rank keep their list order.
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype s = slot[size_t(i)];
        order[size_t(start[size_t(s < 0 ? emptyRank : rank[size_t(s)])]++)] = i;
    }
    return order;
}

// donorNumberAscending also maps to tradingName; orderOf() never reads names for that selection.
DonorList::Text listText(SortBySelections selection)
{
    switch (selection) {
    case SortBySelections::donorFirstNameAscending:
        return DonorList::firstName;
    case SortBySelections::donorLastNameAscending:
        return DonorList::lastName;
    default:
        return DonorList::tradingName;
    }
}

} // namespace

std::vector<qsizetype> KVDonorSort::order(SortBySelections selection, const QList<KVDonorRedacted>& donors)
{
    return orderOf<QString>(
        selection, donors.size(), [&](qsizetype i) { return donors[i].donorNumber; },
        [&](qsizetype i) {
            const std::optional<QString>* name = sortName(donors[i], selection);
            // sortName() is null for the number order, which gives an empty key that orderOf()
            // does not read.
            return name && *name ? **name : QString();
        },
        [](const QString& key) { return upperKey(key); });
}

std::vector<qsizetype> KVDonorSort::order(SortBySelections selection, const DonorList& donors)
{
    const DonorList::Text text = listText(selection);
    // The keys are views into the list's UTF-8 text, so `donors` must outlive the call; each
    // distinct key is decoded and upper-cased only once.
    return orderOf<QByteArrayView>(
        selection, donors.size(), [&](qsizetype i) { return donors.donorNumber(i); },
        [&](qsizetype i) {
            const std::string_view name = donors.utf8(i, text);
            return QByteArrayView(name.data(), qsizetype(name.size()));
        },
        [](QByteArrayView key) { return upperKey(QString::fromUtf8(key)); });
}

QList<KVDonorRedacted> KVDonorSort::sortDonors(SortBySelections selection, const QList<KVDonorRedacted>& donors)
{
    QList<KVDonorRedacted> result;
    result.reserve(donors.size());
    for (const qsizetype i : order(selection, donors)) {
        result.append(donors[i]);
    }
    return result;
}

QString KVDonorSort::label(SortBySelections selection)
{
    switch (selection) {
    case SortBySelections::donorNumberAscending:
        return QStringLiteral("Donor Number");
    case SortBySelections::donorFirstNameAscending:
        return QStringLiteral("First Name");
    case SortBySelections::donorLastNameAscending:
        return QStringLiteral("Last Name");
    case SortBySelections::donorTradingNameAscending:
        return QStringLiteral("Trading Name");
    }
    // Reached only for a value outside the four enumerators.
    return QString();
}

const QList<SortBySelections>& KVDonorSort::allSelections()
{
    // Built once on first call, in the enum's declaration order.
    static const QList<SortBySelections> all{
        SortBySelections::donorNumberAscending, SortBySelections::donorFirstNameAscending,
        SortBySelections::donorLastNameAscending, SortBySelections::donorTradingNameAscending};
    return all;
}
