/*
 * Decodes the donor list reply by one of two routes. scanDonorList streams the JSON through
 * JsonObjectList with a DonorSink that writes each object into a DonorList draft and appends it
 * when the object ends. Anything doubtful, such as a missing required member, a repeated member,
 * an unknown enumeration name or an unknown consent, makes the scan fail rather than guess.
 * decodeDonorListUtf8 then falls back to a full JSON document read strictly as UTF-8 and decoded
 * object by object, where a reply that is not an array of objects throws KVDecodeError.
 */
#include "classes/donor_list_decoder.h"

#include "classes/json_object_list.h"
#include "core/nv_json.h"
#include "core/nv_utf8.h"
#include "decode_error.h"

#include <QJsonArray>
#include <QJsonObject>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The JSON names of an enumeration's members, as UTF-8, for reading without a QString.
template <typename Enum> std::vector<std::pair<std::string, Enum>> namesOf(const std::vector<Enum>& all)
{
    // Built once per sink, so each later lookup compares bytes without building a QString.
    std::vector<std::pair<std::string, Enum>> names;
    for (const Enum value : all)
        names.emplace_back(jsonName(value).toStdString(), value);
    return names;
}

template <typename Enum>
bool enumMember(std::string_view token, const std::vector<std::pair<std::string, Enum>>& names, Enum& out)
{
    std::string_view text;
    std::string buffer;
    if (!JsonObjectList::utf8(token, text, buffer))
        return false;
    // A linear search over a few names; when no name matches, `out` is left unchanged.
    for (const auto& [name, value] : names) {
        if (name == text) {
            out = value;
            return true;
        }
    }
    return false; // names no member: the document road raises
}

class DonorSink : public JsonObjectList::Sink {
public:
    // Example: a 3,000,000-byte body reserves 10,001 rows and 1,000,000 arena bytes.
    explicit DonorSink(qsizetype bytes)
        : _categories(namesOf(allDonorCategories())), _statuses(namesOf(allDonorStatuses())),
          _genders(namesOf(allDonorGenders()))
    {
        // About 300 bytes of reply per donor, a third of it texts kept.
        list.reserve(bytes / 300 + 1, bytes / 3);
    }

    DonorList list;

    int memberOf(std::string_view key) const override { return JsonObjectList::indexOf(key, names); }
    bool begin() override
    {
        // Each object starts with no members seen and a fresh draft, so nothing from the previous
        // donor carries over.
        _seen = 0;
        _d = DonorList::Draft();
        return true;
    }
    bool member(int id, std::string_view token) override
    {
        // `_seen` has one bit per Member; all 17 fit in an unsigned.
        if (_seen & (1u << id))
            return false; // a repeated member: the document road decides which one counts
        _seen |= 1u << id;
        switch (Member(id)) {
        case donorId:
            return JsonObjectList::integer(token, _d.donorId);
        case clientId:
            return JsonObjectList::integer(token, _d.clientId);
        case donorNumber:
            return JsonObjectList::integer(token, _d.donorNumber);
        case donorIdHash:
            return requiredText(token, DonorList::idHash);
        case donorEmailAddress:
            return requiredText(token, DonorList::emailAddress);
        case donorTitle:
            return optionalText(token, DonorList::title);
        case donorInitials:
            return optionalText(token, DonorList::initials);
        case donorFirstName:
            return optionalText(token, DonorList::firstName);
        case donorLastName:
            return optionalText(token, DonorList::lastName);
        case donorTradingName:
            return optionalText(token, DonorList::tradingName);
        case donorLanguage:
            // The language and the consent use the two buffers after the text buffers, so their
            // views never share storage with a text of the same object.
            return JsonObjectList::utf8(token, _d.language, _buffers[DonorList::textCount]);
        case donorCategory:
            return enumMember(token, _categories, _d.category);
        case donorStatus:
            return enumMember(token, _statuses, _d.status);
        case donorGender:
            return enumMember(token, _genders, _d.gender);
        case donorBirthDate:
            // A null birth date leaves the draft without one. Otherwise the value is emplaced
            // first and then parsed, and a parse failure fails the scan.
            if (JsonObjectList::isNull(token))
                return true;
            _d.birthDate.emplace();
            return _dates.read(token, *_d.birthDate);
        case needsAttention:
            // A null value keeps the false set by begin.
            return JsonObjectList::isNull(token) || JsonObjectList::boolean(token, _d.needsAttention);
        case marketingConsent: {
            // A null consent keeps the draft's default, notAsked.
            if (JsonObjectList::isNull(token))
                return true;
            std::string_view text;
            if (!JsonObjectList::utf8(token, text, _buffers[DonorList::textCount + 1]))
                return false;
            const std::optional<MarketingConsent> consent = DonorList::consentFromName(text);
            if (!consent)
                return false; // the document road refuses it
            _d.marketingConsent = *consent;
            return true;
        }
        }
        // Only reached for an id outside the Member range.
        return false;
    }
    bool end() override
    {
        // Title, names, trading name, birth date, needsAttention and consent may be left out;
        // every other member must appear.
        constexpr unsigned required = 1u << donorId | 1u << donorIdHash | 1u << clientId | 1u << donorNumber |
                                      1u << donorCategory | 1u << donorStatus | 1u << donorLanguage |
                                      1u << donorGender | 1u << donorEmailAddress;
        if ((_seen & required) != required)
            return false; // the document road raises
        // The draft's texts may point into `_buffers`, which the next object reuses, so the row is
        // appended, copying its texts into the list's arena, before begin runs again.
        list.append(_d);
        return true;
    }

private:
    enum Member {
        donorId,
        donorIdHash,
        clientId,
        donorNumber,
        donorCategory,
        donorStatus,
        donorTitle,
        donorInitials,
        donorFirstName,
        donorLastName,
        donorTradingName,
        donorLanguage,
        donorGender,
        donorEmailAddress,
        donorBirthDate,
        needsAttention,
        marketingConsent
    };
    // Must stay in Member order: memberOf returns a position in this array, and member() casts it
    // back to Member.
    static constexpr std::string_view names[] = {
        "donorId",     "donorIdHash",       "clientId",       "donorNumber",    "donorCategory",    "donorStatus",
        "donorTitle",  "donorInitials",     "donorFirstName", "donorLastName",  "donorTradingName", "donorLanguage",
        "donorGender", "donorEmailAddress", "donorBirthDate", "needsAttention", "marketingConsent"};

    bool requiredText(std::string_view token, DonorList::Text text)
    {
        std::string_view out;
        if (!JsonObjectList::utf8(token, out, _buffers[text]))
            return false;
        _d.texts[text] = out;
        return true;
    }
    bool optionalText(std::string_view token, DonorList::Text text)
    {
        return JsonObjectList::isNull(token) || requiredText(token, text);
    }

    const std::vector<std::pair<std::string, DonorCategory>> _categories;
    const std::vector<std::pair<std::string, DonorStatus>> _statuses;
    const std::vector<std::pair<std::string, DonorGender>> _genders;
    unsigned _seen = 0;
    DonorList::Draft _d;
    // Escaped texts of the element being read: one per text, the language and the consent.
    std::string _buffers[DonorList::textCount + 2];
    JsonObjectList::DateTimes _dates;
};

} // namespace

std::optional<DonorList> scanDonorList(const QByteArray& body)
{
    // The body size only guides the reservations.
    DonorSink sink(body.size());
    if (!JsonObjectList::read(body, sink))
        return std::nullopt;
    return std::move(sink.list);
}

DonorList decodeDonorListWithDocument(const QString& reply)
{
    // This route builds the whole document at once and throws for a reply that is not an array of
    // objects.
    const QJsonValue value = NVJson::decode(reply);
    if (!value.isArray())
        throw KVDecodeError("the donor list reply is not a JSON array");
    const QJsonArray array = value.toArray();
    DonorList donors;
    // Same guess of 64 text bytes per donor as fromRecords.
    donors.reserve(array.size(), array.size() * 64);
    for (const QJsonValue element : array) {
        if (!element.isObject())
            throw KVDecodeError("a donor list element is not a JSON object");
        const QJsonObject object = element.toObject();
        donors.append(KVDonorRedacted::fromJson(object));
    }
    return donors;
}

DonorList decodeDonorListUtf8(const QByteArray& body)
{
    // When the quick scan refuses the body, it is parsed a second time as a whole document. The
    // body is decoded strictly as UTF-8 first, and any error from that route reaches the caller.
    if (std::optional<DonorList> quick = scanDonorList(body))
        return std::move(*quick);
    return decodeDonorListWithDocument(NVUtf8::decodeStrict(body));
}
