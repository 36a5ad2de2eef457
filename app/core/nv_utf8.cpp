/*
 * Decodes a reply body as UTF-8 in one pass and raises NVDecodeCharsetException instead of
 * returning replacement characters for invalid bytes.
 */
#include "core/nv_utf8.h"

#include <QStringDecoder>

QString NVUtf8::decodeStrict(const QByteArray& body)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(body);
    if (decoder.hasError()) {
        throw NVDecodeCharsetException("the reply is not valid UTF-8");
    }
    return text;
}
