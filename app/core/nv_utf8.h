#pragma once

#include <QByteArray>
#include <QString>
#include <stdexcept>

// The reply body holds bytes that are invalid in the character set it declares.
class NVDecodeCharsetException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace NVUtf8 {
// Strict UTF-8: throws NVDecodeCharsetException on invalid bytes; a byte order mark is kept.
QString decodeStrict(const QByteArray& body);
} // namespace NVUtf8
