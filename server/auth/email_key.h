#pragma once

#include <QString>

namespace dms {

// The form in which e-mail addresses are compared, for sign-in and for "used by another
// organisation": trimmed, NFKC-normalised and case-folded, so that "ＡＢ@example.org" and
// "ab@example.org" are one address.
QString emailKey(const QString& email);

// An address holding what no reader can see or tell apart: invisible or control characters
// (a zero-width space), or a part that mixes Latin letters with letters of another script
// ("exаmple" with a Cyrillic "а").
bool isDeceptiveEmail(const QString& email);

} // namespace dms
