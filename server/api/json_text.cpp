#include "json_text.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace dms::api {

namespace {

// A cursor over a byte range. Each step checks the end pointer first, and a failed take leaves the
// position where it was, so the caller can try another character.
class Scanner {
public:
    explicit Scanner(QByteArrayView text) : _p(text.data()), _end(text.data() + text.size()) {}

    void space()
    {
        while (_p < _end && (*_p == ' ' || *_p == '\t' || *_p == '\n' || *_p == '\r')) {
            ++_p;
        }
    }
    bool take(char c)
    {
        if (_p < _end && *_p == c) {
            ++_p;
            return true;
        }
        return false;
    }
    bool string()
    {
        if (!take('"')) {
            return false;
        }
        while (_p < _end && *_p != '"') {
            // A backslash skips the character it escapes as well, so an escaped quote inside the
            // string does not end it; for example "a\"b" scans as one string.
            _p += *_p == '\\' ? 2 : 1;
        }
        return take('"');
    }
    // Any value, nested ones included; its well-formedness is the document reader's to judge.
    bool value()
    {
        if (_p < _end && *_p == '"') {
            return string();
        }
        if (_p < _end && (*_p == '{' || *_p == '[')) {
            // Strings inside are skipped whole, so a bracket within quotes, as in {"a":"}"},
            // leaves the depth alone. Braces and brackets count alike, +1 for each opener and -1
            // for each closer. Scanning stops just after the closer that brings the depth back to
            // 0.
            int depth = 0;
            while (_p < _end) {
                if (*_p == '"') {
                    if (!string()) {
                        return false;
                    }
                    continue;
                }
                depth += (*_p == '{' || *_p == '[') ? 1 : (*_p == '}' || *_p == ']') ? -1 : 0;
                ++_p;
                if (depth == 0) {
                    return true;
                }
            }
            return false;
        }
        // Numbers, true, false and null are all taken as the run of bytes up to a separator or
        // whitespace, with no check of their spelling; an empty run fails.
        const char* start = _p;
        while (_p < _end && *_p != ',' && *_p != '}' && *_p != ']' && *_p != ' ' && *_p != '\t' && *_p != '\n' &&
               *_p != '\r') {
            ++_p;
        }
        return _p != start;
    }
    const char* at() const { return _p; }

private:
    const char* _p;
    const char* _end;
};

// A member name as the document reader sees it: escapes decoded.
QString keyText(QByteArrayView quoted)
{
    // Without escapes, the key's bytes are its name once the two quotes are cut off.
    if (!quoted.contains('\\')) {
        return QString::fromUtf8(quoted.sliced(1, quoted.size() - 2));
    }
    // With escapes, the key is wrapped in an array and parsed by QJsonDocument, so its escapes are
    // decoded exactly as they are when the whole text is read.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + quoted.toByteArray() + "]");
    return doc.array().at(0).toString();
}

// Returns the four hex digits at `at` as a number from 0 to 0xFFFF, or -1 when fewer than four
// bytes remain or they do not parse in base 16.
int hexQuad(QByteArrayView text, qsizetype at)
{
    if (at + 4 > text.size()) {
        return -1;
    }
    bool ok = false;
    const int value = text.sliced(at, 4).toByteArray().toInt(&ok, 16);
    return ok ? value : -1;
}

} // namespace

std::optional<QByteArray> memberText(QByteArrayView json, QLatin1StringView key)
{
    Scanner s(json);
    s.space();
    if (!s.take('{')) {
        return std::nullopt;
    }
    // Stays empty until the key matches. A second match returns nothing, so a duplicated key
    // counts as unusable rather than as its first or last value.
    std::optional<QByteArray> found;
    s.space();
    // An empty object has no members, so the key is missing.
    if (s.take('}')) {
        return std::nullopt;
    }
    for (;;) {
        const char* keyStart = s.at();
        if (!s.string()) {
            return std::nullopt;
        }
        const QString name = keyText(QByteArrayView(keyStart, s.at()));
        s.space();
        if (!s.take(':')) {
            return std::nullopt;
        }
        s.space();
        const char* valueStart = s.at();
        if (!s.value()) {
            return std::nullopt;
        }
        if (name == key) {
            if (found) {
                return std::nullopt; // which one counts is the reader's choice, not the sender's
            }
            found = QByteArray(valueStart, s.at() - valueStart);
        }
        s.space();
        if (s.take('}')) {
            // The scan ends at the object's closing brace; bytes after it are not examined.
            return found;
        }
        if (!s.take(',')) {
            return std::nullopt;
        }
        s.space();
    }
}

bool hasLoneSurrogateEscape(QByteArrayView json)
{
    for (qsizetype i = 0; i + 1 < json.size(); ++i) {
        if (json[i] != '\\') {
            continue;
        }
        if (json[i + 1] != 'u') {
            ++i; // an escaped character, possibly a backslash
            continue;
        }
        const int unit = hexQuad(json, i + 2);
        // A -1 from hexQuad for bad digits falls outside both ranges, so such an escape is passed
        // over without a verdict.
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return true; // a low half with no high half before it
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const bool pairFollows = i + 7 < json.size() && json[i + 6] == '\\' && json[i + 7] == 'u';
            const int low = pairFollows ? hexQuad(json, i + 8) : -1;
            if (low < 0xDC00 || low > 0xDFFF) {
                return true;
            }
            i += 11; // both halves
            continue;
        }
        i += 5;
    }
    return false;
}

} // namespace dms::api
