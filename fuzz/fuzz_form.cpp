// The form decoder and the boundary reader see every request body the service accepts.
#include "http/form.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const auto fields = dms::http::decodeForm(bytes)) {
        for (auto it = fields->cbegin(); it != fields->cend(); ++it) {
            // Decoded text is valid UTF-16 made from valid UTF-8: it must survive the trip back.
            if (QString::fromUtf8(it.key().toUtf8()) != it.key() ||
                QString::fromUtf8(it.value().toUtf8()) != it.value()) {
                std::abort();
            }
        }
    }
    const QByteArray boundary = dms::http::multipartBoundary(bytes);
    if (boundary.size() > 70) {
        std::abort();
    }
    return 0;
}
