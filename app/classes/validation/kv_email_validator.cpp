/*
 * Validators for single fields; each returns the message to show, or nothing, judged from the text
 * alone.
 */
#include "classes/validation/kv_email_validator.h"

#include <QRegularExpression>

namespace {
QString telephoneText()
{
    return QStringLiteral("Use digits, blanks and + ( ) - only, such as 082 555 1234");
}
} // namespace

std::optional<QString> KVEmailFieldValidator::validate(const QString& text)
{
    if (text.isEmpty())
        return QStringLiteral("Email can't be empty");
    // Deliberately loose: the backend is the judge of an address; this catches slips only.
    if (text.contains(QLatin1Char('@')) && text.contains(QLatin1Char('.')))
        return std::nullopt;
    return QStringLiteral("Email not valid");
}

std::optional<QString> KVEmailFieldValidator::validateCaptured(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    static const QRegularExpression shape(QStringLiteral("^[^@\\s]+@[^@\\s.][^@\\s]*\\.[^@\\s.][^@\\s]*$"));
    if (shape.match(text).hasMatch() && !text.contains(QStringLiteral("..")) && !text.endsWith(QLatin1Char('.')))
        return std::nullopt;
    return QStringLiteral("Email not valid: enter an address such as name@example.co.za");
}

std::optional<QString> KVTelephoneFieldValidator::validate(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    bool digit = false;
    // The first character outside the allowed set ends the scan with the message; "()" passes the
    // scan and then fails for want of a digit.
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            digit = true;
        else if (c != u' ' && c != u'+' && c != u'(' && c != u')' && c != u'-')
            return telephoneText();
    }
    if (!digit)
        return telephoneText();
    return std::nullopt;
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
