#pragma once

#include <QJsonValue>
#include <QString>
#include <stdexcept>

// The reply text is not JSON at all (empty, plain words, truncated).
class NVJsonFormatException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace NVJson {
// Parses any JSON text, scalars and the literal null included, with white space around it.
// Throws NVJsonFormatException when the text is not exactly one JSON value.
QJsonValue decode(const QString& text);
// True when the text is the JSON literal null (with optional white space around it).
bool isNull(const QString& text);
} // namespace NVJson
