#include "classes/donor_list_index.h"

#include "classes/donor_helper.h"

#include <QHash>
#include <algorithm>
#include <numeric>
#include <string>

DonorListIndex::DonorListIndex(QList<KVDonorRedacted> donors) : _donors(std::move(donors)) {
    const qsizetype n = _donors.size();
    _keyStart.reserve(n + 1);
    _category.reserve(n);
    _status.reserve(n);
    _gender.reserve(n);
    _language.reserve(n);
    QHash<QString, int> languageIds;
    for (const KVDonorRedacted& d : _donors) {
        _keyStart.push_back(_lowerKeys.size());
        _lowerKeys += DonorHelper::searchKey(d).toLower();
        _lowerKeys += QChar(u'\0');
        _category.push_back(static_cast<std::uint8_t>(d.donorCategory));
        _status.push_back(static_cast<std::uint8_t>(d.donorStatus));
        _gender.push_back(static_cast<std::uint8_t>(d.donorGender));
        auto it = languageIds.constFind(d.donorLanguage);
        if (it == languageIds.cend()) {
            it = languageIds.insert(d.donorLanguage, int(_languages.size()));
            _languages.append(d.donorLanguage);
        }
        _language.push_back(*it);
    }
    _keyStart.push_back(_lowerKeys.size());
    std::vector<std::pair<qint64, qsizetype>> numbers;
    numbers.reserve(size_t(n));
    for (qsizetype i = 0; i < n; ++i) {
        numbers.emplace_back(_donors[i].donorNumber, i);
    }
    std::sort(numbers.begin(), numbers.end());
    std::vector<qsizetype>& byNumber = _orders[size_t(SortBySelections::donorNumberAscending)];
    byNumber.reserve(size_t(n));
    for (const auto& [number, i] : numbers) {
        byNumber.push_back(i);
    }
    for (const SortBySelections selection : {SortBySelections::donorFirstNameAscending,
                                             SortBySelections::donorLastNameAscending,
                                             SortBySelections::donorTradingNameAscending}) {
        _orders[size_t(selection)] = nameOrder(selection);
    }
}

std::vector<qsizetype> DonorListIndex::nameOrder(SortBySelections selection) const {
    // Names repeat a lot in a donor list: upper-case and sort each distinct name once, then
    // place the donors by the rank of their name (a counting sort). Donors without the name
    // (absent or empty) go last; equal names keep no particular order, as the sort allows.
    const qsizetype n = _donors.size();
    QHash<QString, qsizetype> slotOfName;
    std::vector<QString> upper;
    std::vector<qsizetype> slot(size_t(n), -1);
    for (qsizetype i = 0; i < n; ++i) {
        const std::optional<QString>& name = *KVDonorSort::sortName(_donors[i], selection);
        if (!name || name->isEmpty()) {
            continue;
        }
        auto it = slotOfName.constFind(*name);
        if (it == slotOfName.cend()) {
            it = slotOfName.insert(*name, qsizetype(upper.size()));
            upper.push_back(KVDonorSort::upperKey(name));
        }
        slot[size_t(i)] = *it;
    }
    std::vector<qsizetype> bySlot(upper.size());
    std::iota(bySlot.begin(), bySlot.end(), 0);
    std::sort(bySlot.begin(), bySlot.end(), [&](qsizetype a, qsizetype b) {
        return KVDonorSort::compareKeys(upper[size_t(a)], upper[size_t(b)]) < 0;
    });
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

QList<qsizetype> DonorListIndex::select(const KVDonorFilter& filter, SortBySelections selection,
                                        const QString& searchText) const {
    int language = -1;
    if (filter.language) {
        language = int(_languages.indexOf(*filter.language));
        if (language < 0) {
            return {}; // no donor holds that language text
        }
    }
    const int category = filter.category ? int(*filter.category) : -1;
    const int status = filter.status ? int(*filter.status) : -1;
    const int gender = filter.gender ? int(*filter.gender) : -1;
    // An empty text (length 0) matches all; a text of blanks trims to empty and matches all too.
    const QString needle = searchText.toLower().trimmed();

    const std::vector<bool> matched = matches(needle);
    const bool searching = !matched.empty();

    QList<qsizetype> result;
    const std::vector<qsizetype>& order = _orders[static_cast<size_t>(selection)];
    result.reserve(qsizetype(order.size()));
    for (const qsizetype i : order) {
        if ((category >= 0 && _category[i] != category) || (status >= 0 && _status[i] != status) ||
            (gender >= 0 && _gender[i] != gender) || (language >= 0 && _language[i] != language)) {
            continue;
        }
        if (searching && !matched[size_t(i)]) {
            continue;
        }
        result.append(i);
    }
    return result;
}

std::vector<bool> DonorListIndex::matches(const QString& needle) const {
    if (needle.isEmpty()) {
        return {};
    }
    const qsizetype n = _donors.size();
    std::vector<bool> matched(size_t(n), false);
    if (n == 0) {
        return matched;
    }
    if (needle.contains(QChar(u'\0'))) {
        // The separator itself is searched for: look at each key on its own.
        for (qsizetype i = 0; i < n; ++i) {
            const QStringView key(_lowerKeys.constData() + _keyStart[i], _keyStart[i + 1] - _keyStart[i] - 1);
            matched[size_t(i)] = key.contains(needle);
        }
        return matched;
    }
    const QStringView all(_lowerKeys);
    qsizetype donor = 0;
    // One pass over all keys: test the first character, compare the rest in place, and skip to
    // the next key after a hit. Much quicker here than a general substring search per key.
    const char16_t* text = all.utf16();
    const qsizetype length = all.size();
    const char16_t* pattern = reinterpret_cast<const char16_t*>(needle.constData());
    const qsizetype patternLength = needle.size();
    const char16_t first = pattern[0];
    qsizetype at = 0;
    while (at + patternLength <= length) {
        if (text[at] != first ||
            std::char_traits<char16_t>::compare(text + at + 1, pattern + 1, size_t(patternLength - 1)) != 0) {
            ++at;
            continue;
        }
        while (_keyStart[donor + 1] <= at) {
            ++donor;
        }
        matched[size_t(donor)] = true;
        at = _keyStart[donor + 1]; // one hit per donor is enough
    }
    return matched;
}

QList<KVDonorRedacted> DonorListIndex::selectDonors(const KVDonorFilter& filter,
                                                    SortBySelections selection,
                                                    const QString& searchText) const {
    QList<KVDonorRedacted> result;
    const QList<qsizetype> positions = select(filter, selection, searchText);
    result.reserve(positions.size());
    for (const qsizetype i : positions) {
        result.append(_donors[i]);
    }
    return result;
}
