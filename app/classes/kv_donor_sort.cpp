#include "classes/kv_donor_sort.h"

#include <algorithm>
#include <numeric>
#include <vector>

const std::optional<QString>* KVDonorSort::sortName(const KVDonorRedacted& d,
                                                    SortBySelections selection) {
    switch (selection) {
    case SortBySelections::donorFirstNameAscending: return &d.donorFirstName;
    case SortBySelections::donorLastNameAscending: return &d.donorLastName;
    case SortBySelections::donorTradingNameAscending: return &d.donorTradingName;
    case SortBySelections::donorNumberAscending: break;
    }
    return nullptr;
}

QString KVDonorSort::upperKey(const std::optional<QString>& name) {
    if (!name || name->isEmpty()) {
        return QString();
    }
    QString upper = name->toUpper();
    if (upper.isNull()) {
        upper = QStringLiteral(""); // never confuse a present name with an absent one
    }
    return upper;
}

int KVDonorSort::compareKeys(const QString& a, const QString& b) {
    const bool aEmpty = a.isEmpty();
    const bool bEmpty = b.isEmpty();
    if (aEmpty || bEmpty) {
        return aEmpty == bEmpty ? 0 : (aEmpty ? 1 : -1);
    }
    // QString::compare without case folding compares UTF-16 code units.
    return a.compare(b, Qt::CaseSensitive);
}

QList<KVDonorRedacted> KVDonorSort::sortDonors(SortBySelections selection,
                                               const QList<KVDonorRedacted>& donors) {
    std::vector<qsizetype> order(donors.size());
    std::iota(order.begin(), order.end(), 0);
    if (selection == SortBySelections::donorNumberAscending) {
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            return donors[a].donorNumber < donors[b].donorNumber;
        });
    } else {
        // Upper-case each name once, not once per comparison.
        std::vector<QString> keys;
        keys.reserve(donors.size());
        for (const KVDonorRedacted& d : donors) {
            keys.push_back(upperKey(*sortName(d, selection)));
        }
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            return compareKeys(keys[a], keys[b]) < 0;
        });
    }
    QList<KVDonorRedacted> result;
    result.reserve(donors.size());
    for (const qsizetype i : order) {
        result.append(donors[i]);
    }
    return result;
}

QString KVDonorSort::label(SortBySelections selection) {
    switch (selection) {
    case SortBySelections::donorNumberAscending: return QStringLiteral("Donor Number");
    case SortBySelections::donorFirstNameAscending: return QStringLiteral("First Name");
    case SortBySelections::donorLastNameAscending: return QStringLiteral("Last Name");
    case SortBySelections::donorTradingNameAscending: return QStringLiteral("Trading Name");
    }
    return QString();
}

const QList<SortBySelections>& KVDonorSort::allSelections() {
    static const QList<SortBySelections> all{
        SortBySelections::donorNumberAscending, SortBySelections::donorFirstNameAscending,
        SortBySelections::donorLastNameAscending, SortBySelections::donorTradingNameAscending};
    return all;
}
