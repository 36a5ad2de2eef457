#pragma once

#include "core/nv_network.h"
#include "kv_client.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <optional>

// The signed-in client: signs in, refreshes, updates, changes the password, uploads and
// removes the logo, forgets the client on log-out. Emits changed() after each change.
class ClientProvider : public QObject {
    Q_OBJECT
public:
    // Binds to ConstantsNetwork::instance().apiWithVersion(); throws std::logic_error when the
    // settings are not loaded yet.
    explicit ClientProvider(QObject* parent = nullptr);
    ClientProvider(const QString& baseAddress, QObject* parent);

    const std::optional<KVClient>& client() const { return _client; }
    // What the signed-in person may do, for screens to offer only that (the service refuses
    // the rest). Before sign-in nothing is known and nothing is withheld.
    bool mayChangeRecords() const { return !_client || _client->mayChangeRecords(); }
    bool mayAdminister() const { return !_client || _client->mayAdminister(); }
    NVNetwork& network() { return *_network; }

    // True when a client record arrived and decoded. A JSON null reply: notifies, keeps the
    // held client, false. Transport errors, non-200 replies and non-JSON replies are raised.
    QCoro::Task<bool> login(QString emailAddress, QString password);
    // Decodes a reply into the held client (true) or clears it (false); notifies either way.
    bool processClient(const QString& text);
    QCoro::Task<bool> refreshClientData(QString clientIdHash, qint64 clientId);
    // The organisation's settings for the IT3(d) return; sent only when given (an older form
    // leaves them as they are).
    struct SarsSettings {
        QString contactName;
        QString contactTelephone;
        QString contactEmail;
        QString sourceId;
    };
    // Notifies whatever the reply; true when the reply is exactly "SUCCESS".
    QCoro::Task<bool> updateClient(QString clientIdHash, qint64 clientId, QString clientName, QString clientName_af,
                                   QString emailAddress, QString telephone, QString postalAddress,
                                   QString physicalAddress, QString fundNumber, QString npoNumber, QString ngoNumber,
                                   QString pboNumber, QString incomeTaxNumber,
                                   std::optional<SarsSettings> sars = std::nullopt);
    // No notification; true when the reply is exactly "SUCCESS". With `currentPassword` the
    // service changes the password only when it is the one in use.
    QCoro::Task<bool> changePassword(QString clientIdHash, qint64 clientId, QString password,
                                     std::optional<QString> currentPassword = std::nullopt);
    // The reply of the last updateClient or changePassword that was not "SUCCESS" (the
    // service's reason for the refusal); empty after one that succeeded.
    const QString& lastRefusal() const { return _lastRefusal; }
    // Never raises: any failure is false without notification.
    QCoro::Task<bool> uploadClientLogo(QString filePath);
    QCoro::Task<bool> removeClientLogo();
    void logout();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<bool> _fetchClient(QString path, NVFields fields);
    // processClient for a reply of `endpoint`: a reply that does not decode is also logged.
    bool _processClient(const QString& text, const QString& endpoint);
    NVFields _heldClientFields() const;

    NVNetwork* _network;
    std::optional<KVClient> _client;
    QString _lastRefusal;
};
