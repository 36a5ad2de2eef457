#pragma once

#include "classes/kv_donor_filter.h"
#include "classes/kv_donor_sort.h"
#include "kv_donor_redacted.h"

#include <QList>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

// The donor list with everything the donors screen needs per keystroke worked out once:
// the four sort orders, the lower-cased search keys and the filter fields. select() gives
// exactly what KVDonorFilter::filterDonors, then KVDonorSort::sortDonors, then
// DonorHelper::isValidFromSearch give, as positions into donors(), without copying records.
class DonorListIndex {
public:
    explicit DonorListIndex(QList<KVDonorRedacted> donors);

    const QList<KVDonorRedacted>& donors() const { return _donors; }

    // Positions into donors(), filtered by the criteria of `filter` (its `donors` member is not
    // read), ordered by `selection`, matching `searchText`.
    QList<qsizetype> select(const KVDonorFilter& filter, SortBySelections selection,
                            const QString& searchText) const;
    // The same as records (one copy each), e.g. for the donor list document.
    QList<KVDonorRedacted> selectDonors(const KVDonorFilter& filter, SortBySelections selection,
                                        const QString& searchText) const;

private:
    // Per store position: whether the lower-cased key contains `needle`; empty when no search.
    std::vector<bool> matches(const QString& needle) const;

    QList<KVDonorRedacted> _donors;
    std::array<std::vector<qsizetype>, 4> _orders;
    // Every donor's lower-cased search key, in store order, each followed by U+0000, so one
    // substring search over the whole list finds the matching donors.
    QString _lowerKeys;
    std::vector<qsizetype> _keyStart; // offset of each key in _lowerKeys, plus the total length
    std::vector<std::uint8_t> _category, _status, _gender;
    std::vector<int> _language;
    QList<QString> _languages; // distinct language texts; _language holds positions in it
};
