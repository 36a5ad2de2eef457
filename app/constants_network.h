#pragma once

#include "classes/kv_env_vars.h"
#include "kv_client.h"

#include <QCoro/QCoroTask>
#include <optional>
#include <stdexcept>

// Raised when the settings asset is missing or does not hold the three required settings.
class SettingsLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The deployment settings, read once from the packaged asset "constants_network/release.env",
// or from the administrator's copy (Assets::administratorPath("release.env"), /etc/dms/release.env
// for an installed package) when that file exists. Nothing is read from the environment or the
// command line.
class ConstantsNetwork {
public:
    static ConstantsNetwork& instance();

    // Reads and parses the asset and sets envVars; throws SettingsLoadError (envVars unchanged)
    // when the file is missing, is not a JSON object, or lacks a text member.
    QCoro::Task<> loadEnvVars();

    // Absent until loadEnvVars has completed; a later load replaces it.
    std::optional<KVEnvVars> envVars;

    // apiURL + "/" + the path segment (apiVersion, else version), not normalised. Throws
    // std::logic_error before the settings are loaded.
    QString apiWithVersion() const;
    // uploads + "/" + clientId + "/" + logoFileName. Throws std::logic_error before the
    // settings are loaded.
    QString logoUrl(const KVClient& client) const;
    // "App Version: " + version. Throws std::logic_error before the settings are loaded.
    QString shownVersion() const;

private:
    ConstantsNetwork() = default;
    const KVEnvVars& loaded() const;
};
