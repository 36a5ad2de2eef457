#include "classes/kv_donor_sort.h"

#include <QHash>
#include <algorithm>
#include <numeric>
#include <vector>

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
        return aEmpty == bEmpty ? 0 : (aEmpty ? 1 : -1);
    }
    // QString::compare without case folding compares UTF-16 code units.
    return a.compare(b, Qt::CaseSensitive);
}

std::vector<qsizetype> KVDonorSort::order(SortBySelections selection, const QList<KVDonorRedacted>& donors)
{
    const qsizetype n = donors.size();
    if (selection == SortBySelections::donorNumberAscending) {
        std::vector<std::pair<qint64, qsizetype>> numbers;
        numbers.reserve(size_t(n));
        for (qsizetype i = 0; i < n; ++i) {
            numbers.emplace_back(donors[i].donorNumber, i);
        }
        std::sort(numbers.begin(), numbers.end());
        std::vector<qsizetype> byNumber;
        byNumber.reserve(size_t(n));
        for (const auto& number : numbers) {
            byNumber.push_back(number.second);
        }
        return byNumber;
    }
    // Names repeat a lot in a donor list: upper-case and sort each distinct name once, then
    // place the donors by the rank of their name (a counting sort). Donors without the name
    // (absent or empty) go last; equal names keep no particular order, as the sort allows.
    QHash<QString, qsizetype> slotOfName;
    std::vector<QString> upper;
    std::vector<qsizetype> slot(size_t(n), -1);
    for (qsizetype i = 0; i < n; ++i) {
        const std::optional<QString>& name = *sortName(donors[i], selection);
        if (!name || name->isEmpty()) {
            continue;
        }
        auto it = slotOfName.constFind(*name);
        if (it == slotOfName.cend()) {
            it = slotOfName.insert(*name, qsizetype(upper.size()));
            upper.push_back(upperKey(name));
        }
        slot[size_t(i)] = *it;
    }
    std::vector<qsizetype> bySlot(upper.size());
    std::iota(bySlot.begin(), bySlot.end(), 0);
    std::sort(bySlot.begin(), bySlot.end(),
              [&](qsizetype a, qsizetype b) { return compareKeys(upper[size_t(a)], upper[size_t(b)]) < 0; });
    // rank of each slot; the empty names take the last rank
    std::vector<qsizetype> rank(upper.size());
    for (size_t r = 0; r < bySlot.size(); ++r) {
        rank[size_t(bySlot[r])] = qsizetype(r);
    }
    const qsizetype emptyRank = qsizetype(upper.size());
    std::vector<qsizetype> start(upper.size() + 2, 0);
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype s = slot[size_t(i)];
        ++start[size_t((s < 0 ? emptyRank : rank[size_t(s)]) + 1)];
    }
    for (size_t r = 1; r < start.size(); ++r) {
        start[r] += start[r - 1];
    }
    std::vector<qsizetype> order(static_cast<size_t>(n));
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype s = slot[size_t(i)];
        order[size_t(start[size_t(s < 0 ? emptyRank : rank[size_t(s)])]++)] = i;
    }
    return order;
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
    return QString();
}

const QList<SortBySelections>& KVDonorSort::allSelections()
{
    static const QList<SortBySelections> all{
        SortBySelections::donorNumberAscending, SortBySelections::donorFirstNameAscending,
        SortBySelections::donorLastNameAscending, SortBySelections::donorTradingNameAscending};
    return all;
}
