/*
 * Decodes the deployment settings from JSON: three required texts, plus apiVersion, which is empty
 * when absent so pathSegment() falls back to version.
 */
#include "classes/kv_env_vars.h"

#include "json_fields.h"

using L = QLatin1StringView;

KVEnvVars KVEnvVars::fromJson(const QJsonObject& o)
{
    KVEnvVars v;
    v.apiURL = json_fields::requiredText(o, L("apiURL"));
    v.uploads = json_fields::requiredText(o, L("uploads"));
    v.version = json_fields::requiredText(o, L("version"));
    v.apiVersion = json_fields::optionalText(o, L("apiVersion")).value_or(QString());
    return v;
}
