#include "classes/validation/kv_email_validator.h"

std::optional<QString> KVEmailFieldValidator::validate(const QString& text)
{
    if (text.isEmpty())
        return QStringLiteral("Email can't be empty");
    // Deliberately loose: the backend is the judge of an address; this catches slips only.
    if (text.contains(QLatin1Char('@')) && text.contains(QLatin1Char('.')))
        return std::nullopt;
    return QStringLiteral("Email not valid");
}

std::optional<QString> KVPasswordFieldValidator::validate(const QString& text)
{
    if (text.size() == 0)
        return QStringLiteral("Password can't be empty");
    if (text.size() < 6)
        return QStringLiteral("Password is too short");
    return std::nullopt;
}

std::optional<QString> KVRequiredFieldValidator::validate(const QString& text)
{
    if (text.isEmpty())
        return QStringLiteral("Required.");
    return std::nullopt;
}
