#pragma once

#include <QString>
#include <optional>

// Field rules: each yields the message to show, or nothing when the text is valid.
// Texts are judged exactly as entered (no trimming).
class KVEmailFieldValidator {
public:
    // Sign-in: loose on purpose (an "@" and a "." anywhere); the service judges the address.
    static std::optional<QString> validate(const QString& text);
    // An address captured to be kept and printed: empty passes (the field is optional);
    // otherwise one "@" with text before it, a domain after it with a "." inside, no blanks.
    static std::optional<QString> validateCaptured(const QString& text);
};

// A telephone number captured to be kept and printed: empty passes; otherwise digits, blanks,
// "+", "(", ")" and "-" only, with at least one digit.
class KVTelephoneFieldValidator {
public:
    static std::optional<QString> validate(const QString& text);
};

class KVPasswordFieldValidator {
public:
    // Length counted in UTF-16 code units; no upper limit, no rule on character kinds.
    static std::optional<QString> validate(const QString& text);
};

class KVRequiredFieldValidator {
public:
    // A text of blanks only is valid.
    static std::optional<QString> validate(const QString& text);
};
