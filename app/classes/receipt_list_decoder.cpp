#include "classes/receipt_list_decoder.h"

#include "classes/json_object_list.h"

#include "core/nv_json.h"
#include "core/nv_utf8.h"
#include "decode_error.h"

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <array>
#include <cstring>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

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

// Reads each element straight into a record, member by member (see JsonObjectList).
class ReceiptSink : public JsonObjectList::Sink {
public:
    QList<KVReceipt> receipts;

    int memberOf(std::string_view key) const override { return JsonObjectList::indexOf(key, names); }
    bool begin() override
    {
        // Read straight into its place in the list: no record is moved.
        _seen = 0;
        _r = &receipts.emplaceBack();
        return true;
    }
    bool member(int id, std::string_view token) override
    {
        if (_seen & (1u << id))
            return false; // a repeated member: the document road decides which one counts
        _seen |= 1u << id;
        switch (Member(id)) {
        case receiptId:
            return optionalInteger(token, _r->receiptId);
        case replacesReceiptId:
            return optionalInteger(token, _r->replacesReceiptId);
        case receiptIdHash:
            return optionalText(token, _r->receiptIdHash);
        case receiptDescription:
        case donationKind:
        case inKindDescription:
        case valuationBasis:
        case receiptStatus:
        case cancelReason:
            return _repeated[std::size_t(id)].read(token, textMember(Member(id)));
        case donorId:
            return JsonObjectList::integer(token, _r->donorId);
        case receiptNumber:
            return JsonObjectList::integer(token, _r->receiptNumber);
        case receiptDate:
            return _dates.read(token, _r->receiptDate);
        case issuedAt: {
            if (JsonObjectList::isNull(token))
                return true;
            QDateTime at;
            if (!_dates.read(token, at))
                return false;
            _r->issuedAt = std::move(at);
            return true;
        }
        case receiptAmount: {
            // Through the double, exactly as the document road rounds it; 0 and negative
            // amounts from older databases are read as they are.
            double rand = 0;
            const auto amount = JsonObjectList::number(token, rand) ? Money::fromRand(rand) : std::nullopt;
            if (!amount)
                return false;
            _r->receiptAmount = *amount;
            return true;
        }
        }
        return false;
    }
    bool end() override
    {
        constexpr unsigned required = 1u << donorId | 1u << receiptNumber | 1u << receiptDate | 1u << receiptAmount;
        return (_seen & required) == required; // else the document road raises
    }

private:
    enum Member {
        receiptId,
        receiptIdHash,
        donorId,
        receiptNumber,
        receiptDate,
        receiptAmount,
        receiptDescription,
        donationKind,
        inKindDescription,
        valuationBasis,
        receiptStatus,
        cancelReason,
        replacesReceiptId,
        issuedAt
    };
    static constexpr std::string_view names[] = {
        "receiptId",     "receiptIdHash",      "donorId",           "receiptNumber",     "receiptDate",
        "receiptAmount", "receiptDescription", "donationKind",      "inKindDescription", "valuationBasis",
        "receiptStatus", "cancelReason",       "replacesReceiptId", "issuedAt"};

    std::optional<QString>& textMember(Member id)
    {
        switch (id) {
        case receiptDescription:
            return _r->receiptDescription;
        case donationKind:
            return _r->donationKind;
        case inKindDescription:
            return _r->inKindDescription;
        case valuationBasis:
            return _r->valuationBasis;
        case receiptStatus:
            return _r->receiptStatus;
        default:
            return _r->cancelReason;
        }
    }

    // The texts of a member that repeat from receipt to receipt (a status, a kind, a common
    // description): each is decoded once and then shared.
    class RepeatedTexts {
    public:
        bool read(std::string_view token, std::optional<QString>& out)
        {
            for (const auto& [raw, text] : _known) {
                if (raw == token) {
                    out = text;
                    return true;
                }
            }
            if (!optionalText(token, out))
                return false;
            if (_known.size() < kept && out)
                _known.emplace_back(std::string(token), *out);
            return true;
        }

    private:
        static constexpr std::size_t kept = 8;
        std::vector<std::pair<std::string, QString>> _known;
    };

    static bool optionalText(std::string_view token, std::optional<QString>& out)
    {
        if (JsonObjectList::isNull(token))
            return true; // absent
        QString text;
        if (!JsonObjectList::text(token, text))
            return false;
        out = std::move(text);
        return true;
    }
    static bool optionalInteger(std::string_view token, std::optional<qint64>& out)
    {
        if (JsonObjectList::isNull(token))
            return true;
        qint64 value = 0;
        if (!JsonObjectList::integer(token, value))
            return false;
        out = value;
        return true;
    }

    unsigned _seen = 0;
    KVReceipt* _r = nullptr;
    JsonObjectList::DateTimes _dates;
    std::array<RepeatedTexts, std::size(names)> _repeated;
};

std::optional<QList<KVReceipt>> scanWhole(const QByteArray& body)
{
    ReceiptSink sink;
    // A rough size guess from the length keeps reallocation out of the loop.
    sink.receipts.reserve(body.size() / 150 + 1);
    if (!JsonObjectList::read(body, sink))
        return std::nullopt;
    return std::move(sink.receipts);
}

// Where a long array can be cut in two near its middle: a '}' followed by ',' and '{' (blanks
// between), as the end of the first part (one past the '}') and the start of the second (the
// '{'). Nothing when none is near. Whether that '}' closes an element of the array shows only
// when the first part reads as an array: cut inside a text or a nested value, it does not.
struct Cut {
    qsizetype firstEnd;
    qsizetype secondFrom;
};

std::optional<Cut> cutNearMiddle(const QByteArray& body)
{
    const char* const data = body.constData();
    const qsizetype size = body.size();
    const qsizetype end = std::min(size, size / 2 + (qsizetype(1) << 16));
    auto skipBlanks = [&](qsizetype at) {
        while (at < size && (data[at] == ' ' || data[at] == '\n' || data[at] == '\r' || data[at] == '\t'))
            ++at;
        return at;
    };
    for (qsizetype at = size / 2; at < end; ++at) {
        const void* found = std::memchr(data + at, '}', std::size_t(end - at));
        if (!found)
            return std::nullopt;
        at = static_cast<const char*>(found) - data;
        const qsizetype comma = skipBlanks(at + 1);
        if (comma < size && data[comma] == ',') {
            const qsizetype open = skipBlanks(comma + 1);
            if (open < size && data[open] == '{')
                return Cut{at + 1, open};
        }
    }
    return std::nullopt;
}

// A long reply read in two parts at once, one on another thread: "[" + first elements + "]" and
// "[" + the others + "]". Both must read for the receipts to count; the whole reply is valid
// exactly when both parts are, so nothing is accepted that the whole would refuse.
std::optional<QList<KVReceipt>> scanInTwo(const QByteArray& body)
{
    const std::optional<Cut> cut = cutNearMiddle(body);
    if (!cut)
        return std::nullopt;
    // Each part with room for the reader's padding from the start: one copy of its bytes.
    auto part = [&body](qsizetype from, qsizetype to) {
        QByteArray text;
        text.reserve(to - from + 2 + JsonObjectList::padding());
        const bool first = from == 0;
        if (!first)
            text.append('[');
        text.append(body.constData() + from, to - from);
        if (first)
            text.append(']');
        return text;
    };
    auto second = std::async(std::launch::async, [&] { return scanWhole(part(cut->secondFrom, body.size())); });
    std::optional<QList<KVReceipt>> first = scanWhole(part(0, cut->firstEnd));
    std::optional<QList<KVReceipt>> rest = second.get();
    if (!first || !rest)
        return std::nullopt;
    first->append(std::move(*rest));
    return first;
}

std::optional<QList<KVReceipt>> scanUtf8(const QByteArray& body)
{
    // Below this the second thread costs more than it saves.
    constexpr qsizetype twoThreadsFrom = 1 << 20;
    if (body.size() >= twoThreadsFrom && std::thread::hardware_concurrency() > 1) {
        if (std::optional<QList<KVReceipt>> receipts = scanInTwo(body))
            return receipts;
    }
    return scanWhole(body);
}

} // namespace

std::optional<QList<KVReceipt>> scanReceiptList(const QString& reply)
{
    QByteArray utf8 = reply.toUtf8();
    JsonObjectList::pad(utf8);
    return scanUtf8(utf8);
}

QList<KVReceipt> decodeReceiptList(const QString& reply)
{
    if (std::optional<QList<KVReceipt>> quick = scanReceiptList(reply))
        return std::move(*quick);
    return decodeWithDocument(reply);
}

QList<KVReceipt> decodeReceiptListUtf8(const QByteArray& body)
{
    if (std::optional<QList<KVReceipt>> quick = scanUtf8(body))
        return std::move(*quick);
    return decodeWithDocument(NVUtf8::decodeStrict(body));
}

QList<KVReceipt> decodeReceiptListWithDocument(const QString& reply)
{
    return decodeWithDocument(reply);
}
