// The records' fromJson sees every reply the application reads. What it accepts must survive
// toJson and fromJson again unchanged.
#include "api/json_text.h"
#include "decode_error.h"
#include "kv_client.h"
#include "kv_donor.h"
#include "kv_donor_redacted.h"
#include "kv_receipt.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Input that fromJson refuses is ignored. Anything it accepts must be written by toJson as a JSON
// object, and that object must decode without error to a record equal to the first; any other
// outcome aborts with the written JSON.
template <class Record> void roundTrip(const QJsonObject& object)
{
    Record first;
    try {
        first = Record::fromJson(object);
    } catch (const KVDecodeError&) {
        return;
    }
    const QByteArray json = first.toJson();
    // Zero-initialised so the error code read below is defined.
    QJsonParseError error{};
    const QJsonDocument again = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !again.isObject()) {
        std::fprintf(stderr, "toJson wrote no JSON object: %s\n", json.constData());
        std::abort();
    }
    try {
        if (!(Record::fromJson(again.object()) == first)) {
            std::fprintf(stderr, "round trip changed the record: %s\n", json.constData());
            std::abort();
        }
    } catch (const KVDecodeError& e) {
        std::fprintf(stderr, "toJson wrote what fromJson refuses (%s): %s\n", e.what(), json.constData());
        std::abort();
    }
}

// The service reads a posted amount from its text as sent: that text must be the member the
// JSON document reader sees.
void memberTextAgrees(const QByteArray& bytes, const QJsonObject& object)
{
    (void)dms::api::hasLoneSurrogateEscape(bytes);
    const auto text = dms::api::memberText(bytes, QLatin1StringView("receiptAmount"));
    if (!text) {
        return;
    }
    // Wrapping the raw member text in brackets lets the document reader parse a lone value of any
    // JSON type. It must give exactly one element equal to what the reader saw in the whole
    // object.
    const QJsonDocument alone = QJsonDocument::fromJson("[" + *text + "]");
    if (!alone.isArray() || alone.array().size() != 1 ||
        alone.array().at(0) != object.value(QLatin1StringView("receiptAmount"))) {
        std::fprintf(stderr, "memberText read another value: %s\n", text->constData());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Only JSON objects go on; any other input ends the run.
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject()) {
        return 0;
    }
    const QJsonObject object = doc.object();
    // The same object goes to each record type in turn, and each may refuse it on its own.
    memberTextAgrees(bytes, object);
    roundTrip<KVClient>(object);
    roundTrip<KVDonor>(object);
    roundTrip<KVReceipt>(object);
    try {
        (void)KVDonorRedacted::fromJson(object).nameToDisplay();
    } catch (const KVDecodeError&) {
    }
    return 0;
}
