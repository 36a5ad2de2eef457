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
    for (const SortBySelections selection : KVDonorSort::allSelections()) {
        _orders[size_t(selection)] = KVDonorSort::order(selection, _donors);
    }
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
