#pragma once

#include "kv_receipt.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// Decodes a reply holding a JSON array of receipt objects, with the strictness of
// KVReceipt::fromJson. Throws NVJsonFormatException when the text is not JSON and
// KVDecodeError when it is JSON of the wrong form. The replies the backend sends are read
// straight into records (JsonObjectList); anything unusual takes the JSON document road, which
// decides.
QList<KVReceipt> decodeReceiptList(const QString& reply);
// The same for a reply body in UTF-8, decoded strictly as NVUtf8::decodeStrict does
// (and raising what it raises). The quick road reads the bytes without a UTF-16 copy.
QList<KVReceipt> decodeReceiptListUtf8(const QByteArray& body);
// Always the JSON document road (for tests and measurements).
QList<KVReceipt> decodeReceiptListWithDocument(const QString& reply);
// Only the quick road: nothing when it leaves the reply to the JSON document road.
std::optional<QList<KVReceipt>> scanReceiptList(const QString& reply);
