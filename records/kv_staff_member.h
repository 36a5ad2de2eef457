#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

// A person who signs in for the organisation, as the service lists them for administrators.
struct KVStaffMember {
    qint64 userId = 0;
    QString name;
    QString emailAddress;
    QString role; // "administrator", "capturer" or "viewer"
    bool enabled = true;
    std::optional<QString> lastSignIn; // "yyyy-MM-dd HH:mm:ss", absent before the first sign-in
    bool mustChangePassword = false;
    // Only in the reply that made it (a new person, a reset): shown once, never stored.
    std::optional<QString> temporaryPassword;

    // Throws KVDecodeError when a member is missing or of the wrong JSON type.
    static KVStaffMember fromJson(const QJsonObject& object);
    // The members in declaration order; temporaryPassword only when present.
    QByteArray toJson() const;

    bool operator==(const KVStaffMember&) const = default;
};
