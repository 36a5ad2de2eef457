#pragma once

#include <QString>
#include <stdexcept>

// A mail problem told in words for the user: bad settings, an unreadable record of sent mail.
// The text never holds the password.
class MailError : public std::runtime_error {
public:
    explicit MailError(const QString& message) : std::runtime_error(message.toStdString()), _message(message) {}
    const QString& message() const { return _message; }

private:
    QString _message;
};
