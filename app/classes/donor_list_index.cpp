#include "classes/donor_list_index.h"

#include "classes/donor_helper.h"

#include <QHash>
#include <algorithm>
#include <bit>
#include <future>
#include <string_view>
#include <utility>

namespace {

constexpr std::size_t keptTexts = 12;
// Below this share of the list a result is put in order by rank, not by walking the order.
constexpr qsizetype narrowShare = 16;
// From this many donors a search runs on two threads.
constexpr qsizetype parallelFrom = 200000;

// The bit of a character in a key's signature. Letters, digits and a few common signs have
// bits of their own (a one-character search on them needs no look at the key); any other
// character shares one of the remaining bits.
int charBit(char16_t c)
{
    if (c >= u'a' && c <= u'z')
        return c - u'a';
    if (c >= u'0' && c <= u'9')
        return 26 + (c - u'0');
    switch (c) {
    case u'@':
        return 36;
    case u'.':
        return 37;
    case u' ':
        return 38;
    case u'-':
        return 39;
    case u'_':
        return 40;
    default:
        return 41 + int(c % 23);
    }
}

bool charBitIsExact(char16_t c)
{
    return charBit(c) < 41;
}

int pairBit(char16_t a, char16_t b)
{
    return int(((std::uint32_t(a) * 0x9E3779B1u) ^ (std::uint32_t(b) * 0x85EBCA77u)) >> 26);
}

// The bucket of a pair of characters among 65,536: exact for two Latin-1 characters.
std::size_t pairBucket(char16_t a, char16_t b)
{
    return (std::size_t(a & 0xFF) << 8) | std::size_t(b & 0xFF);
}

bool isLatin1Pair(char16_t a, char16_t b)
{
    return a < 0x100 && b < 0x100;
}

// From this many donors the sort orders are built on a second thread.
constexpr qsizetype besideFrom = 50000;

void signature(QStringView text, std::uint64_t& chars, std::uint64_t& pairs)
{
    chars = 0;
    pairs = 0;
    const char16_t* s = text.utf16();
    for (qsizetype i = 0; i < text.size(); ++i) {
        chars |= std::uint64_t(1) << charBit(s[i]);
        if (i > 0)
            pairs |= std::uint64_t(1) << pairBit(s[i - 1], s[i]);
    }
}

bool bit(const std::vector<std::uint64_t>& bits, qsizetype i)
{
    return (bits[std::size_t(i) >> 6] >> (i & 63)) & 1;
}

void setBit(std::vector<std::uint64_t>& bits, qsizetype i)
{
    bits[std::size_t(i) >> 6] |= std::uint64_t(1) << (i & 63);
}

qsizetype count(const std::vector<std::uint64_t>& bits)
{
    qsizetype total = 0;
    for (const std::uint64_t word : bits)
        total += std::popcount(word);
    return total;
}

// Folds the key just appended at `from`: in place when it is plain ASCII (lower case is all
// there is to it), else with DonorHelper::searchFolded (which may change its length).
void foldFrom(QString& keys, qsizetype from)
{
    QChar* s = keys.data() + from;
    const qsizetype length = keys.size() - from;
    bool ascii = true;
    for (qsizetype i = 0; i < length && ascii; ++i)
        ascii = s[i].unicode() < 0x80;
    if (ascii) {
        for (qsizetype i = 0; i < length; ++i) {
            const char16_t c = s[i].unicode();
            if (c >= u'A' && c <= u'Z')
                s[i] = QChar(c + 32);
        }
        return;
    }
    const QString folded = DonorHelper::searchFolded(QStringView(keys).mid(from));
    keys.truncate(from);
    keys += folded;
}

// Whether every word of `narrow` lies inside a word of `wide`: then whatever matches all of
// `wide` matches all of `narrow` too.
bool covers(const QStringList& narrow, const QStringList& wide)
{
    for (const QString& word : narrow) {
        bool inside = false;
        for (const QString& other : wide)
            inside = inside || other.contains(word);
        if (!inside)
            return false;
    }
    return true;
}

qsizetype totalLength(const QStringList& words)
{
    qsizetype total = 0;
    for (const QString& word : words)
        total += word.size();
    return total;
}

} // namespace

DonorListIndex::DonorListIndex(const QList<KVDonorRedacted>& donors) : DonorListIndex(DonorList::fromRecords(donors)) {}

DonorListIndex::DonorListIndex(DonorList donors) : _donors(std::move(donors))
{
    // The orders need only the records: a long list has them sorted on a second thread while
    // this one writes the search keys and the pair lists.
    std::future<void> orders;
    if (_donors.size() >= besideFrom)
        orders = std::async(std::launch::async, [this] { sortOrders(); });
    else
        sortOrders();
    writeKeys();
    listPairs();
    if (orders.valid())
        orders.get();
}

void DonorListIndex::sortOrders()
{
    for (const SortBySelections selection : KVDonorSort::allSelections()) {
        const std::vector<qsizetype> order = KVDonorSort::order(selection, _donors);
        _orders[std::size_t(selection)] = QList<qsizetype>(order.begin(), order.end());
        // Each donor's place in the order, here on the worker: worked out on the first narrow
        // search instead, it made that keystroke the slowest of all at a million donors.
        std::vector<std::int32_t>& ranks = _ranks[std::size_t(selection)];
        ranks.resize(order.size());
        for (std::size_t r = 0; r < order.size(); ++r)
            ranks[std::size_t(order[r])] = std::int32_t(r);
    }
}

void DonorListIndex::writeKeys()
{
    const qsizetype n = _donors.size();
    _keyStart.reserve(std::size_t(n) + 1);
    _charSignature.resize(std::size_t(n));
    _pairSignature.resize(std::size_t(n));
    _lowerKeys.reserve(n * 40);
    for (qsizetype i = 0; i < n; ++i) {
        // The search key of DonorHelper::searchKey, written straight into the one text.
        const qsizetype start = _lowerKeys.size();
        _keyStart.push_back(start);
        _lowerKeys += QString::number(_donors.donorNumber(i));
        for (const DonorList::Text part :
             {DonorList::firstName, DonorList::lastName, DonorList::tradingName, DonorList::emailAddress}) {
            const std::string_view text = _donors.utf8(i, part);
            if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
                _lowerKeys += QLatin1StringView(text.data(), qsizetype(text.size()));
            else
                _lowerKeys += QString::fromUtf8(text.data(), qsizetype(text.size()));
        }
        foldFrom(_lowerKeys, start);
        signature(QStringView(_lowerKeys).mid(start), _charSignature[std::size_t(i)], _pairSignature[std::size_t(i)]);
        _lowerKeys += QChar(u'\0');
    }
    _keyStart.push_back(_lowerKeys.size());
    _lowerKeys.squeeze();
}

void DonorListIndex::listPairs()
{
    constexpr std::size_t buckets = 65536;
    const char16_t* keys = reinterpret_cast<const char16_t*>(_lowerKeys.constData());
    const qsizetype n = _donors.size();
    const std::size_t bitWords = (std::size_t(n) + 63) / 64;
    // Each donor once per bucket however often its key holds the pair: the last donor seen per
    // bucket tells.
    std::vector<std::int32_t> last(buckets, -1);
    auto forEachPair = [&](auto&& visit) {
        std::fill(last.begin(), last.end(), -1);
        for (qsizetype i = 0; i < n; ++i) {
            const qsizetype end = _keyStart[std::size_t(i) + 1] - 1;
            for (qsizetype c = _keyStart[std::size_t(i)] + 1; c < end; ++c) {
                const std::size_t bucket = pairBucket(keys[c - 1], keys[c]);
                if (!isLatin1Pair(keys[c - 1], keys[c]))
                    _pairShared[bucket] = true;
                if (last[bucket] != std::int32_t(i)) {
                    last[bucket] = std::int32_t(i);
                    visit(bucket, i);
                }
            }
        }
    };
    _pairCount.assign(buckets, 0);
    _pairShared.assign(buckets, false);
    forEachPair([&](std::size_t bucket, qsizetype) { ++_pairCount[bucket]; });
    // A row of bits where it is smaller than the list (four bytes a donor).
    _pairRow.assign(buckets, -1);
    _pairStart.assign(buckets + 1, 0);
    std::int32_t rows = 0;
    for (std::size_t b = 0; b < buckets; ++b) {
        const bool dense = std::size_t(_pairCount[b]) * 32 > std::size_t(n);
        if (dense)
            _pairRow[b] = rows++;
        _pairStart[b + 1] = _pairStart[b] + (dense ? 0 : _pairCount[b]);
    }
    _pairRows.assign(std::size_t(rows) * bitWords, 0);
    _pairDonors.resize(_pairStart[buckets]);
    std::vector<std::size_t> next(_pairStart.begin(), _pairStart.end() - 1);
    forEachPair([&](std::size_t bucket, qsizetype i) {
        if (_pairRow[bucket] >= 0)
            _pairRows[std::size_t(_pairRow[bucket]) * bitWords + (std::size_t(i) >> 6)] |= std::uint64_t(1) << (i & 63);
        else
            _pairDonors[next[bucket]++] = std::int32_t(i);
    });
}

DonorListIndex::Bits DonorListIndex::pairBits(std::size_t bucket) const
{
    const std::size_t bitWords = (std::size_t(_donors.size()) + 63) / 64;
    if (_pairRow[bucket] >= 0) {
        const auto row = _pairRows.begin() + std::ptrdiff_t(std::size_t(_pairRow[bucket]) * bitWords);
        return Bits(row, row + std::ptrdiff_t(bitWords));
    }
    Bits bits(bitWords, 0);
    for (std::size_t p = _pairStart[bucket]; p < _pairStart[bucket + 1]; ++p)
        setBit(bits, _pairDonors[p]);
    return bits;
}

bool DonorListIndex::keyContains(qsizetype donor, const QString& needle) const
{
    // The plain search of the standard library: the keys are short, and the toolkit's search
    // costs more in setting up than in searching at a million keys per keystroke.
    const qsizetype start = _keyStart[std::size_t(donor)];
    const std::u16string_view key(reinterpret_cast<const char16_t*>(_lowerKeys.constData()) + start,
                                  std::size_t(_keyStart[std::size_t(donor) + 1] - start - 1));
    return key.find(std::u16string_view(reinterpret_cast<const char16_t*>(needle.constData()),
                                        std::size_t(needle.size()))) != std::u16string_view::npos;
}

const DonorListIndex::Bits& DonorListIndex::matches(const QStringList& words) const
{
    for (auto it = _kept.begin(); it != _kept.end(); ++it) {
        if (it->words == words) {
            std::rotate(it, it + 1, _kept.end()); // most recent last
            return _kept.back().bits;
        }
    }
    // A text whose words hold an earlier text's words can only match where that one matched.
    const KeptMatch* narrower = nullptr;
    for (const KeptMatch& kept : _kept) {
        if (covers(kept.words, words) && (!narrower || totalLength(kept.words) > totalLength(narrower->words)))
            narrower = &kept;
    }
    const qsizetype n = _donors.size();
    const std::size_t bitWords = (std::size_t(n) + 63) / 64;
    // The candidates: the narrower text's matches, or the donors of the words' rarest pair of
    // characters, whichever are fewer; everyone when neither is known.
    const Bits* candidates = narrower ? &narrower->bits : nullptr;
    std::size_t candidateCount = narrower ? std::size_t(count(narrower->bits)) : std::size_t(n);
    const QString* pairWord = nullptr;
    std::size_t pairFrom = 0;
    for (const QString& word : words) {
        const auto* w = reinterpret_cast<const char16_t*>(word.constData());
        for (qsizetype c = 1; c < word.size(); ++c) {
            const std::size_t bucket = pairBucket(w[c - 1], w[c]);
            if (_pairCount[bucket] <= candidateCount) {
                candidateCount = _pairCount[bucket];
                pairWord = &word;
                pairFrom = bucket;
            }
        }
    }
    Bits fromPair;
    if (pairWord) {
        fromPair = pairBits(pairFrom);
        if (narrower) {
            for (std::size_t w = 0; w < bitWords; ++w)
                fromPair[w] &= narrower->bits[w];
        }
        candidates = &fromPair;
    }
    // A two-letter word is held by exactly the donors of its bucket when the bucket is its own.
    const QString* decided = nullptr;
    if (pairWord && pairWord->size() == 2) {
        const char16_t a = (*pairWord)[0].unicode();
        const char16_t b = (*pairWord)[1].unicode();
        if (isLatin1Pair(a, b) && !_pairShared[pairFrom])
            decided = pairWord;
    }
    std::uint64_t chars = 0;
    std::uint64_t pairs = 0;
    QStringList looks; // the words only the key itself can tell
    for (const QString& word : words) {
        std::uint64_t wordChars = 0;
        std::uint64_t wordPairs = 0;
        signature(word, wordChars, wordPairs);
        chars |= wordChars;
        pairs |= wordPairs;
        if (&word != decided && !(word.size() == 1 && charBitIsExact(word[0].unicode())))
            looks.append(word);
    }
    auto keep = [this, &words](Bits&& found) -> const Bits& {
        if (_kept.size() >= keptTexts)
            _kept.erase(_kept.begin()); // after the last use of `narrower`, which may be this one
        _kept.push_back(KeptMatch{words, std::move(found)});
        return _kept.back().bits;
    };
    if (decided && words.size() == 1)
        return keep(std::move(fromPair));
    Bits bits(bitWords, 0);
    auto test = [&](qsizetype i) {
        if ((_charSignature[std::size_t(i)] & chars) != chars || (_pairSignature[std::size_t(i)] & pairs) != pairs)
            return;
        for (const QString& word : std::as_const(looks)) {
            if (!keyContains(i, word))
                return;
        }
        setBit(bits, i);
    };
    // The candidates among words [from, to) of the bits. Each word of the result is written by
    // one caller only.
    auto scan = [&](std::size_t from, std::size_t to) {
        for (std::size_t w = from; w < to; ++w) {
            std::uint64_t word = candidates ? (*candidates)[w] : ~std::uint64_t(0);
            if (!candidates && w == bits.size() - 1 && n % 64)
                word &= (std::uint64_t(1) << (n % 64)) - 1;
            for (; word; word &= word - 1)
                test(qsizetype(w * 64 + std::size_t(std::countr_zero(word))));
        }
    };
    if (n >= parallelFrom) {
        // A long list is searched in two halves at once.
        const std::size_t middle = bits.size() / 2;
        auto second = std::async(std::launch::async, scan, middle, bits.size());
        scan(0, middle);
        second.get();
    } else {
        scan(0, bits.size());
    }
    return keep(std::move(bits));
}

const DonorListIndex::Bits* DonorListIndex::passing(int category, int status, int gender, int language) const
{
    if (category < 0 && status < 0 && gender < 0 && language < 0)
        return nullptr;
    const std::array<int, 4> criteria{category, status, gender, language};
    if (criteria != _passCriteria) {
        const qsizetype n = _donors.size();
        _pass.assign((std::size_t(n) + 63) / 64, 0);
        for (qsizetype i = 0; i < n; ++i) {
            if ((category < 0 || int(_donors.category(i)) == category) &&
                (status < 0 || int(_donors.status(i)) == status) && (gender < 0 || int(_donors.gender(i)) == gender) &&
                (language < 0 || _donors.language(i) == language))
                setBit(_pass, i);
        }
        _passCriteria = criteria;
    }
    return &_pass;
}

QList<qsizetype> DonorListIndex::select(const KVDonorFilter& filter, SortBySelections selection,
                                        const QString& searchText) const
{
    if (filter.needsAttention || filter.consent) {
        // Rarely chosen: the other criteria's selection, thinned.
        KVDonorFilter others = filter;
        others.needsAttention = false;
        others.consent.reset();
        QList<qsizetype> kept = select(others, selection, searchText);
        kept.removeIf([this, &filter](qsizetype i) { return !filter.passes(_donors[i]); });
        return kept;
    }
    int language = -1;
    if (filter.language) {
        language = int(_donors.languages().indexOf(*filter.language));
        if (language < 0) {
            return {}; // no donor holds that language text
        }
    }
    const int category = filter.category ? int(*filter.category) : -1;
    const int status = filter.status ? int(*filter.status) : -1;
    const int gender = filter.gender ? int(*filter.gender) : -1;
    // An empty text (length 0) matches all; a text of blanks has no words and matches all too.
    const QStringList words = DonorHelper::searchWords(searchText);

    const QList<qsizetype>& order = _orders[static_cast<std::size_t>(selection)];
    const Bits* pass = passing(category, status, gender, language);
    const Bits* matched = words.isEmpty() ? nullptr : &matches(words);
    if (!pass && !matched) {
        return order; // shared, not copied
    }
    Bits both;
    const Bits* keep = pass ? pass : matched;
    if (pass && matched) {
        both.resize(pass->size());
        for (std::size_t w = 0; w < both.size(); ++w)
            both[w] = (*pass)[w] & (*matched)[w];
        keep = &both;
    }
    const qsizetype total = count(*keep);
    QList<qsizetype> result;
    if (total == 0) {
        return result;
    }
    result.resize(total);
    qsizetype* out = result.data();
    if (total < _donors.size() / narrowShare) {
        // The matches' places in the order, sorted as plain numbers, then read back through the
        // order: two looks into memory per match instead of two per comparison.
        const std::vector<std::int32_t>& ranks = _ranks[std::size_t(selection)];
        std::vector<std::int32_t> places;
        places.reserve(std::size_t(total));
        for (std::size_t w = 0; w < keep->size(); ++w) {
            for (std::uint64_t word = (*keep)[w]; word; word &= word - 1)
                places.push_back(ranks[w * 64 + std::size_t(std::countr_zero(word))]);
        }
        std::sort(places.begin(), places.end());
        for (const std::int32_t place : places)
            *out++ = order[place];
        return result;
    }
    for (const qsizetype i : order) {
        if (bit(*keep, i))
            *out++ = i;
    }
    return result;
}

QList<KVDonorRedacted> DonorListIndex::selectDonors(const KVDonorFilter& filter, SortBySelections selection,
                                                    const QString& searchText) const
{
    QList<KVDonorRedacted> result;
    const QList<qsizetype> positions = select(filter, selection, searchText);
    result.reserve(positions.size());
    for (const qsizetype i : positions) {
        result.append(_donors[i]);
    }
    return result;
}
