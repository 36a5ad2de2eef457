/*
 * Reads a receipt from a JSON object and writes it back as JSON text, with dates in the backend's
 * date-time text and the amount written through the writer's amount form; the hash mixes the
 * receipt's identity and amount.
 */
#include "kv_receipt.h"

#include "json_fields.h"
#include "json_writer.h"

#include <QHashFunctions>

using namespace json_fields;
using L = QLatin1StringView;

KVReceipt KVReceipt::fromJson(const QJsonObject& o)
{
    KVReceipt r;
    // The receipt's own id and hash are optional, so a receipt not yet stored decodes too, unlike
    // the donor id and number it belongs to.
    r.receiptId = optionalInteger(o, L("receiptId"));
    r.receiptIdHash = optionalText(o, L("receiptIdHash"));
    r.donorId = requiredInteger(o, L("donorId"));
    r.receiptNumber = requiredInteger(o, L("receiptNumber"));
    r.receiptDate = requiredDateTime(o, L("receiptDate"));
    r.receiptAmount = requiredReceiptAmount(o, L("receiptAmount"));
    r.receiptDescription = optionalText(o, L("receiptDescription"));
    r.donationKind = optionalText(o, L("donationKind"));
    r.inKindDescription = optionalText(o, L("inKindDescription"));
    r.valuationBasis = optionalText(o, L("valuationBasis"));
    r.receiptStatus = optionalText(o, L("receiptStatus"));
    r.cancelReason = optionalText(o, L("cancelReason"));
    r.replacesReceiptId = optionalInteger(o, L("replacesReceiptId"));
    r.issuedAt = optionalDateTime(o, L("issuedAt"));
    return r;
}

QByteArray KVReceipt::toJson() const
{
    JsonWriter w;
    w.beginObject();
    w.key("receiptId").value(receiptId);
    w.key("receiptIdHash").value(receiptIdHash);
    w.key("donorId").value(donorId);
    w.key("receiptNumber").value(receiptNumber);
    // The receipt date goes out as "yyyy-MM-dd HH:mm:ss" through NVHelper, local time with no
    // zone.
    w.key("receiptDate").value(NVHelper::dateTimeToMySQLDateTime(receiptDate));
    w.key("receiptAmount").amount(receiptAmount);
    w.key("receiptDescription").value(receiptDescription);
    w.key("donationKind").value(donationKind);
    w.key("inKindDescription").value(inKindDescription);
    w.key("valuationBasis").value(valuationBasis);
    w.key("receiptStatus").value(receiptStatus);
    w.key("cancelReason").value(cancelReason);
    w.key("replacesReceiptId").value(replacesReceiptId);
    // An absent issuedAt stays an empty optional instead of being formatted, so no text is ever
    // made from a missing date.
    w.key("issuedAt")
        .value(issuedAt ? std::optional<QString>(NVHelper::dateTimeToMySQLDateTime(*issuedAt))
                        : std::optional<QString>());
    w.endObject();
    return w.take();
}

size_t qHash(const KVReceipt& r, size_t seed)
{
    // A receipt without an id hashes as id -1. Every member mixed in is also compared by
    // operator==, so equal receipts hash alike.
    return qHashMulti(seed, r.receiptId.value_or(-1), r.donorId, r.receiptNumber, r.receiptAmount.cents());
}
