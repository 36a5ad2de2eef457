/*
 * Talks to the backend's client endpoints through its own NVNetwork and holds the signed-in
 * client. login() and refreshClientData() go through _fetchClient(), which checks that the reply
 * is JSON and then passes it to _processClient() to replace or clear the held client.
 * updateClient() and changePassword() keep the service's refusal text. The logo calls read the id
 * hash and id from the held client, so they need a prior sign-in.
 */
#include "classes/providers/provider_client.h"

#include "constants_network.h"
#include "core/nv_json.h"
#include "core/request_log.h"

#include <QJsonObject>
#include <stdexcept>

// ConstantsNetwork is consulted before delegating, so its throw leaves no half-made provider.
ClientProvider::ClientProvider(QObject* parent) : ClientProvider(ConstantsNetwork::instance().apiWithVersion(), parent)
{
}

// _network has this provider as its parent and is freed with it.
ClientProvider::ClientProvider(const QString& baseAddress, QObject* parent)
    : QObject(parent), _network(new NVNetwork(baseAddress, this))
{
}

bool ClientProvider::processClient(const QString& text)
{
    // An empty endpoint means a reply that does not decode is not logged.
    return _processClient(text, QString());
}

bool ClientProvider::_processClient(const QString& text, const QString& endpoint)
{
    // Any std::exception from decoding or from KVClient::fromJson clears the held client.
    try {
        const QJsonValue value = NVJson::decode(text);
        if (!value.isObject()) {
            // Valid JSON that is not an object, such as an array, counts as unusable too.
            throw std::runtime_error("not an object");
        }
        _client = KVClient::fromJson(value.toObject());
    } catch (const std::exception&) {
        // Only replies that came from a fetch are logged.
        if (!endpoint.isEmpty()) {
            RequestLog::replyUnusable(endpoint, RequestLog::causeOf(std::current_exception()));
        }
        _client.reset();
        Q_EMIT changed();
        return false;
    }
    Q_EMIT changed();
    return true;
}

QCoro::Task<bool> ClientProvider::_fetchClient(QString path, NVFields fields)
{
    // Transport failures propagate out of this coroutine before anything changes.
    const QString reply = co_await _network->fetchData(path, fields);
    // Not JSON at all is raised before anything changes.
    const QJsonValue value = RequestLog::decoded(path, [&] { return NVJson::decode(reply); });
    // A JSON null reply ends here, leaving _client as it was.
    if (value.isNull()) {
        Q_EMIT changed();
        co_return false;
    }
    // The reply is decoded again inside _processClient. On success listeners hear changed() from
    // there and once more here; on failure the client is already cleared and notified.
    if (_processClient(reply, path)) {
        Q_EMIT changed();
        co_return true;
    }
    co_return false;
}

QCoro::Task<bool> ClientProvider::login(QString emailAddress, QString password)
{
    const NVFields fields{{QStringLiteral("emailAddress"), emailAddress}, {QStringLiteral("password"), password}};
    co_return co_await _fetchClient(QStringLiteral("clients/login.php"), fields);
}

QCoro::Task<bool> ClientProvider::refreshClientData(QString clientIdHash, qint64 clientId)
{
    const NVFields fields{{QStringLiteral("clientIdHash"), clientIdHash},
                          {QStringLiteral("clientId"), QString::number(clientId)}};
    co_return co_await _fetchClient(QStringLiteral("clients/refresh_client_data.php"), fields);
}

QCoro::Task<bool> ClientProvider::updateClient(QString clientIdHash, qint64 clientId, QString clientName,
                                               QString clientName_af, QString emailAddress, QString telephone,
                                               QString postalAddress, QString physicalAddress, QString fundNumber,
                                               QString npoNumber, QString ngoNumber, QString pboNumber,
                                               QString incomeTaxNumber, std::optional<SarsSettings> sars)
{
    NVFields fields{{QStringLiteral("clientIdHash"), clientIdHash},
                    {QStringLiteral("clientId"), QString::number(clientId)},
                    {QStringLiteral("clientName"), clientName},
                    {QStringLiteral("clientName_af"), clientName_af},
                    {QStringLiteral("emailAddress"), emailAddress},
                    {QStringLiteral("telephone"), telephone},
                    {QStringLiteral("postalAddress"), postalAddress},
                    {QStringLiteral("physicalAddress"), physicalAddress},
                    {QStringLiteral("fundNumber"), fundNumber},
                    {QStringLiteral("npoNumber"), npoNumber},
                    {QStringLiteral("ngoNumber"), ngoNumber},
                    {QStringLiteral("pboNumber"), pboNumber},
                    {QStringLiteral("incomeTaxNumber"), incomeTaxNumber}};
    // Without `sars`, the four SARS fields are left out rather than sent empty.
    if (sars) {
        fields.push_back({QStringLiteral("sarsContactName"), sars->contactName});
        fields.push_back({QStringLiteral("sarsContactTelephone"), sars->contactTelephone});
        fields.push_back({QStringLiteral("sarsContactEmail"), sars->contactEmail});
        fields.push_back({QStringLiteral("sarsSourceId"), sars->sourceId});
    }
    const QString path = QStringLiteral("clients/update_client.php");
    const QString reply = co_await _network->fetchData(path, fields);
    // For example, "SUCCESS" clears the refusal, while any other text, such as a reason message,
    // is kept for lastRefusal().
    _lastRefusal = reply == QLatin1String("SUCCESS") ? QString() : reply;
    Q_EMIT changed();
    co_return RequestLog::confirmed(path, reply);
}

QCoro::Task<bool> ClientProvider::changePassword(QString clientIdHash, qint64 clientId, QString password,
                                                 std::optional<QString> currentPassword)
{
    NVFields fields{{QStringLiteral("clientIdHash"), clientIdHash},
                    {QStringLiteral("clientId"), QString::number(clientId)},
                    {QStringLiteral("password"), password}};
    // The current password is sent only when given.
    if (currentPassword)
        fields.append({QStringLiteral("currentPassword"), *currentPassword});
    const QString path = QStringLiteral("clients/change_password.php");
    const QString reply = co_await _network->fetchData(path, fields);
    _lastRefusal = reply == QLatin1String("SUCCESS") ? QString() : reply;
    co_return RequestLog::confirmed(path, reply);
}

NVFields ClientProvider::_heldClientFields() const
{
    // The id hash and id must both be present. The logic_error is caught by the logo calls and
    // turned into false.
    if (!_client || !_client->clientIdHash || !_client->clientId) {
        throw std::logic_error("no signed-in client");
    }
    return {{QStringLiteral("clientIdHash"), *_client->clientIdHash},
            {QStringLiteral("clientId"), QString::number(*_client->clientId)}};
}

QCoro::Task<bool> ClientProvider::uploadClientLogo(QString filePath)
{
    // The try covers both the missing-client throw and network failures, so no exception leaves
    // the task.
    try {
        const QString reply = co_await _network->uploadFile(_heldClientFields(), filePath);
        // Notifies on any reply that arrives, whether or not it confirms.
        Q_EMIT changed();
        co_return RequestLog::confirmed(QStringLiteral("clients/upload_client_logo.php"), reply);
    } catch (const std::exception&) {
        co_return false;
    }
}

QCoro::Task<bool> ClientProvider::removeClientLogo()
{
    try {
        const QString path = QStringLiteral("clients/remove_client_logo.php");
        const QString reply = co_await _network->fetchData(path, _heldClientFields());
        Q_EMIT changed();
        co_return RequestLog::confirmed(path, reply);
    } catch (const std::exception&) {
        co_return false;
    }
}

void ClientProvider::logout()
{
    // _lastRefusal is left as it was.
    _client.reset();
    Q_EMIT changed();
}
