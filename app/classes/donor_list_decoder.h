#pragma once

#include "classes/donor_list.h"

#include <QByteArray>
#include <QString>
#include <optional>

// Decodes a reply holding a JSON array of redacted donors into the lean list, with the
// strictness of KVDonorRedacted::fromJson; "needsAttention" (true, false or null) and
// "marketingConsent" (text or null) are read when present. Throws NVJsonFormatException when
// the text is not JSON, KVDecodeError when it is JSON of the wrong form and
// NVDecodeCharsetException when the bytes are not UTF-8. The replies the backend sends are read
// straight into rows (JsonObjectList); anything unusual takes the JSON document road, which
// decides.
DonorList decodeDonorListUtf8(const QByteArray& body);
// Always the JSON document road (for tests and measurements).
DonorList decodeDonorListWithDocument(const QString& reply);
// Only the quick road: nothing when it leaves the reply to the JSON document road.
std::optional<DonorList> scanDonorList(const QByteArray& body);
