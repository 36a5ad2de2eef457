#include "classes/json_object_list.h"

#include "nv_helper.h"

#include <charconv>
#include <cmath>
#include <exception>
#include <optional>
#include <simdjson.h>

namespace ondemand = simdjson::ondemand;

namespace {

constexpr int deepest = 64;

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Nothing but JSON white space from `at` on.
bool onlySpaceFrom(std::string_view token, std::size_t at)
{
    for (; at < token.size(); ++at) {
        if (!isSpace(token[at]))
            return false;
    }
    return true;
}

void appendUtf8(std::string& out, char16_t unit)
{
    if (unit < 0x80) {
        out += char(unit);
    } else if (unit < 0x800) {
        out += char(0xc0 | (unit >> 6));
        out += char(0x80 | (unit & 0x3f));
    } else {
        out += char(0xe0 | (unit >> 12));
        out += char(0x80 | ((unit >> 6) & 0x3f));
        out += char(0x80 | (unit & 0x3f));
    }
}

// The end of the JSON string starting at token[0] (one past its closing quote), decoding its
// escapes into `decoded` when it has any. 0 on anything the document reader might treat
// differently.
std::size_t scanString(std::string_view token, std::string& decoded, bool& escaped)
{
    escaped = false;
    if (token.empty() || token[0] != '"')
        return 0;
    std::size_t at = 1;
    while (at < token.size() && token[at] != '"' && token[at] != '\\' && static_cast<unsigned char>(token[at]) >= 0x20)
        ++at;
    if (at < token.size() && token[at] == '"')
        return at + 1;
    escaped = true;
    decoded.assign(token.data() + 1, at - 1);
    while (at < token.size()) {
        const char c = token[at++];
        if (c == '"')
            return at;
        if (static_cast<unsigned char>(c) < 0x20)
            return 0; // a raw control character: the document reader decides
        if (c != '\\') {
            decoded += c;
            continue;
        }
        if (at == token.size())
            return 0;
        switch (token[at++]) {
        case '"':
            decoded += '"';
            break;
        case '\\':
            decoded += '\\';
            break;
        case '/':
            decoded += '/';
            break;
        case 'b':
            decoded += '\b';
            break;
        case 'f':
            decoded += '\f';
            break;
        case 'n':
            decoded += '\n';
            break;
        case 'r':
            decoded += '\r';
            break;
        case 't':
            decoded += '\t';
            break;
        case 'u': {
            if (token.size() - at < 4)
                return 0;
            char16_t unit = 0;
            for (int i = 0; i < 4; ++i) {
                const char h = token[at++];
                const int digit = h >= '0' && h <= '9'   ? h - '0'
                                  : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                  : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                         : -1;
                if (digit < 0)
                    return 0;
                unit = char16_t(unit * 16 + digit);
            }
            if (unit >= 0xd800 && unit <= 0xdfff)
                return 0; // surrogate escapes: left to the document reader
            appendUtf8(decoded, unit);
            break;
        }
        default:
            return 0;
        }
    }
    return 0;
}

// The key of a member as written, when it holds no escape (else the document reader decides).
bool plainKey(ondemand::field& member, std::string_view& key)
{
    const char* start = member.key().raw();
    const char* at = start;
    while (*at != '"' && *at != '\\' && static_cast<unsigned char>(*at) >= 0x20)
        ++at;
    if (*at != '"')
        return false;
    key = std::string_view(start, std::size_t(at - start));
    return true;
}

// Checks a value that no member reads, as the document reader would, without keeping it.
bool check(ondemand::value value, int depth)
{
    if (depth > deepest)
        return false;
    ondemand::json_type type;
    if (value.type().get(type))
        return false;
    switch (type) {
    case ondemand::json_type::array: {
        ondemand::array array;
        if (value.get_array().get(array))
            return false;
        for (auto element : array) {
            ondemand::value inner;
            if (std::move(element).get(inner) || !check(inner, depth + 1))
                return false;
        }
        return true;
    }
    case ondemand::json_type::object: {
        ondemand::object object;
        if (value.get_object().get(object))
            return false;
        for (auto field : object) {
            ondemand::field member;
            if (std::move(field).get(member))
                return false;
            std::string_view key;
            if (!plainKey(member, key) || !check(member.value(), depth + 1))
                return false;
        }
        return true;
    }
    default:
        break;
    }
    const std::string_view token = value.raw_json_token();
    QString text;
    double number = 0;
    bool flag = false;
    switch (type) {
    case ondemand::json_type::string:
        return JsonObjectList::text(token, text);
    case ondemand::json_type::number:
        return JsonObjectList::number(token, number);
    case ondemand::json_type::boolean:
        return JsonObjectList::boolean(token, flag);
    case ondemand::json_type::null:
        return JsonObjectList::isNull(token);
    default:
        return false;
    }
}

// The bytes allocated past the end of `json`. Not capacity() - size(): capacity() counts from the
// start of the allocation, and a byte array whose front was removed starts later in it.
qsizetype roomAfter(const QByteArray& json)
{
    // data_ptr() only reads here: nothing is detached or changed.
    return const_cast<QByteArray&>(json).data_ptr().freeSpaceAtEnd();
}

} // namespace

qsizetype JsonObjectList::padding()
{
    return qsizetype(simdjson::SIMDJSON_PADDING);
}

void JsonObjectList::pad(QByteArray& json)
{
    json.reserve(json.size() + padding());
}

bool JsonObjectList::read(const QByteArray& json, Sink& sink)
{
    // A byte order mark is no JSON white space to the document reader.
    if (json.startsWith("\xEF\xBB\xBF"))
        return false;
    QByteArray padded;
    const QByteArray* input = &json;
    if (roomAfter(json) < padding()) {
        padded.reserve(json.size() + padding());
        padded.append(json);
        input = &padded;
    }
    // A thread keeps its reader for texts up to a few tens of megabytes: the reader's index of a
    // text is four bytes per byte of it, and filling fresh pages was a tenth of reading a long
    // receipt list. A longer text gets a reader of its own, given back afterwards.
    constexpr std::size_t keptCapacity = std::size_t(64) << 20;
    thread_local ondemand::parser kept(keptCapacity);
    std::optional<ondemand::parser> own;
    if (std::size_t(input->size()) > keptCapacity)
        own.emplace();
    ondemand::parser& parser = own ? *own : kept;
    ondemand::document document;
    if (parser.iterate(input->constData(), std::size_t(input->size()), std::size_t(input->size() + roomAfter(*input)))
            .get(document))
        return false;
    ondemand::array array;
    if (document.get_array().get(array))
        return false;
    for (auto element : array) {
        ondemand::object object;
        if (std::move(element).get_object().get(object) || !sink.begin())
            return false;
        for (auto field : object) {
            ondemand::field member;
            std::string_view key;
            if (std::move(field).get(member) || !plainKey(member, key))
                return false;
            const int id = sink.memberOf(key);
            if (id < 0) {
                if (!check(member.value(), 1))
                    return false;
                continue;
            }
            ondemand::json_type type;
            if (member.value().type().get(type) || type == ondemand::json_type::array ||
                type == ondemand::json_type::object || !sink.member(id, member.value().raw_json_token()))
                return false;
        }
        if (!sink.end())
            return false;
    }
    // Past the root array only the end of the text may follow.
    return document.current_location().error() == simdjson::OUT_OF_BOUNDS;
}

bool JsonObjectList::isNull(std::string_view token)
{
    return token.substr(0, 4) == "null" && onlySpaceFrom(token, 4);
}

bool JsonObjectList::boolean(std::string_view token, bool& out)
{
    if (token.substr(0, 4) == "true" && onlySpaceFrom(token, 4)) {
        out = true;
        return true;
    }
    if (token.substr(0, 5) == "false" && onlySpaceFrom(token, 5)) {
        out = false;
        return true;
    }
    return false;
}

bool JsonObjectList::text(std::string_view token, QString& out)
{
    std::string decoded;
    bool escaped = false;
    const std::size_t end = scanString(token, decoded, escaped);
    if (end == 0 || !onlySpaceFrom(token, end))
        return false;
    out = escaped ? QString::fromUtf8(decoded.data(), qsizetype(decoded.size()))
                  : QString::fromUtf8(token.data() + 1, qsizetype(end - 2));
    return true;
}

bool JsonObjectList::utf8(std::string_view token, std::string_view& out, std::string& buffer)
{
    bool escaped = false;
    const std::size_t end = scanString(token, buffer, escaped);
    if (end == 0 || !onlySpaceFrom(token, end))
        return false;
    out = escaped ? std::string_view(buffer) : token.substr(1, end - 2);
    return true;
}

bool JsonObjectList::integer(std::string_view token, qint64& out)
{
    std::size_t at = 0;
    const bool negative = !token.empty() && token[0] == '-';
    if (negative)
        ++at;
    const std::size_t digits = at;
    qint64 value = 0;
    while (at < token.size() && token[at] >= '0' && token[at] <= '9') {
        if (at - digits < 15)
            value = value * 10 + (token[at] - '0');
        ++at;
    }
    const std::size_t count = at - digits;
    if (count == 0 || count > 15 || (count > 1 && token[digits] == '0') || !onlySpaceFrom(token, at))
        return false;
    out = negative ? -value : value;
    return true;
}

bool JsonObjectList::number(std::string_view token, double& out)
{
    std::size_t at = 0;
    if (!token.empty() && token[0] == '-')
        ++at;
    const std::size_t intStart = at;
    while (at < token.size() && token[at] >= '0' && token[at] <= '9')
        ++at;
    if (at == intStart || (at - intStart > 1 && token[intStart] == '0'))
        return false;
    if (at < token.size() && token[at] == '.') {
        const std::size_t fraction = ++at;
        while (at < token.size() && token[at] >= '0' && token[at] <= '9')
            ++at;
        if (at == fraction)
            return false;
    }
    // Exponents are rare here: the document reader handles them.
    if (!onlySpaceFrom(token, at))
        return false;
    const auto result = std::from_chars(token.data(), token.data() + at, out);
    return result.ec == std::errc() && result.ptr == token.data() + at && std::isfinite(out);
}

bool JsonObjectList::DateTimes::read(std::string_view token, QDateTime& out)
{
    // The backend's own form with values in range, read from the bytes as they are and each
    // distinct value built only once (building a local date-time consults the time zone).
    if (token.size() >= 21 && token[0] == '"' && token[20] == '"' && onlySpaceFrom(token, 21)) {
        const char* s = token.data() + 1;
        auto digits = [&](std::initializer_list<int> at) {
            for (const int i : at) {
                if (s[i] < '0' || s[i] > '9')
                    return false;
            }
            return true;
        };
        auto d = [&](int i) { return s[i] - '0'; };
        if (s[4] == '-' && s[7] == '-' && s[10] == ' ' && s[13] == ':' && s[16] == ':' &&
            digits({0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})) {
            const int year = d(0) * 1000 + d(1) * 100 + d(2) * 10 + d(3);
            const int month = d(5) * 10 + d(6);
            const int day = d(8) * 10 + d(9);
            const int hour = d(11) * 10 + d(12);
            const int minute = d(14) * 10 + d(15);
            const int second = d(17) * 10 + d(18);
            // Year 0 and days past the month's end are the general reader's (it refuses or carries).
            if (year >= 1 && QDate::isValid(year, month, day) && hour < 24 && minute < 60 && second < 60) {
                const qint64 key = ((((qint64(year) * 13 + month) * 32 + day) * 24 + hour) * 60 + minute) * 60 + second;
                auto it = _seen.constFind(key);
                if (it == _seen.cend())
                    it = _seen.insert(key,
                                      QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime));
                out = *it;
                return true;
            }
        }
    }
    QString text;
    if (!JsonObjectList::text(token, text))
        return false;
    try {
        out = NVHelper::dateTimeFromMySQLDateTime(text);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
