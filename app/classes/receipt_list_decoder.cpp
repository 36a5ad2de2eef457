#include "classes/receipt_list_decoder.h"

#include "classes/json_object_list.h"

#include "core/nv_json.h"
#include "core/nv_network.h"
#include "decode_error.h"

#include <QJsonArray>
#include <QJsonObject>
#include <iterator>
#include <optional>
#include <string_view>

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
        _seen = 0;
        _r = KVReceipt();
        return true;
    }
    bool member(int id, std::string_view token) override
    {
        if (_seen & (1u << id))
            return false; // a repeated member: the document road decides which one counts
        _seen |= 1u << id;
        switch (Member(id)) {
        case receiptId:
            return optionalInteger(token, _r.receiptId);
        case replacesReceiptId:
            return optionalInteger(token, _r.replacesReceiptId);
        case receiptIdHash:
            return optionalText(token, _r.receiptIdHash);
        case receiptDescription:
            return optionalText(token, _r.receiptDescription);
        case donationKind:
            return optionalText(token, _r.donationKind);
        case inKindDescription:
            return optionalText(token, _r.inKindDescription);
        case valuationBasis:
            return optionalText(token, _r.valuationBasis);
        case receiptStatus:
            return optionalText(token, _r.receiptStatus);
        case cancelReason:
            return optionalText(token, _r.cancelReason);
        case donorId:
            return JsonObjectList::integer(token, _r.donorId);
        case receiptNumber:
            return JsonObjectList::integer(token, _r.receiptNumber);
        case receiptDate:
            return _dates.read(token, _r.receiptDate);
        case issuedAt: {
            if (JsonObjectList::isNull(token))
                return true;
            QDateTime at;
            if (!_dates.read(token, at))
                return false;
            _r.issuedAt = std::move(at);
            return true;
        }
        case receiptAmount: {
            // Through the double, exactly as the document road rounds it; 0 and negative
            // amounts from older databases are read as they are.
            double rand = 0;
            const auto amount = JsonObjectList::number(token, rand) ? Money::fromRand(rand) : std::nullopt;
            if (!amount)
                return false;
            _r.receiptAmount = *amount;
            return true;
        }
        }
        return false;
    }
    bool end() override
    {
        constexpr unsigned required = 1u << donorId | 1u << receiptNumber | 1u << receiptDate | 1u << receiptAmount;
        if ((_seen & required) != required)
            return false; // the document road raises
        receipts.append(std::move(_r));
        return true;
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
    KVReceipt _r;
    JsonObjectList::DateTimes _dates;
};

std::optional<QList<KVReceipt>> scanUtf8(const QByteArray& body)
{
    ReceiptSink sink;
    // A rough size guess from the length keeps reallocation out of the loop.
    sink.receipts.reserve(body.size() / 150 + 1);
    if (!JsonObjectList::read(body, sink))
        return std::nullopt;
    return std::move(sink.receipts);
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
    return decodeWithDocument(NVNetwork::decodeUtf8Strict(body));
}

QList<KVReceipt> decodeReceiptListWithDocument(const QString& reply)
{
    return decodeWithDocument(reply);
}
