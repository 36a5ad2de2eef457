#include "classes/receipt_list_decoder.h"

#include "core/nv_json.h"
#include "core/nv_network.h"
#include "decode_error.h"
#include "nv_helper.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringDecoder>
#include <charconv>
#include <cmath>
#include <exception>
#include <optional>
#include <thread>

namespace {

// The general road: the JSON document reader, then KVReceipt::fromJson per element. It defines
// what is accepted and which error is raised.
QList<KVReceipt> decodeWithDocument(const QString& reply)
{
    const QJsonValue value = NVJson::decode(reply);
    if (!value.isArray()) {
        throw KVDecodeError("the receipt list reply is not a JSON array");
    }
    const QJsonArray array = value.toArray();
    QList<KVReceipt> receipts;
    receipts.reserve(array.size());
    for (const QJsonValue element : array) {
        if (!element.isObject()) {
            throw KVDecodeError("a receipt list element is not a JSON object");
        }
        receipts.append(KVReceipt::fromJson(element.toObject()));
    }
    return receipts;
}

// The quick road for the replies the backend sends: scans the text straight into records.
// It accepts only what the general road accepts with the same result, and gives up (returns
// nothing) on anything else, including every error, so that the general road decides.
class ReceiptScanner {
public:
    explicit ReceiptScanner(QStringView text)
        : _p(reinterpret_cast<const char16_t*>(text.data())), _end(_p + text.size())
    {
    }

    std::optional<QList<KVReceipt>> scan()
    {
        QList<KVReceipt> receipts;
        space();
        if (!take(u'[')) {
            return std::nullopt;
        }
        space();
        if (!take(u']')) {
            // A rough size guess from the text length keeps reallocation out of the loop.
            receipts.reserve((_end - _p) / 150 + 1);
            for (;;) {
                KVReceipt r;
                if (!receipt(r)) {
                    return std::nullopt;
                }
                receipts.append(std::move(r));
                space();
                if (take(u',')) {
                    space();
                    continue;
                }
                if (take(u']')) {
                    break;
                }
                return std::nullopt;
            }
        }
        space();
        if (_p != _end) {
            return std::nullopt;
        }
        return receipts;
    }

private:
    enum Member : unsigned {
        receiptId = 1,
        receiptIdHash = 2,
        donorId = 4,
        receiptNumber = 8,
        receiptDate = 16,
        receiptAmount = 32,
        receiptDescription = 64,
        receiptStatus = 128,
        cancelReason = 256,
        replacesReceiptId = 512,
        issuedAt = 1024,
        donationKind = 2048,
        inKindDescription = 4096,
        valuationBasis = 8192
    };

    void space()
    {
        while (_p < _end && (*_p == u' ' || *_p == u'\n' || *_p == u'\r' || *_p == u'\t')) {
            ++_p;
        }
    }
    bool take(char16_t c)
    {
        if (_p < _end && *_p == c) {
            ++_p;
            return true;
        }
        return false;
    }
    bool literal(const char16_t* word, qsizetype length)
    {
        if (_end - _p < length || std::char_traits<char16_t>::compare(_p, word, size_t(length)) != 0) {
            return false;
        }
        _p += length;
        return true;
    }
    bool null() { return literal(u"null", 4); }

    // A JSON string without escapes as a view into the text, or with escapes decoded into
    // `buffer`. False on anything the general reader might treat differently.
    bool string(QStringView& out, QString& buffer)
    {
        if (!take(u'"')) {
            return false;
        }
        const char16_t* start = _p;
        while (_p < _end && *_p != u'"' && *_p != u'\\' && *_p >= 0x20) {
            ++_p;
        }
        if (_p < _end && *_p == u'"') {
            out = QStringView(start, _p - start);
            ++_p;
            return true;
        }
        buffer = QString(reinterpret_cast<const QChar*>(start), _p - start);
        while (_p < _end) {
            const char16_t c = *_p++;
            if (c == u'"') {
                out = buffer;
                return true;
            }
            if (c < 0x20) {
                return false;
            }
            if (c != u'\\') {
                buffer += QChar(c);
                continue;
            }
            if (_p == _end) {
                return false;
            }
            switch (*_p++) {
            case u'"':
                buffer += u'"';
                break;
            case u'\\':
                buffer += u'\\';
                break;
            case u'/':
                buffer += u'/';
                break;
            case u'b':
                buffer += u'\b';
                break;
            case u'f':
                buffer += u'\f';
                break;
            case u'n':
                buffer += u'\n';
                break;
            case u'r':
                buffer += u'\r';
                break;
            case u't':
                buffer += u'\t';
                break;
            case u'u': {
                if (_end - _p < 4) {
                    return false;
                }
                char16_t unit = 0;
                for (int i = 0; i < 4; ++i) {
                    const char16_t h = *_p++;
                    const int digit = h >= u'0' && h <= u'9'   ? h - u'0'
                                      : h >= u'a' && h <= u'f' ? h - u'a' + 10
                                      : h >= u'A' && h <= u'F' ? h - u'A' + 10
                                                               : -1;
                    if (digit < 0) {
                        return false;
                    }
                    unit = char16_t(unit * 16 + digit);
                }
                if (unit >= 0xd800 && unit <= 0xdfff) {
                    return false; // surrogate escapes: leave them to the general reader
                }
                buffer += QChar(unit);
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }

    // A JSON integer: "-"? digits, no leading zero, no fraction or exponent, at most 15 digits.
    bool integer(qint64& out)
    {
        const bool negative = take(u'-');
        const char16_t* digits = _p;
        qint64 value = 0;
        while (_p < _end && *_p >= u'0' && *_p <= u'9') {
            // Past 15 digits the text is refused below; stop adding before the value overflows.
            if (_p - digits < 15) {
                value = value * 10 + (*_p - u'0');
            }
            ++_p;
        }
        const qsizetype count = _p - digits;
        if (count == 0 || count > 15 || (count > 1 && *digits == u'0')) {
            return false;
        }
        if (_p < _end && (*_p == u'.' || *_p == u'e' || *_p == u'E')) {
            return false;
        }
        out = negative ? -value : value;
        return true;
    }

    // Any JSON number, read as the double it denotes (correctly rounded, as the reader does).
    bool number(double& out)
    {
        const char16_t* start = _p;
        take(u'-');
        const char16_t* intStart = _p;
        while (_p < _end && *_p >= u'0' && *_p <= u'9') {
            ++_p;
        }
        if (_p == intStart || (_p - intStart > 1 && *intStart == u'0')) {
            return false;
        }
        if (take(u'.')) {
            const char16_t* f = _p;
            while (_p < _end && *_p >= u'0' && *_p <= u'9') {
                ++_p;
            }
            if (_p == f) {
                return false;
            }
        }
        if (_p < _end && (*_p == u'e' || *_p == u'E')) {
            return false; // exponents are rare here: the general reader handles them
        }
        char ascii[64];
        const qsizetype length = _p - start;
        if (length >= qsizetype(sizeof ascii)) {
            return false;
        }
        for (qsizetype i = 0; i < length; ++i) {
            ascii[i] = char(start[i]);
        }
        const auto result = std::from_chars(ascii, ascii + length, out);
        return result.ec == std::errc() && std::isfinite(out);
    }

    bool dateTime(QStringView text, QDateTime& out)
    {
        // The backend's own form "yyyy-MM-dd HH:mm:ss" with values in range: built directly,
        // and each distinct value only once (building a local date-time consults the time zone).
        auto d = [&](qsizetype i) { return int(text[i].unicode()) - '0'; };
        auto digits = [&](std::initializer_list<qsizetype> at) {
            for (const qsizetype i : at) {
                if (text[i] < u'0' || text[i] > u'9') {
                    return false;
                }
            }
            return true;
        };
        if (text.size() == 19 && text[4] == u'-' && text[7] == u'-' && text[10] == u' ' && text[13] == u':' &&
            text[16] == u':' && digits({0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})) {
            const int year = d(0) * 1000 + d(1) * 100 + d(2) * 10 + d(3);
            const int month = d(5) * 10 + d(6);
            const int day = d(8) * 10 + d(9);
            const int hour = d(11) * 10 + d(12);
            const int minute = d(14) * 10 + d(15);
            const int second = d(17) * 10 + d(18);
            if (month >= 1 && month <= 12 && day >= 1 && day <= 28 && hour < 24 && minute < 60 && second < 60) {
                const qint64 key = ((((qint64(year) * 13 + month) * 32 + day) * 24 + hour) * 60 + minute) * 60 + second;
                auto it = _dates.constFind(key);
                if (it == _dates.cend()) {
                    it = _dates.insert(key,
                                       QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime));
                }
                out = *it;
                return true;
            }
        }
        try {
            out = NVHelper::dateTimeFromMySQLDateTime(text.toString());
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    // Skips any well-formed JSON value of a member we do not read.
    bool skipValue(int depth = 0)
    {
        if (depth > 64 || _p == _end) {
            return false;
        }
        QStringView view;
        QString buffer;
        double number = 0;
        switch (*_p) {
        case u'"':
            return string(view, buffer);
        case u'n':
            return null();
        case u't':
            return literal(u"true", 4);
        case u'f':
            return literal(u"false", 5);
        case u'[':
        case u'{': {
            const bool object = *_p++ == u'{';
            const char16_t close = object ? u'}' : u']';
            space();
            if (take(close)) {
                return true;
            }
            for (;;) {
                if (object) {
                    if (!string(view, buffer)) {
                        return false;
                    }
                    space();
                    if (!take(u':')) {
                        return false;
                    }
                    space();
                }
                if (!skipValue(depth + 1)) {
                    return false;
                }
                space();
                if (take(close)) {
                    return true;
                }
                if (!take(u',')) {
                    return false;
                }
                space();
            }
        }
        default:
            if (*_p == u'-' || (*_p >= u'0' && *_p <= u'9')) {
                // Exponent forms are given up on by number(): fine, the general reader decides.
                return this->number(number);
            }
            return false;
        }
    }

    bool receipt(KVReceipt& r)
    {
        if (!take(u'{')) {
            return false;
        }
        unsigned seen = 0;
        space();
        if (take(u'}')) {
            return false; // required members missing: the general road raises
        }
        QStringView key;
        QString keyBuffer;
        QStringView text;
        QString textBuffer;
        for (;;) {
            if (!string(key, keyBuffer)) {
                return false;
            }
            space();
            if (!take(u':')) {
                return false;
            }
            space();
            const Member member = memberOf(key);
            if (member != 0 && (seen & member)) {
                return false; // a repeated member: the general road decides which one counts
            }
            seen |= member;
            switch (member) {
            case receiptId:
            case receiptIdHash:
            case receiptDescription:
            case receiptStatus:
            case cancelReason:
            case replacesReceiptId:
            case issuedAt:
            case donationKind:
            case inKindDescription:
            case valuationBasis:
                if (null()) {
                    break; // absent
                }
                if (member == receiptId || member == replacesReceiptId) {
                    qint64 id = 0;
                    if (!integer(id)) {
                        return false;
                    }
                    (member == receiptId ? r.receiptId : r.replacesReceiptId) = id;
                } else if (member == issuedAt) {
                    QDateTime at;
                    if (!string(text, textBuffer) || !dateTime(text, at)) {
                        return false;
                    }
                    r.issuedAt = at;
                } else {
                    if (!string(text, textBuffer)) {
                        return false;
                    }
                    (member == receiptIdHash        ? r.receiptIdHash
                     : member == receiptDescription ? r.receiptDescription
                     : member == receiptStatus      ? r.receiptStatus
                     : member == donationKind       ? r.donationKind
                     : member == inKindDescription  ? r.inKindDescription
                     : member == valuationBasis     ? r.valuationBasis
                                                    : r.cancelReason) = text.toString();
                }
                break;
            case donorId:
                if (!integer(r.donorId)) {
                    return false;
                }
                break;
            case receiptNumber:
                if (!integer(r.receiptNumber)) {
                    return false;
                }
                break;
            case receiptDate:
                if (!string(text, textBuffer) || !dateTime(text, r.receiptDate)) {
                    return false;
                }
                break;
            case receiptAmount: {
                // Through the double, exactly as the general road rounds it; 0 and negative
                // amounts from older databases are read as they are.
                double rand = 0;
                const auto amount = number(rand) ? Money::fromRand(rand) : std::nullopt;
                if (!amount) {
                    return false;
                }
                r.receiptAmount = *amount;
                break;
            }
            default:
                if (!skipValue()) {
                    return false;
                }
            }
            space();
            if (take(u'}')) {
                break;
            }
            if (!take(u',')) {
                return false;
            }
            space();
        }
        const unsigned required = donorId | receiptNumber | receiptDate | receiptAmount;
        return (seen & required) == required;
    }

    static Member memberOf(QStringView key)
    {
        switch (key.size()) {
        case 8:
            return key == u"issuedAt" ? issuedAt : Member(0);
        case 12:
            return key == u"cancelReason" ? cancelReason : key == u"donationKind" ? donationKind : Member(0);
        case 14:
            return key == u"valuationBasis" ? valuationBasis : Member(0);
        case 17:
            return key == u"replacesReceiptId"   ? replacesReceiptId
                   : key == u"inKindDescription" ? inKindDescription
                                                 : Member(0);
        case 7:
            return key == u"donorId" ? donorId : Member(0);
        case 9:
            return key == u"receiptId" ? receiptId : Member(0);
        case 11:
            return key == u"receiptDate" ? receiptDate : Member(0);
        case 13:
            return key == u"receiptIdHash"   ? receiptIdHash
                   : key == u"receiptNumber" ? receiptNumber
                   : key == u"receiptAmount" ? receiptAmount
                   : key == u"receiptStatus" ? receiptStatus
                                             : Member(0);
        case 18:
            return key == u"receiptDescription" ? receiptDescription : Member(0);
        default:
            return Member(0);
        }
    }

    const char16_t* _p;
    const char16_t* _end;
    QHash<qint64, QDateTime> _dates;
};

} // namespace

std::optional<QList<KVReceipt>> scanReceiptList(const QString& reply)
{
    return ReceiptScanner(reply).scan();
}

QList<KVReceipt> decodeReceiptList(const QString& reply)
{
    if (std::optional<QList<KVReceipt>> quick = ReceiptScanner(reply).scan()) {
        return std::move(*quick);
    }
    return decodeWithDocument(reply);
}

namespace {

// `bytes` decoded strictly from UTF-8 between `before` and `after` (each a character or none);
// nothing when the bytes are not valid UTF-8.
std::optional<QString> decodeUtf8Between(QByteArrayView bytes, char16_t before, char16_t after)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text(bytes.size() + 2, Qt::Uninitialized);
    QChar* out = text.data();
    if (before)
        *out++ = QChar(before);
    out = decoder.appendToBuffer(out, bytes);
    if (decoder.hasError())
        return std::nullopt;
    if (after)
        *out++ = QChar(after);
    text.truncate(out - text.constData());
    return text;
}

std::optional<QList<KVReceipt>> scanHalf(QByteArrayView bytes, char16_t before, char16_t after)
{
    const std::optional<QString> text = decodeUtf8Between(bytes, before, after);
    return text ? ReceiptScanner(*text).scan() : std::nullopt;
}

} // namespace

QList<KVReceipt> decodeReceiptListUtf8(const QByteArray& body)
{
    // Cut at the first "},{" past the middle: the first half is read as the text up to the
    // cut and "]", the second as "[" and the rest. The pattern may also stand inside a string;
    // only when the first half reads as a whole list of receipts did the cut fall between two
    // elements of the outer list (the text before it parses the same either way), and then the
    // two halves hold exactly its elements. Anything else takes the usual road on the whole
    // reply, which decides (and raises).
    constexpr qsizetype worthSplitting = 1 << 20;
    const qsizetype cut = body.size() >= worthSplitting ? body.indexOf("},{\"", body.size() / 2) : -1;
    if (cut >= 0) {
        const QByteArrayView all(body);
        std::optional<QList<KVReceipt>> second;
        std::exception_ptr failure;
        std::thread other([&] {
            try {
                second = scanHalf(all.sliced(cut + 2), u'[', 0);
            } catch (...) {
                failure = std::current_exception();
            }
        });
        std::optional<QList<KVReceipt>> first;
        try {
            first = scanHalf(all.first(cut + 1), 0, u']');
        } catch (...) {
            other.join();
            throw;
        }
        other.join();
        if (failure)
            std::rethrow_exception(failure);
        if (first && second) {
            first->append(std::move(*second));
            return std::move(*first);
        }
    }
    return decodeReceiptList(NVNetwork::decodeUtf8Strict(body));
}

QList<KVReceipt> decodeReceiptListWithDocument(const QString& reply)
{
    return decodeWithDocument(reply);
}
