#pragma once

#include <QJsonObject>
#include <QString>

// The deployment settings: where the backend and the uploaded logos live, and the version.
struct KVEnvVars {
    QString apiURL;
    QString uploads;
    QString version;

    // Each of "apiURL", "uploads" and "version" must hold a JSON string; other members are
    // ignored. Throws KVDecodeError otherwise.
    static KVEnvVars fromJson(const QJsonObject& object);

    bool operator==(const KVEnvVars&) const = default;
};
