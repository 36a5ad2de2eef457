#pragma once

#include <QString>
#include <optional>

// Field rules: each yields the message to show, or nothing when the text is valid.
// Texts are judged exactly as entered (no trimming).
class KVEmailFieldValidator {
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
