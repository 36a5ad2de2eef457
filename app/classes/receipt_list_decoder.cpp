#include "classes/receipt_list_decoder.h"

#include "core/nv_json.h"
#include "decode_error.h"

#include <QJsonArray>
#include <QJsonObject>

QList<KVReceipt> decodeReceiptList(const QString& reply) {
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
