#pragma once

#include <QJsonObject>
#include <QString>

// The deployment settings: where the backend and the uploaded logos live, the version, and the
// backend's path segment when it differs from the version.
struct KVEnvVars {
    QString apiURL;
    QString uploads;
    QString version;
    // The backend's path segment ("apiVersion"); empty when the settings name none, and then
    // `version` serves, as it did before the two were separate.
    QString apiVersion = {};

    // Each of "apiURL", "uploads" and "version" must hold a JSON string, "apiVersion" a JSON
    // string when present; other members are ignored. Throws KVDecodeError otherwise.
    static KVEnvVars fromJson(const QJsonObject& object);

    // The segment the backend's endpoints live under: apiVersion, or version without it.
    QString pathSegment() const { return apiVersion.isEmpty() ? version : apiVersion; }

    bool operator==(const KVEnvVars&) const = default;
};
