/*
 * Points the application's network settings at a test backend and resets the provider stores, so a
 * case starts with no cached client or address. BackendSwap saves the settings and, if there are
 * any, the signed-in client. On destruction it restores both by resetting the stores and passing
 * the client's JSON back through the normal sign-in path.
 */
#include "client_fixture.h"

#include "classes/providers/provider_client.h"
#include "constants_network.h"
#include "main_providers.h"

namespace test_support {

void useBackend(const QString& baseUrl)
{
    ConstantsNetwork::instance().envVars =
        KVEnvVars{baseUrl + QStringLiteral("/api"), baseUrl + QStringLiteral("/uploads"), QStringLiteral("1.0.0")};
    Providers::resetForTests();
}

void useNoSettings()
{
    ConstantsNetwork::instance().envVars.reset();
    Providers::resetForTests();
}

BackendSwap::BackendSwap(const QString& baseUrl) : _settings(ConstantsNetwork::instance().envVars)
{
    // Without settings there is no store to ask (it would refuse to be made).
    if (_settings)
        _client = Providers::client().client();
    // This must follow the client capture, because useBackend resets the stores and the reset
    // drops the signed-in client.
    useBackend(baseUrl);
}

BackendSwap::~BackendSwap()
{
    // The settings go back before the reset, so the fresh stores are built for the earlier service
    // before the saved client is signed in again.
    ConstantsNetwork::instance().envVars = _settings;
    Providers::resetForTests();
    if (_client)
        signInAs(QString::fromUtf8(_client->toJson()));
}

bool signInAs(const QString& record)
{
    return Providers::client().processClient(record);
}

QString clientRecord()
{
    return QStringLiteral(R"({"clientId": 7, "clientIdHash": "abc", "clientName": "N", "clientName_af": "N",
        "emailAddress": "n@example.org", "password": "", "telephone": "1", "postalAddress": "p",
        "physicalAddress": "p", "enabled": true})");
}

} // namespace test_support
