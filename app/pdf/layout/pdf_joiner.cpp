/*
 * Joins several whole PDF files into one by writing the first unchanged and appending an
 * incremental update that carries the later files' pages. Lexer splits a byte range into PDF
 * tokens. Parsed uses it to read a file's classic cross-reference table, trailer, catalog and flat
 * page tree, and to cut out each object's value with the positions of its indirect references.
 * PdfJoiner::join parses and renumbers every part before writing anything. It then copies their
 * objects with reference numbers rewritten, writes a new page tree root listing all pages, and
 * adds a cross-reference section whose trailer links back to the first file's table. Anything
 * outside this subset ends in PdfError.
 */
#include "pdf/layout/pdf_joiner.h"

#include "pdf/layout/pdf_fonts.h"

#include <QByteArrayView>
#include <QIODevice>
#include <QString>
#include <algorithm>
#include <memory>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace pdf {

namespace {

// Every parse or structure failure goes through here, so the caller sees one PdfError kind with a
// short reason.
[[noreturn]] void unexpected(const char* what)
{
    throw PdfError(QStringLiteral("The PDF parts cannot be joined: %1.").arg(QLatin1String(what)));
}

// The six PDF whitespace characters, NUL included.
bool isWhite(char c)
{
    return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// The PDF delimiter characters; each one ends a name or regular token.
bool isDelimiter(char c)
{
    return QByteArrayView("()<>[]{}/%").contains(c);
}

// A half-open byte range [begin, end) into the parsed data, so tokens copy no bytes.
struct Token {
    qsizetype begin = 0;
    qsizetype end = 0;
};

// The tokens of the PDF syntax between `pos` and `end`: enough of it to find indirect references
// in dictionaries and arrays and to step over strings that might look like them.
class Lexer {
public:
    // Holds a reference to `data`, which must outlive the lexer; `end` bounds every read, so a
    // token never runs past an object's extent.
    Lexer(const QByteArray& data, qsizetype pos, qsizetype end) : _d(data), _pos(pos), _end(end) {}

    // Returns the next token after whitespace and comments, or nothing at `end`; throws on an
    // unbalanced string or a stray closing bracket.
    std::optional<Token> next()
    {
        skipSpace();
        if (_pos >= _end)
            return std::nullopt;
        const qsizetype start = _pos;
        const char c = _d[_pos];
        // A literal string is one token, so parentheses and reference-like text inside it are
        // never taken as syntax. Depth counts nested parentheses, and a backslash skips the
        // character after it: in "(a\)b)" the escaped parenthesis is stepped over and the token
        // ends after the last one.
        if (c == '(') {
            int depth = 0;
            do {
                if (_d[_pos] == '\\')
                    ++_pos;
                else if (_d[_pos] == '(')
                    ++depth;
                else if (_d[_pos] == ')')
                    --depth;
                ++_pos;
            } while (depth > 0 && _pos < _end);
            if (depth > 0)
                unexpected("a string does not end");
        } else if (c == '<' || c == '>') {
            // "<<" and ">>" are one token each; a single '<' opens a hexadecimal string that runs
            // to the first '>'.
            if (_pos + 1 < _end && _d[_pos + 1] == c) {
                _pos += 2;
            } else if (c == '<') {
                // The search may go past `end`, hence the second bound check.
                const qsizetype close = _d.indexOf('>', _pos);
                if (close < 0 || close >= _end)
                    unexpected("a hexadecimal string does not end");
                _pos = close + 1;
            } else {
                unexpected("a stray '>'");
            }
        } else if (c == '[' || c == ']' || c == '{' || c == '}') {
            ++_pos;
        } else if (c == ')') {
            unexpected("a stray ')'");
        } else {
            // A name (its slash included) or a regular token: a number, a keyword.
            ++_pos;
            // Stops at whitespace or a delimiter, so "/Kids[" yields "/Kids" and then "[".
            while (_pos < _end && !isWhite(_d[_pos]) && !isDelimiter(_d[_pos]))
                ++_pos;
        }
        return Token{start, _pos};
    }

private:
    void skipSpace()
    {
        // A comment runs to the end of its line and is skipped like whitespace; the line break
        // itself is eaten as whitespace on the next round.
        while (_pos < _end) {
            if (isWhite(_d[_pos])) {
                ++_pos;
            } else if (_d[_pos] == '%') {
                while (_pos < _end && _d[_pos] != '\n' && _d[_pos] != '\r')
                    ++_pos;
            } else {
                break;
            }
        }
    }

    const QByteArray& _d;
    qsizetype _pos;
    qsizetype _end;
};

// Accepts only unsigned decimal integers, so "-1", "+3" or "1.5" give nothing. At most 18 digits
// keeps the value below 10^18, so it cannot overflow qint64.
std::optional<qint64> number(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// One object's value as tokens, with the indirect references found in them.
struct Value {
    qsizetype begin = 0;       // after "N 0 obj"
    qsizetype end = 0;         // where the next object or the cross-reference table begins
    std::vector<Token> tokens; // up to "stream" or "endobj"
    struct Ref {
        // Index into `tokens`; the generation and "R" follow it.
        size_t token; // the token holding the object number
        qint64 object;
    };
    std::vector<Ref> refs;
};

// One parsed file: where its objects are and what its trailer names.
class Parsed {
public:
    // The steps depend on this order: offsets and trailer first, then the catalog found through
    // /Root, then the page tree root it names. Holds a reference to `data`, which must outlive
    // this object.
    explicit Parsed(const QByteArray& data) : _d(data)
    {
        readCrossReferences();
        _root = trailerRef("/Root");
        _info = refAfter(_trailer.tokens, "/Info");
        const Value catalog = value(_root);
        _pagesRoot = dictionaryRef(catalog, "/Pages");
        readPagesRoot();
    }

    QByteArrayView text(const Token& t) const { return QByteArrayView(_d).sliced(t.begin, t.end - t.begin); }
    const QByteArray& data() const { return _d; }
    qint64 size() const { return qint64(_offsets.size()); }
    // Object 0, free entries and numbers beyond the table never count as in use.
    bool inUse(qint64 object) const { return object > 0 && object < size() && _offsets[size_t(object)] >= 0; }
    qsizetype crossReferenceStart() const { return _xref; }
    qint64 root() const { return _root; }
    std::optional<qint64> info() const { return _info; }
    qint64 pagesRoot() const { return _pagesRoot; }
    const std::vector<qint64>& kids() const { return _kids; }
    qint64 pageCount() const { return _count; }
    // The root's entries besides its pages, as written.
    const QByteArray& otherEntries() const { return _otherEntries; }

    // Where the object's value starts (after "N 0 obj") and where the object ends (the next
    // object or the cross-reference table).
    std::pair<qsizetype, qsizetype> extent(qint64 object) const
    {
        // Checks that the offset really begins with "N 0 obj" for this object. The end is the
        // nearest larger object offset, or the table start for the last object: with objects at
        // 15, 80 and 200 and the table at 300, the object at 80 ends at 200 and the one at 200 at
        // 300.
        if (!inUse(object))
            unexpected("a reference to a missing object");
        const qsizetype at = _offsets[size_t(object)];
        Lexer lexer(_d, at, _d.size());
        const auto n = lexer.next();
        const auto g = lexer.next();
        const auto obj = lexer.next();
        if (!n || !g || !obj || number(text(*n)) != object || text(*g) != "0" || text(*obj) != "obj")
            unexpected("an object is not where the cross-reference table says");
        // upper_bound needs _sorted in ascending order, which readCrossReferences provides.
        auto next = std::upper_bound(_sorted.begin(), _sorted.end(), at);
        return {obj->end, next == _sorted.end() ? _xref : *next};
    }

    Value value(qint64 object) const
    {
        Value v;
        std::tie(v.begin, v.end) = extent(object);
        Lexer lexer(_d, v.begin, v.end);
        // Lexing stops at "stream", so stream bytes are never tokenized; the extent still covers
        // them, so they are copied as they stand.
        for (;;) {
            const auto t = lexer.next();
            if (!t)
                unexpected("an object does not end");
            const QByteArrayView word = text(*t);
            if (word == "stream" || word == "endobj")
                break;
            v.tokens.push_back(*t);
        }
        // A reference is the three tokens "N G R" with N and G plain numbers; for "/Parent 3 0 R"
        // the ref records the token "3". Triples whose numbers do not parse, such as a real before
        // "R", are not references.
        for (size_t i = 0; i + 2 < v.tokens.size(); ++i) {
            if (text(v.tokens[i + 2]) != "R")
                continue;
            const auto object = number(text(v.tokens[i]));
            const auto generation = number(text(v.tokens[i + 1]));
            if (!object || !generation)
                continue;
            // Only generation 0 is accepted, because the written references and cross-reference
            // entries always use generation 0.
            if (*generation != 0)
                unexpected("an object of a later generation");
            v.refs.push_back({i, *object});
        }
        return v;
    }

private:
    void readCrossReferences()
    {
        // The last "startxref" belongs to the newest update; the 9 skips the keyword itself.
        const qsizetype marker = _d.lastIndexOf("startxref");
        if (marker < 0)
            unexpected("no startxref");
        Lexer tail(_d, marker + 9, _d.size());
        const auto at = tail.next();
        const auto start = at ? number(text(*at)) : std::nullopt;
        if (!start || *start >= _d.size())
            unexpected("no cross-reference table");
        _xref = qsizetype(*start);
        Lexer lexer(_d, _xref, _d.size());
        const auto keyword = lexer.next();
        // Only a classic "xref" table is read; a file whose startxref leads to anything else is
        // refused here.
        if (!keyword || text(*keyword) != "xref")
            unexpected("the cross-reference table is a stream");
        for (;;) {
            const auto first = lexer.next();
            if (!first)
                unexpected("no trailer");
            if (text(*first) == "trailer")
                break;
            const auto count = lexer.next();
            // Each subsection starts with its first object number and entry count; the 10,000,000
            // cap bounds the resize below.
            const auto from = number(text(*first));
            const auto n = count ? number(text(*count)) : std::nullopt;
            if (!from || !n || *from + *n > 10'000'000)
                unexpected("a bad cross-reference section");
            // The table grows to cover the subsection; gaps between subsections stay -1, meaning
            // free.
            if (_offsets.size() < size_t(*from + *n))
                _offsets.resize(size_t(*from + *n), -1);
            for (qint64 i = 0; i < *n; ++i) {
                const auto offset = lexer.next();
                const auto generation = lexer.next();
                const auto kind = lexer.next();
                if (!offset || !generation || !kind)
                    unexpected("a short cross-reference section");
                const auto where = number(text(*offset));
                if (!where || *where >= _d.size())
                    unexpected("a bad cross-reference entry");
                // Entries marked "f" are free and stay -1; only "n" entries get an offset.
                _offsets[size_t(*from + i)] = text(*kind) == "n" ? qsizetype(*where) : -1;
            }
        }
        // The trailer tokens kept are those after its opening "<<", up to and including the
        // matching ">>". Depth tracking keeps a nested dictionary's ">>" from ending it.
        const auto open = lexer.next();
        if (!open || text(*open) != "<<")
            unexpected("no trailer dictionary");
        for (int depth = 1; depth > 0;) {
            const auto t = lexer.next();
            if (!t)
                unexpected("the trailer does not end");
            if (text(*t) == "<<")
                ++depth;
            else if (text(*t) == ">>")
                --depth;
            _trailer.tokens.push_back(*t);
        }
        // Sorted offsets of all used objects let extent() find where each object ends.
        for (qsizetype offset : _offsets)
            if (offset >= 0)
                _sorted.push_back(offset);
        std::sort(_sorted.begin(), _sorted.end());
    }

    // Returns N for the first "key N 0 R" in the tokens, or nothing when there is none or N is not
    // a plain number.
    std::optional<qint64> refAfter(const std::vector<Token>& tokens, const char* key) const
    {
        for (size_t i = 0; i + 3 < tokens.size(); ++i)
            if (text(tokens[i]) == key && text(tokens[i + 3]) == "R" && text(tokens[i + 2]) == "0")
                return number(text(tokens[i + 1]));
        return std::nullopt;
    }

    // Throws unless the key names an object in use; only /Root is asked for, hence the message.
    qint64 trailerRef(const char* key) const
    {
        const auto ref = refAfter(_trailer.tokens, key);
        if (!ref || !inUse(*ref))
            unexpected("the trailer names no catalog");
        return *ref;
    }

    // Used only for the catalog's /Pages, hence its message.
    qint64 dictionaryRef(const Value& v, const char* key) const
    {
        const auto ref = refAfter(v.tokens, key);
        if (!ref || !inUse(*ref))
            unexpected("the catalog names no pages");
        return *ref;
    }

    // A flat root as QPdfWriter writes it: only /Type /Pages, /Kids and /Count.
    void readPagesRoot()
    {
        // Only the entries handled below are accepted; any other key, or an array holding
        // references or nesting, throws, because the joined root is written anew from these parts
        // alone.
        const Value v = value(_pagesRoot);
        const auto& t = v.tokens;
        if (t.size() < 2 || text(t.front()) != "<<" || text(t.back()) != ">>")
            unexpected("the page tree's root is no dictionary");
        // Token 0 is the opening "<<" and the last token is the closing ">>", so the loop reads
        // key/value pairs between them.
        size_t i = 1;
        while (i + 1 < t.size()) {
            const QByteArrayView key = text(t[i]);
            if (key == "/Type" && text(t[i + 1]) == "/Pages") {
                i += 2;
            } else if (key == "/Count") {
                const auto count = number(text(t[i + 1]));
                if (!count)
                    unexpected("a bad page count");
                _count = *count;
                i += 2;
            } else if (key == "/Kids" && text(t[i + 1]) == "[") {
                i += 2;
                // Each kid is three tokens "N 0 R", hence the step of 3; the ++i after the loop
                // steps over "]".
                for (; i < t.size() && text(t[i]) != "]"; i += 3) {
                    if (i + 2 >= t.size() || text(t[i + 2]) != "R" || text(t[i + 1]) != "0")
                        unexpected("a bad page reference");
                    _kids.push_back(*number(text(t[i])));
                }
                ++i;
            } else if (key.startsWith('/') && text(t[i + 1]) == "[") {
                // An array of plain values (QPdfWriter's /ProcSet) is kept as it stands.
                size_t close = i + 2;
                while (close < t.size() && text(t[close]) != "]") {
                    const QByteArrayView word = text(t[close]);
                    if (word == "R" || word == "[" || word == "<<")
                        unexpected("the page tree's root holds more than its pages");
                    ++close;
                }
                if (close >= t.size())
                    unexpected("an array does not end");
                // The array's raw bytes, from its key to its "]", are written into the new root
                // unchanged.
                _otherEntries += _d.mid(t[i].begin, t[close].end - t[i].begin) + '\n';
                i = close + 1;
            } else {
                unexpected("the page tree's root holds more than its pages");
            }
        }
        // With /Count equal to the number of kids, each kid is taken as one page whose number can
        // be listed directly in the joined root.
        if (_count != qint64(_kids.size()))
            unexpected("the page tree is not flat");
    }

    const QByteArray& _d;
    std::vector<qsizetype> _offsets; // per object number; -1: free
    std::vector<qsizetype> _sorted;
    qsizetype _xref = 0;
    Value _trailer;
    qint64 _root = 0;
    std::optional<qint64> _info;
    qint64 _pagesRoot = 0;
    std::vector<qint64> _kids;
    qint64 _count = 0;
    QByteArray _otherEntries;
};

// Every cross-reference entry must be exactly 20 bytes: ten digits of offset, a space, generation
// 00000, a space, "n", a space and a newline. Offset 15 gives "0000000015 00000 n \n".
QByteArray xrefEntry(qsizetype offset)
{
    return QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
}

} // namespace

// Writes the first part verbatim and then one incremental update. Throws PdfError on an empty
// list, on any part Parsed cannot read, or on a short write; a failure once writing has begun
// leaves partial bytes in `out`.
void PdfJoiner::join(const std::vector<QByteArray>& parts, QIODevice& out)
{
    if (parts.empty())
        unexpected("no parts");
    const Parsed first(parts.front());

    // Every later part's objects get the numbers after the first's, in their order; its page
    // tree root becomes the first's, its catalog and information dictionary are left behind.
    // All of it is read and checked before anything is written.
    struct Copy {
        const Parsed* part;
        qint64 object;
        qint64 number;
        Value value;
    };
    // Each Parsed is heap-allocated, so the pointers held in `copies` stay valid while this vector
    // grows.
    std::vector<std::unique_ptr<Parsed>> later;
    std::vector<Copy> copies;
    std::vector<qint64> kids = first.kids();
    qint64 pageCount = first.pageCount();
    // New numbers start at the first part's table size, so they never clash with its objects. If
    // the first has size 12 and a second part has objects 1 to 8, with catalog 1, page root 2 and
    // info 8, then objects 3 to 7 become 12 to 16 and nextNumber ends at 17.
    qint64 nextNumber = first.size();
    for (size_t p = 1; p < parts.size(); ++p) {
        const Parsed& part = *later.emplace_back(std::make_unique<Parsed>(parts[p]));
        std::unordered_map<qint64, qint64> renumbered;
        const size_t firstCopy = copies.size();
        for (qint64 object = 1; object < part.size(); ++object) {
            // `part.info()` is optional; the comparison never matches when the part has none.
            if (!part.inUse(object) || object == part.root() || object == part.info() || object == part.pagesRoot())
                continue;
            renumbered.emplace(object, nextNumber);
            copies.push_back({&part, object, nextNumber++, part.value(object)});
        }
        // The later part's page root maps to the first's, so each of its pages' /Parent points at
        // the joined root.
        renumbered.emplace(part.pagesRoot(), first.pagesRoot());
        for (size_t c = firstCopy; c < copies.size(); ++c) {
            for (auto& ref : copies[c].value.refs) {
                const auto to = renumbered.find(ref.object);
                // A copied object pointing at the dropped catalog or information dictionary cannot
                // be rewritten, so the join stops before any byte is written.
                if (to == renumbered.end())
                    unexpected("a page refers to a dropped object");
                ref.object = to->second;
            }
        }
        for (qint64 kid : part.kids())
            kids.push_back(renumbered.at(kid));
        pageCount += part.pageCount();
    }

    // Offsets are counted from the first byte written here, so `out` must be positioned at the
    // start of the file.
    qsizetype written = 0;
    auto write = [&](const char* data, qsizetype size) {
        if (out.write(data, size) != size)
            throw PdfError(QStringLiteral("The PDF could not be written."));
        written += size;
    };
    auto writeBytes = [&](const QByteArray& bytes) { write(bytes.constData(), bytes.size()); };
    writeBytes(parts.front());
    // The newline keeps the first appended object header off the first part's last line.
    if (!parts.front().endsWith('\n'))
        writeBytes("\n");

    std::vector<qsizetype> offsets;
    offsets.reserve(copies.size());
    for (const Copy& copy : copies) {
        const QByteArray& data = copy.part->data();
        offsets.push_back(written);
        // Each copy gets "N 0 obj" with its new number. Then come the bytes from just after the
        // old "obj" up to the next object, including "endobj" and any stream data.
        writeBytes(QByteArray::number(copy.number) + " 0 obj");
        qsizetype copiedUpTo = copy.value.begin;
        // Refs are in token order, so the gaps between them are copied in sequence and only each
        // object number token is replaced; the "0 R" after it stays as written.
        for (const auto& ref : copy.value.refs) {
            const Token& t = copy.value.tokens[ref.token];
            write(data.constData() + copiedUpTo, t.begin - copiedUpTo);
            writeBytes(QByteArray::number(ref.object));
            copiedUpTo = t.end;
        }
        write(data.constData() + copiedUpTo, copy.value.end - copiedUpTo);
    }

    const qsizetype rootOffset = written;
    // The root uses the same number as the first's page root, and the update's table points that
    // number here, so readers take this object instead of the old one.
    QByteArray tail = QByteArray::number(first.pagesRoot()) + " 0 obj\n<<\n/Type /Pages\n/Kids \n[\n";
    for (qint64 kid : kids)
        tail.append(QByteArray::number(kid) + " 0 R\n");
    tail.append("]\n/Count " + QByteArray::number(pageCount) + '\n' + first.otherEntries() + ">>\nendobj\n");

    // The new table starts after all bytes written so far plus the root object in front of it;
    // startxref below names this offset.
    const qsizetype xref = written + tail.size();
    // Two subsections: one entry for the page root, then one block for all copies. The block is
    // contiguous because new numbers were handed out one by one from first.size().
    tail.append("xref\n" + QByteArray::number(first.pagesRoot()) + " 1\n");
    tail.append(xrefEntry(rootOffset));
    if (!copies.empty()) {
        tail.append(QByteArray::number(first.size()) + ' ' + QByteArray::number(qint64(copies.size())) + '\n');
        for (qsizetype offset : offsets)
            tail.append(xrefEntry(offset));
    }
    // /Size is one past the highest object number. /Root keeps the first's catalog, which already
    // names the page root by its unchanged number. /Prev links to the first's table for every
    // object not updated.
    tail.append("trailer\n<<\n/Size " + QByteArray::number(nextNumber) + "\n/Root " + QByteArray::number(first.root()) +
                " 0 R\n");
    if (first.info())
        tail.append("/Info " + QByteArray::number(*first.info()) + " 0 R\n");
    tail.append("/Prev " + QByteArray::number(first.crossReferenceStart()) + "\n>>\nstartxref\n" +
                QByteArray::number(xref) + "\n%%EOF\n");
    writeBytes(tail);
}

} // namespace pdf
