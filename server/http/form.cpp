/*
 * Decodes HTTP request bodies: application/x-www-form-urlencoded into FormFields and
 * multipart/form-data into a list of MultipartPart. In URL-encoded bodies, each name=value pair is
 * percent-decoded and must be valid UTF-8, and one bad pair rejects the whole body. For multipart,
 * multipartBoundary takes the boundary from the Content-Type header and decodeMultipart walks the
 * body from delimiter to delimiter. readPartHeaders and dispositionParam take each part's name and
 * optional file name from its Content-Disposition header. Malformed input gives std::nullopt
 * rather than a partial result; multipartBoundary signals it with an empty QByteArray, which
 * decodeMultipart refuses.
 */
#include "form.h"

#include <QStringDecoder>

namespace dms::http {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // -1 marks a byte that is not a hex digit; the caller rejects the escape on any negative
    // result.
    return -1;
}

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // hasError catches invalid or truncated sequences, so they fail instead of passing as
    // replacement characters.
    if (decoder.hasError()) {
        return std::nullopt;
    }
    if (text.isNull()) {
        text = QStringLiteral(""); // empty, not null: it is bound to NOT NULL columns
    }
    return text;
}

std::optional<QString> unescape(QByteArrayView part)
{
    QByteArray out;
    out.reserve(part.size());
    for (qsizetype i = 0; i < part.size(); ++i) {
        const char c = part[i];
        if (c == '+') {
            out.append(' ');
        } else if (c == '%') {
            // An escape needs two more bytes: for "%4" at the end, i + 2 equals the size and the
            // value is rejected.
            if (i + 2 >= part.size()) {
                return std::nullopt;
            }
            const int hi = hexValue(part[i + 1]);
            const int lo = hexValue(part[i + 2]);
            if (hi < 0 || lo < 0) {
                return std::nullopt;
            }
            // Example: "%41" gives hi 4 and lo 1, so the byte is 4 * 16 + 1 = 65.
            out.append(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            out.append(c);
        }
    }
    return strictUtf8(out);
}

} // namespace

std::optional<FormFields> decodeForm(const QByteArray& body)
{
    FormFields fields;
    // An empty body is a form with no fields, not an error.
    if (body.isEmpty()) {
        return fields;
    }
    const QByteArrayView all(body);
    qsizetype from = 0;
    // Uses <= so that the segment after the last '&' is read; a trailing '&' leaves an empty pair,
    // which is skipped.
    while (from <= all.size()) {
        qsizetype amp = all.indexOf('&', from);
        if (amp < 0) {
            amp = all.size();
        }
        const QByteArrayView pair = all.sliced(from, amp - from);
        from = amp + 1;
        if (pair.isEmpty()) {
            continue;
        }
        const qsizetype eq = pair.indexOf('=');
        // A pair without '=' is a name with an empty value.
        const auto name = unescape(eq < 0 ? pair : pair.first(eq));
        const auto value = unescape(eq < 0 ? QByteArrayView() : pair.sliced(eq + 1));
        if (!name || !value) {
            return std::nullopt;
        }
        // On duplicate names, the first value is kept.
        if (!fields.contains(*name)) {
            fields.insert(*name, *value);
        }
    }
    return fields;
}

QByteArray multipartBoundary(const QByteArray& contentType)
{
    const QList<QByteArray> params = contentType.split(';');
    // The media type is compared case-insensitively; any other type gives an empty boundary.
    if (params.isEmpty() || params.first().trimmed().toLower() != "multipart/form-data") {
        return {};
    }
    for (qsizetype i = 1; i < params.size(); ++i) {
        const QByteArray p = params[i].trimmed();
        if (p.toLower().startsWith("boundary=")) {
            QByteArray b = p.mid(9);
            if (b.size() >= 2 && b.startsWith('"') && b.endsWith('"')) {
                b = b.mid(1, b.size() - 2);
            }
            // Surrounding quotes are stripped, and a boundary longer than 70 bytes is treated as
            // none.
            return b.size() <= 70 ? b : QByteArray();
        }
    }
    return {};
}

namespace {

// The value of `param` ("name", "filename") in a Content-Disposition header.
std::optional<QByteArray> dispositionParam(const QByteArray& header, const QByteArray& param)
{
    // Scanning starts at the first ';', so the disposition type before it is never taken as a
    // parameter.
    qsizetype pos = 0;
    while (pos < header.size()) {
        const qsizetype semi = header.indexOf(';', pos);
        if (semi < 0) {
            break;
        }
        qsizetype start = semi + 1;
        while (start < header.size() && header[start] == ' ')
            ++start;
        const qsizetype eq = header.indexOf('=', start);
        if (eq < 0) {
            break;
        }
        const QByteArray key = header.mid(start, eq - start).trimmed().toLower();
        qsizetype v = eq + 1;
        QByteArray value;
        // A quoted value runs to the next quote with no escapes; a missing closing quote fails the
        // whole header.
        if (v < header.size() && header[v] == '"') {
            const qsizetype close = header.indexOf('"', v + 1);
            if (close < 0) {
                return std::nullopt;
            }
            value = header.mid(v + 1, close - v - 1);
            pos = close + 1;
        } else {
            const qsizetype next = header.indexOf(';', v);
            value = header.mid(v, next < 0 ? -1 : next - v).trimmed();
            pos = next < 0 ? header.size() : next;
        }
        // Keys are compared exactly after lowercasing, so a lookup for "name" never matches
        // "filename".
        if (key == param) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<MultipartPart> readPartHeaders(QByteArrayView headers)
{
    MultipartPart part;
    bool named = false;
    for (const QByteArray& line : headers.toByteArray().split('\n')) {
        const QByteArray l = line.trimmed();
        // Other part headers, such as Content-Type, are ignored.
        if (!l.toLower().startsWith("content-disposition:")) {
            continue;
        }
        const QByteArray value = l.mid(20).trimmed();
        if (!value.toLower().startsWith("form-data")) {
            return std::nullopt;
        }
        const auto name = dispositionParam(value, "name");
        if (!name) {
            return std::nullopt;
        }
        const auto nameText = strictUtf8(*name);
        if (!nameText) {
            return std::nullopt;
        }
        part.name = *nameText;
        if (const auto file = dispositionParam(value, "filename")) {
            part.fileName = QString::fromUtf8(*file);
        }
        named = true;
    }
    // A part without a Content-Disposition line is refused. When several appear, the last one sets
    // the name.
    if (!named) {
        return std::nullopt;
    }
    return part;
}

std::optional<std::vector<MultipartPart>> decodeMultipart(const QByteArray& body, const QByteArray& boundary)
{
    if (boundary.isEmpty()) {
        return std::nullopt;
    }
    const QByteArray dash = "--" + boundary;
    const QByteArray delimiter = "\r\n" + dash;
    std::vector<MultipartPart> parts;
    // The body must open with the first delimiter; no preamble is accepted.
    if (!body.startsWith(dash)) {
        return std::nullopt;
    }
    qsizetype pos = dash.size();
    for (;;) {
        // After each delimiter comes either "--", which ends the body, or CRLF, which starts
        // another part.
        if (body.mid(pos, 2) == "--") {
            return parts; // closing delimiter; anything after it is ignored
        }
        if (body.mid(pos, 2) != "\r\n") {
            return std::nullopt;
        }
        pos += 2;
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", pos);
        if (headersEnd < 0) {
            return std::nullopt;
        }
        auto part = readPartHeaders(QByteArrayView(body).sliced(pos, headersEnd - pos));
        if (!part) {
            return std::nullopt;
        }
        const qsizetype dataStart = headersEnd + 4;
        // The CRLF before the next delimiter belongs to the delimiter, so the data excludes it.
        // With boundary X, "abc\r\n--X" ends the part's data at "abc".
        const qsizetype dataEnd = body.indexOf(delimiter, dataStart);
        if (dataEnd < 0) {
            return std::nullopt;
        }
        part->data = body.mid(dataStart, dataEnd - dataStart);
        parts.push_back(std::move(*part));
        // Resumes right after the delimiter, where the "--" or CRLF check above decides what
        // follows.
        pos = dataEnd + delimiter.size();
    }
}

} // namespace dms::http
