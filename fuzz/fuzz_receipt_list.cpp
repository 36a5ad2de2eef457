// The receipt list scanner takes a quick road for the replies the backend sends; whatever it
// accepts, the JSON document road must give the same receipts.
#include "classes/receipt_list_decoder.h"
#include "core/nv_json.h"
#include "decode_error.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString reply = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto quick = scanReceiptList(reply);
    if (!quick) {
        return 0;
    }
    try {
        if (decodeReceiptListWithDocument(reply) != *quick) {
            std::fprintf(stderr, "the quick road read other receipts than the document road\n");
            std::abort();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "the quick road accepted what the document road refuses: %s\n", e.what());
        std::abort();
    }
    return 0;
}
