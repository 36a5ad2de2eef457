#pragma once

#include "classes/kv_env_vars.h"
#include "kv_client.h"
#include "scripted_http_server.h"

#include <QString>
#include <optional>

// The application's side of a test's backend: which service its settings name, fresh stores for
// it, and the signed-in client.
namespace test_support {

// Points the settings at the service under `baseUrl` ("http://127.0.0.1:<port>": apiURL
// "<baseUrl>/api", uploads "<baseUrl>/uploads", version "1.0.0") and gives the stores a fresh
// start, so that none still holds a client or an address of an earlier case.
void useBackend(const QString& baseUrl);
// No settings loaded (as before the splash screen has read them), and fresh stores.
void useNoSettings();

// While in scope the application talks to `baseUrl` with fresh stores; when it goes, the
// settings found before come back, with fresh stores holding the client signed in before.
class BackendSwap {
public:
    explicit BackendSwap(const QString& baseUrl);
    ~BackendSwap();
    BackendSwap(const BackendSwap&) = delete;
    BackendSwap& operator=(const BackendSwap&) = delete;

private:
    std::optional<KVEnvVars> _settings;
    std::optional<KVClient> _client;
};

// A scripted reply server that the application talks to while it is in scope (a BackendSwap).
// Only for replies the real service never gives.
class ScopedScriptedBackend : public ScriptedHttpServer {
public:
    ScopedScriptedBackend() : _swap(baseUrl()) {}

private:
    BackendSwap _swap;
};

// The client store holds `record` (a client as the sign-in reply gives it), as after a sign-in
// the service was not asked for. False when the record does not decode.
bool signInAs(const QString& record);
// A signed-in client record with session hash "abc" and client id 7.
QString clientRecord();

} // namespace test_support
