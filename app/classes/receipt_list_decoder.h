#pragma once

#include "kv_receipt.h"

#include <QList>
#include <QString>

// Decodes a reply holding a JSON array of receipt objects, with the strictness of
// KVReceipt::fromJson. Throws NVJsonFormatException when the text is not JSON and
// KVDecodeError when it is JSON of the wrong form.
QList<KVReceipt> decodeReceiptList(const QString& reply);
