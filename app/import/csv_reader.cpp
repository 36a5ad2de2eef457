/*
 * Turns the bytes of an imported CSV file into an ImportTable. read drops a leading byte order
 * mark, decodes as UTF-8 or, when that fails, as Windows-1252, picks the separator from the first
 * line, splits the text with records, and keeps the first non-blank record as headings and the
 * rest as rows. A file with no non-blank record throws ImportFileError.
 */
#include "csv_reader.h"

#include <QStringDecoder>

namespace {

// Windows-1252's 0x80-0x9F; the rest of the code page is Latin-1.
constexpr char16_t cp1252High[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                     0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// One byte becomes one UTF-16 unit: bytes 0x80-0x9F go through the table, every other byte keeps
// its value. It cannot fail, which makes it the fallback.
QString decodeWindows1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *out++ = QChar(b >= 0x80 && b < 0xA0 ? cp1252High[b - 0x80] : char16_t(b));
    }
    return text;
}

// Counts each candidate outside quotes on the first line only and picks the most frequent; a tie
// keeps the earlier one, so a line with none yields a comma. Example: a,b;c;d counts 1, 2, 0 and
// picks the semicolon.
QChar detectSeparator(QStringView text)
{
    int counts[3] = {0, 0, 0};
    const QChar candidates[3] = {u',', u';', u'\t'};
    bool quoted = false;
    for (const QChar c : text) {
        if (c == u'"') {
            quoted = !quoted;
        } else if (!quoted && (c == u'\n' || c == u'\r')) {
            break;
        } else if (!quoted) {
            for (int i = 0; i < 3; ++i) {
                counts[i] += c == candidates[i];
            }
        }
    }
    int best = 0;
    for (int i = 1; i < 3; ++i) {
        best = counts[i] > counts[best] ? i : best;
    }
    return candidates[best];
}

} // namespace

// A quote opens a quoted field only as its first character; inside, a doubled quote gives one
// quote and a lone one closes it, line breaks included. CR, LF and CRLF each end a record.
// Example: a,"b""c" yields [a, b"c].
QList<QStringList> CsvReader::records(QStringView text, QChar separator)
{
    QList<QStringList> result;
    QStringList record;
    QString field;
    bool quoted = false;
    bool fieldStarted = false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < n && text[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == u'"' && !fieldStarted) {
            quoted = true;
            fieldStarted = true;
        } else if (c == separator) {
            record.append(field);
            field.clear();
            fieldStarted = false;
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') {
                ++i;
            }
            record.append(field);
            result.append(record);
            record.clear();
            field.clear();
            fieldStarted = false;
        } else {
            // A quote inside an unquoted field is kept as it stands.
            field += c;
            fieldStarted = true;
        }
    }
    // Keeps a last record that has no line break after it; "a," at the end gives [a, ""].
    if (fieldStarted || !field.isEmpty() || !record.isEmpty()) {
        record.append(field);
        result.append(record);
    }
    return result;
}

ImportTable CsvReader::read(const QByteArray& bytes)
{
    ImportTable table;
    QByteArrayView body(bytes);
    const bool bom = body.startsWith("\xEF\xBB\xBF");
    if (bom) {
        body = body.sliced(3);
    }
    // Any invalid sequence anywhere sends the whole file to Windows-1252, not just the bad bytes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(body);
    if (!utf8.hasError()) {
        table.encoding = QStringLiteral("UTF-8");
    } else {
        text = decodeWindows1252(body);
        table.encoding = QStringLiteral("Windows-1252");
    }
    const QChar separator = detectSeparator(text);
    table.separator = separator == u','   ? QStringLiteral("comma")
                      : separator == u';' ? QStringLiteral("semicolon")
                                          : QStringLiteral("tab");
    QList<QStringList> all = records(text, separator);
    // An empty line comes back as one empty cell; such records are skipped, so leading blank lines
    // never become the headings.
    for (QStringList& record : all) {
        bool blank = true;
        for (const QString& cell : record) {
            blank = blank && cell.trimmed().isEmpty();
        }
        if (blank) {
            continue;
        }
        if (table.headings.isEmpty()) {
            table.headings = record;
        } else {
            table.rows.append(std::move(record));
        }
    }
    if (table.headings.isEmpty()) {
        throw ImportFileError(
            QStringLiteral("The file holds no rows. Choose a file whose first row names the columns."));
    }
    return table;
}
