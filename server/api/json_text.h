#pragma once

// Readers of posted JSON text as it was sent, for what the JSON document reader loses: the
// decimal digits of a number, and escapes it repairs silently.

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1StringView>
#include <optional>

namespace dms::api {

// The text of the value of the top-level member `key` of a JSON object ("12.50", "\"x\""), as
// sent. Nothing when the text is no object, the member is missing, or it appears twice.
std::optional<QByteArray> memberText(QByteArrayView json, QLatin1StringView key);

// A "\u" escape naming one half of a UTF-16 surrogate pair without the other half, which the
// JSON document reader would turn into other characters.
bool hasLoneSurrogateEscape(QByteArrayView json);

} // namespace dms::api
