/*
 * Builds JSON text by appending straight to one byte buffer, with a single flag deciding whether
 * the next item needs a comma before it. Opening a container or writing a key clears the flag, so
 * a container's first element, or the value after a colon, is written bare. Every finished value
 * sets the flag, so its next sibling gets a comma. Calls must come in valid JSON order, since
 * nesting and key placement are not checked.
 */
#include "json_writer.h"

#include <charconv>
#include <cmath>

// Trace: beginObject, key("a"), value(1), key("b"), value(2), endObject gives {"a":1,"b":2}. The
// comma comes from this function when the second key is written.
void JsonWriter::separate()
{
    if (_needComma) {
        _out.append(',');
    }
    _needComma = true;
}

JsonWriter& JsonWriter::beginObject()
{
    separate();
    _out.append('{');
    _needComma = false;
    return *this;
}

JsonWriter& JsonWriter::endObject()
{
    _out.append('}');
    _needComma = true;
    return *this;
}

JsonWriter& JsonWriter::beginArray()
{
    separate();
    _out.append('[');
    _needComma = false;
    return *this;
}

JsonWriter& JsonWriter::endArray()
{
    _out.append(']');
    _needComma = true;
    return *this;
}

JsonWriter& JsonWriter::key(const char* name)
{
    separate();
    // The name is copied without escaping, so it must contain no quote, backslash or control
    // character.
    _out.append('"').append(name).append("\":");
    _needComma = false;
    return *this;
}

void JsonWriter::appendString(const QString& text)
{
    static const char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    _out.append('"');
    qsizetype start = 0;
    // Works on UTF-8 bytes: every byte of a multi-byte character is 0x80 or above and passes
    // straight through. Runs of plain bytes are copied in a single append once an escape or the
    // end is reached.
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        _out.append(utf8.constData() + start, i - start);
        start = i + 1;
        switch (c) {
        case '"':
            _out.append("\\\"");
            break;
        case '\\':
            _out.append("\\\\");
            break;
        case '\n':
            _out.append("\\n");
            break;
        case '\r':
            _out.append("\\r");
            break;
        case '\t':
            _out.append("\\t");
            break;
        case '\b':
            _out.append("\\b");
            break;
        case '\f':
            _out.append("\\f");
            break;
        default:
            _out.append("\\u00").append(hex[c >> 4]).append(hex[c & 15]);
        }
    }
    _out.append(utf8.constData() + start, utf8.size() - start);
    _out.append('"');
}

JsonWriter& JsonWriter::value(const QString& text)
{
    separate();
    appendString(text);
    return *this;
}

JsonWriter& JsonWriter::value(const std::optional<QString>& text)
{
    // null() does its own separation, so neither branch adds a second comma.
    return text ? value(*text) : null();
}

JsonWriter& JsonWriter::value(qint64 number)
{
    separate();
    _out.append(QByteArray::number(number));
    return *this;
}

JsonWriter& JsonWriter::value(const std::optional<qint64>& number)
{
    return number ? value(*number) : null();
}

JsonWriter& JsonWriter::value(bool flag)
{
    separate();
    _out.append(flag ? "true" : "false");
    return *this;
}

JsonWriter& JsonWriter::amount(Money money)
{
    separate();
    _out.append(money.toJsonNumber());
    return *this;
}

JsonWriter& JsonWriter::number(double number)
{
    separate();
    _out.append(shortestDecimal(number));
    return *this;
}

JsonWriter& JsonWriter::null()
{
    separate();
    _out.append("null");
    return *this;
}

JsonWriter& JsonWriter::raw(const QByteArray& json)
{
    separate();
    _out.append(json);
    return *this;
}

QByteArray JsonWriter::shortestDecimal(double number)
{
    if (!std::isfinite(number)) {
        // JSON has no infinity or NaN; such an amount cannot be entered, so it never travels.
        return QByteArrayLiteral("null");
    }
    char buffer[64];
    // Plain notation where it fits (below 1e21 and not too small), as a decimal reader of any
    // language reads it back; scientific otherwise, which always fits.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed);
    // Fixed notation of a very small number can outgrow the 64-byte buffer and report an error,
    // which also falls back to scientific. A large value such as 1e21 comes out as "1e+21".
    if (result.ec != std::errc() || std::fabs(number) >= 1e21) {
        result = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific);
    }
    if (result.ec != std::errc()) {
        return QByteArrayLiteral("null");
    }
    QByteArray text(buffer, result.ptr - buffer);
    if (!text.contains('.') && !text.contains('e')) {
        text.append(".0");
    }
    return text;
}
