/*
 * Reads an .xlsx workbook held in memory and turns one of its sheets into rows of cell text. Zip
 * wraps minizip with in-memory file callbacks over the caller's byte array, and Zip::part pulls
 * each part out whole, up to maxPartBytes. read lists the sheets from workbook.xml, maps the
 * chosen sheet's relation id to a part path through workbook.xml.rels, loads the shared strings,
 * and then streams the sheet's XML cell by cell into rows. Any unreadable or inconsistent part
 * ends in ImportFileError, in most cases with the notWorkbook message.
 */
#include "xlsx_reader.h"

#include <QHash>
#include <QXmlStreamReader>

#include <unzip.h>

#include <cstring>
#include <memory>
#include <optional>

namespace {

// One message for every structural failure, so the user gets the same instruction whichever part
// is broken.
const QString notWorkbook =
    QStringLiteral("The file is no Excel workbook (.xlsx) that can be read. Save it again as .xlsx or as CSV.");
// A part this large is no register but a zip bomb.
constexpr qsizetype maxPartBytes = 512LL * 1024 * 1024;

// The zip is read from memory through minizip's file functions.
struct MemoryFile {
    // Points at the Zip's byte array without owning it, so the array must outlive every open
    // handle.
    const QByteArray* bytes;
    // Read cursor. seekMemory keeps it within 0..size, and readMemory moves it on by exactly the
    // bytes it copies.
    qint64 position = 0;
};

// minizip calls this to open the archive. The file name and mode are ignored, and a new cursor
// over the opaque byte array starts at 0. closeMemory deletes it.
voidpf openMemory(voidpf opaque, const void*, int)
{
    return new MemoryFile{static_cast<const QByteArray*>(opaque)};
}

uLong readMemory(voidpf, voidpf stream, void* buffer, uLong size)
{
    auto* f = static_cast<MemoryFile*>(stream);
    // Copies at most what is left after the cursor. At the end, left is 0, so 0 is returned and
    // minizip sees the end of the data. Example: 100 bytes, position 90, size 64 copies 10 bytes
    // and leaves the position at 100.
    const qint64 left = std::max<qint64>(0, f->bytes->size() - f->position);
    const qint64 n = std::min<qint64>(left, qint64(size));
    if (n > 0) {
        std::memcpy(buffer, f->bytes->constData() + f->position, size_t(n));
    }
    f->position += n;
    return uLong(n);
}

// Reports 0 bytes written, because the archive is only read.
uLong writeMemory(voidpf, voidpf, const void*, uLong)
{
    return 0;
}

ZPOS64_T tellMemory(voidpf, voidpf stream)
{
    return ZPOS64_T(static_cast<MemoryFile*>(stream)->position);
}

// SEEK_SET keeps base at 0. Any target outside 0..size gets -1 and leaves the position unchanged.
// Example: size 100, SEEK_END with offset 0 gives 100, which is accepted.
long seekMemory(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto* f = static_cast<MemoryFile*>(stream);
    qint64 base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) {
        base = f->position;
    } else if (origin == ZLIB_FILEFUNC_SEEK_END) {
        base = f->bytes->size();
    }
    const qint64 target = base + qint64(offset);
    // Testing the unsigned offset first rejects values that would turn negative once converted to
    // qint64.
    if (offset > ZPOS64_T(f->bytes->size()) || target < 0 || target > f->bytes->size()) {
        return -1;
    }
    f->position = target;
    return 0;
}

int closeMemory(voidpf, voidpf stream)
{
    delete static_cast<MemoryFile*>(stream);
    return 0;
}

// Reports no error state; failures show through the read and seek results.
int errorMemory(voidpf, voidpf)
{
    return 0;
}

// Holds one minizip handle for the length of a read. It cannot be copied, because two copies would
// close the same handle.
class Zip {
public:
    explicit Zip(const QByteArray& bytes) : _bytes(bytes)
    {
        zlib_filefunc64_def io{};
        io.zopen64_file = openMemory;
        io.zread_file = readMemory;
        io.zwrite_file = writeMemory;
        io.ztell64_file = tellMemory;
        io.zseek64_file = seekMemory;
        io.zclose_file = closeMemory;
        io.zerror_file = errorMemory;
        // minizip passes this pointer back to openMemory. The const_cast is needed only because
        // the field is not const; the bytes are never written.
        io.opaque = const_cast<QByteArray*>(&_bytes);
        _zip = unzOpen2_64("workbook", &io);
        if (!_zip) {
            throw ImportFileError(notWorkbook);
        }
    }
    ~Zip() { unzClose(_zip); }
    Zip(const Zip&) = delete;
    Zip& operator=(const Zip&) = delete;

    // The part's bytes; nothing when the workbook has no such part.
    std::optional<QByteArray> part(const QString& name)
    {
        // The 2 asks minizip to match the name without regard to case. A missing part is not an
        // error here; callers decide what it means.
        if (unzLocateFile(_zip, name.toUtf8().constData(), 2) != UNZ_OK) {
            return std::nullopt;
        }
        if (unzOpenCurrentFile(_zip) != UNZ_OK) {
            throw ImportFileError(notWorkbook);
        }
        QByteArray data;
        char buffer[65536];
        int n = 0;
        // unzReadCurrentFile returns the bytes read, 0 at the end, or a negative code on failure.
        // The loop stops on either, and n keeps which one it was.
        while ((n = unzReadCurrentFile(_zip, buffer, sizeof buffer)) > 0) {
            // Checked before appending, so data never grows past 512 MiB.
            if (data.size() + n > maxPartBytes) {
                unzCloseCurrentFile(_zip);
                throw ImportFileError(QStringLiteral("The workbook is too large to read. Save its rows as CSV."));
            }
            data.append(buffer, n);
        }
        // A damaged part (a bad checksum) is reported here.
        if (unzCloseCurrentFile(_zip) != UNZ_OK || n < 0) {
            throw ImportFileError(notWorkbook);
        }
        return data;
    }

private:
    const QByteArray& _bytes;
    unzFile _zip = nullptr;
};

// For parts the workbook cannot do without; if one is absent, the file is treated as broken.
QByteArray requiredPart(Zip& zip, const QString& name)
{
    auto data = zip.part(name);
    if (!data) {
        throw ImportFileError(notWorkbook);
    }
    return *data;
}

struct Sheet {
    QString name;
    QString relationId;
};

// The sheets come in the order of workbook.xml's sheet elements. sheetNames reports that order,
// and read's index counts in it.
QList<Sheet> workbookSheets(Zip& zip)
{
    QList<Sheet> sheets;
    QXmlStreamReader xml(requiredPart(zip, QStringLiteral("xl/workbook.xml")));
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"sheet") {
            QString id;
            for (const auto& a : xml.attributes()) {
                // Compares the local name, so the namespaced r:id attribute is found whatever
                // prefix the file declares.
                if (a.name() == u"id") {
                    id = a.value().toString();
                }
            }
            sheets.append({xml.attributes().value(QLatin1String("name")).toString(), id});
        }
    }
    if (xml.hasError()) {
        throw ImportFileError(notWorkbook);
    }
    if (sheets.isEmpty()) {
        throw ImportFileError(notWorkbook);
    }
    return sheets;
}

// Finds the Relationship whose Id matches and turns its Target into a zip path. A relative
// "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml", and "/xl/worksheets/sheet1.xml" only
// loses its leading slash.
QString sheetPart(Zip& zip, const QString& relationId)
{
    const auto rels = zip.part(QStringLiteral("xl/_rels/workbook.xml.rels"));
    if (rels) {
        QXmlStreamReader xml(*rels);
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == u"Relationship" &&
                xml.attributes().value(QLatin1String("Id")) == relationId) {
                QString target = xml.attributes().value(QLatin1String("Target")).toString();
                return target.startsWith(u'/') ? target.mid(1) : QStringLiteral("xl/") + target;
            }
        }
    }
    // Reached when the rels part is missing or has no matching relationship.
    throw ImportFileError(notWorkbook);
}

// The text of an <si> or <is>: its <t> elements, without phonetic runs.
QString stringItem(QXmlStreamReader& xml)
{
    // The reader must stand on the opening si or is element. end keeps that name so the loop stops
    // at its own closing tag. Text from several t runs is joined, and t elements inside an rPh,
    // counted through nesting, are skipped.
    QString text;
    const QString end = xml.name().toString();
    int phonetic = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"rPh") {
            ++phonetic;
        } else if (xml.isEndElement() && xml.name() == u"rPh") {
            --phonetic;
        } else if (xml.isStartElement() && xml.name() == u"t" && phonetic == 0) {
            text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (xml.isEndElement() && xml.name() == end) {
            break;
        }
    }
    return text;
}

// The strings keep file order, so a cell's "s" value indexes this list. Without the part the list
// is empty, and any "s" cell then fails in read.
QStringList sharedStrings(Zip& zip)
{
    QStringList strings;
    const auto data = zip.part(QStringLiteral("xl/sharedStrings.xml"));
    if (!data) {
        return strings;
    }
    QXmlStreamReader xml(*data);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"si") {
            strings.append(stringItem(xml));
        }
    }
    if (xml.hasError()) {
        throw ImportFileError(notWorkbook);
    }
    return strings;
}

// "BC12" -> 54 (0-based), or -1.
int columnOf(QStringView reference)
{
    // Letters count as base-26 digits with A=1..Z=26, and the first non-letter ends the loop.
    // Lowercase, no letters, or more than three letters give -1.
    int column = 0;
    int letters = 0;
    for (const QChar c : reference) {
        if (c >= u'A' && c <= u'Z') {
            column = column * 26 + (c.unicode() - u'A' + 1);
            if (++letters > 3) {
                return -1;
            }
        } else {
            break;
        }
    }
    return letters == 0 ? -1 : column - 1;
}

// XFD comes to 16384 by columnOf's sum, which is index 16383; read rejects indexes at or above
// this.
constexpr int maxColumns = 16384; // Excel's own limit: XFD

} // namespace

// Opens the zip and reads only workbook.xml.
QStringList XlsxReader::sheetNames(const QByteArray& bytes)
{
    Zip zip(bytes);
    QStringList names;
    for (const Sheet& s : workbookSheets(zip)) {
        names.append(s.name);
    }
    return names;
}

ImportTable XlsxReader::read(const QByteArray& bytes, int sheet)
{
    Zip zip(bytes);
    const QList<Sheet> sheets = workbookSheets(zip);
    // sheet counts from 0, but the message counts from 1.
    if (sheet < 0 || sheet >= sheets.size()) {
        throw ImportFileError(
            QStringLiteral("The workbook has no sheet number %1. Choose one of its sheets.").arg(sheet + 1));
    }
    // Loaded before the sheet, so "s" cells can be resolved while they stream by.
    const QStringList strings = sharedStrings(zip);
    QXmlStreamReader xml(requiredPart(zip, sheetPart(zip, sheets[sheet].relationId)));

    ImportTable table;
    table.encoding = QStringLiteral("xlsx");
    table.sheet = sheets[sheet].name;
    QStringList row;
    // Where a cell without an "r" attribute goes: right after the previous cell.
    int nextColumn = 0;
    bool rowHasText = false;
    QList<QStringList> rows;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"row") {
            row.clear();
            nextColumn = 0;
            rowHasText = false;
        } else if (xml.isEndElement() && xml.name() == u"row") {
            // Rows whose cells are all blank or whitespace are dropped, so the first row with text
            // becomes the headings.
            if (rowHasText) {
                rows.append(row);
            }
        } else if (xml.isStartElement() && xml.name() == u"c") {
            const auto attributes = xml.attributes();
            const QString type = attributes.value(QLatin1String("t")).toString();
            // "C5" gives column 2.
            int column = attributes.hasAttribute(QLatin1String("r")) ? columnOf(attributes.value(QLatin1String("r")))
                                                                     : nextColumn;
            if (column < 0 || column >= maxColumns) {
                throw ImportFileError(notWorkbook);
            }
            QString value;
            while (!xml.atEnd()) {
                xml.readNext();
                // v holds the raw value; is holds an inline string.
                if (xml.isStartElement() && xml.name() == u"v") {
                    value = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                } else if (xml.isStartElement() && xml.name() == u"is") {
                    value = stringItem(xml);
                } else if (xml.isEndElement() && xml.name() == u"c") {
                    break;
                }
            }
            if (type == u"s") {
                bool ok = false;
                const int index = value.toInt(&ok);
                // A shared-string index that is not a number or is out of range means a broken
                // file.
                if (!ok || index < 0 || index >= strings.size()) {
                    throw ImportFileError(notWorkbook);
                }
                value = strings[index];
            } else if (type == u"b") {
                // Booleans are stored as 1 or 0.
                value = value == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
            } else if (type == u"e") {
                // Error cells such as #N/A read as empty.
                value.clear();
            }
            // Pads with empty strings so that row[column] exists. Example: cells A1 and D1 give a
            // row of four, with B and C empty. Rows are not padded to the headings' width.
            while (row.size() <= column) {
                row.append(QString());
            }
            row[column] = value;
            rowHasText = rowHasText || !value.trimmed().isEmpty();
            nextColumn = column + 1;
        }
    }
    if (xml.hasError()) {
        throw ImportFileError(notWorkbook);
    }
    if (rows.isEmpty()) {
        throw ImportFileError(
            QStringLiteral("The sheet \"%1\" holds no rows. Choose the sheet whose first row names the columns.")
                .arg(sheets[sheet].name));
    }
    // The first kept row names the columns. The other rows stay as they are and may be shorter or
    // longer than the headings.
    table.headings = rows.takeFirst();
    table.rows = std::move(rows);
    return table;
}
