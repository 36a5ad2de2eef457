#pragma once

#include "classes/donor_list.h"
#include "classes/kv_donor_filter.h"
#include "classes/kv_donor_sort.h"
#include "kv_donor_redacted.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <vector>

// The donor list with everything the donors screen needs per keystroke worked out once:
// the four sort orders, the folded search keys (DonorHelper::searchFolded) and the filter
// fields. select() gives exactly what KVDonorFilter::filterDonors, then KVDonorSort::sortDonors,
// then DonorHelper::isValidFromSearch give, as positions into donors(), without copying records.
//
// A keystroke is cheap at a million donors because
// - every key carries a 64-bit signature of its characters and one of its character pairs, so
//   a search only looks into the keys that can hold its words (a one-letter word reads no key);
// - the donors holding each pair of characters are listed, so a search starts from the donors
//   of its rarest pair (a two-letter word of Latin-1 letters reads no key at all);
// - the matches of the last few texts are kept: typing on narrows the previous matches,
//   deleting a character finds the shorter text's matches again;
// - the donors that pass the filter are kept for the criteria in force;
// - a narrow result is put in order by rank instead of walking the whole order.
// The kept results make select() unsafe to call from two threads at once.
class DonorListIndex {
public:
    // Building it takes a while for a long list: the store does it on a worker thread.
    explicit DonorListIndex(DonorList donors = {});
    explicit DonorListIndex(const QList<KVDonorRedacted>& donors);

    const DonorList& donors() const { return _donors; }
    // The distinct "donorLanguage" texts, in order of first occurrence in donors().
    const QList<QString>& languages() const { return _donors.languages(); }

    // Positions into donors(), filtered by the criteria of `filter` (its `donors` member is not
    // read), ordered by `selection`, matching `searchText`.
    QList<qsizetype> select(const KVDonorFilter& filter, SortBySelections selection, const QString& searchText) const;
    // The same as records (one copy each), e.g. for the donor list document.
    QList<KVDonorRedacted> selectDonors(const KVDonorFilter& filter, SortBySelections selection,
                                        const QString& searchText) const;

private:
    using Bits = std::vector<std::uint64_t>; // one bit per store position

    // The donors whose key contains every one of `words` (folded, non-empty, no blanks).
    const Bits& matches(const QStringList& words) const;
    // The donors that pass the criteria; nullptr when there are none.
    const Bits* passing(int category, int status, int gender, int language) const;
    bool keyContains(qsizetype donor, const QString& needle) const;
    void sortOrders();
    void writeKeys();
    void listPairs();
    // The donors of a pair's bucket as bits.
    Bits pairBits(std::size_t bucket) const;

    DonorList _donors;
    std::array<QList<qsizetype>, 4> _orders;
    std::array<std::vector<std::int32_t>, 4> _ranks; // each donor's place in _orders
    // Every donor's folded search key, in store order, each followed by U+0000.
    QString _lowerKeys;
    std::vector<qsizetype> _keyStart; // offset of each key in _lowerKeys, plus the total length
    std::vector<std::uint64_t> _charSignature, _pairSignature;
    // The donors whose key holds a pair of characters, by the pair's bucket (pairBucket). A bucket
    // held by many donors is a row of bits (_pairRow[b] into _pairRows), any other lists them in
    // store order: _pairDonors[_pairStart[b] .. _pairStart[b + 1]). Bits fill their cache lines
    // a donor after the other, where a long list would be written all over the memory. A bucket is
    // exact for a Latin-1 pair unless a pair with a wider character shares it (_pairShared).
    std::vector<std::uint32_t> _pairCount;
    std::vector<std::int32_t> _pairRow;
    std::vector<std::uint64_t> _pairRows;
    std::vector<std::size_t> _pairStart;
    std::vector<std::int32_t> _pairDonors;
    std::vector<bool> _pairShared;

    // Kept between calls (see above).
    struct KeptMatch {
        QStringList words;
        Bits bits;
    };
    mutable std::vector<KeptMatch> _kept; // most recent last
    mutable std::array<int, 4> _passCriteria{-2, -2, -2, -2};
    mutable Bits _pass;
};
