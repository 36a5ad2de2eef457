/*
 * Fetches and changes the organisation's staff through one NVNetwork that the provider creates
 * with itself as parent. getStaff replaces the kept list only after the whole reply decodes, then
 * emits changed(). addStaffMember and resetPassword share _fetchMember, which decodes one member
 * object from the reply. updateStaffMember accepts only the reply SUCCESS. No change method
 * touches the kept list, so it reflects a change only after getStaff runs again.
 */
#include "classes/providers/provider_staff.h"

#include "constants_network.h"
#include "core/nv_json.h"
#include "core/request_log.h"
#include "decode_error.h"

#include <QJsonArray>

StaffProvider::StaffProvider(QObject* parent) : StaffProvider(ConstantsNetwork::instance().apiWithVersion(), parent) {}

StaffProvider::StaffProvider(const QString& baseAddress, QObject* parent)
    : QObject(parent), _network(new NVNetwork(baseAddress, this))
{
}

QCoro::Task<> StaffProvider::getStaff(QString clientIdHash)
{
    const QString path = QStringLiteral("users/get_users.php");
    const NVFields fields{{QStringLiteral("clientIdHash"), clientIdHash}};
    const QString reply = co_await _network->fetchData(path, fields);
    // _staff is assigned only after the decoding lambda returns. A thrown KVDecodeError leaves the
    // previous list in place and emits nothing.
    _staff = RequestLog::decoded(path, [&] {
        const QJsonValue value = NVJson::decode(reply);
        if (!value.isArray()) {
            throw KVDecodeError("the staff reply is not a JSON array");
        }
        QList<KVStaffMember> staff;
        for (const QJsonValue item : value.toArray()) {
            // A single non-object element rejects the whole reply, not just that entry.
            if (!item.isObject()) {
                throw KVDecodeError("a staff member is not a JSON object");
            }
            staff << KVStaffMember::fromJson(item.toObject());
        }
        return staff;
    });
    Q_EMIT changed();
}

// Shared by addStaffMember and resetPassword: the reply must be one JSON object, which becomes the
// member returned to the caller.
QCoro::Task<KVStaffMember> StaffProvider::_fetchMember(QString path, NVFields fields)
{
    const QString reply = co_await _network->fetchData(path, fields);
    co_return RequestLog::decoded(path, [&] {
        const QJsonValue value = NVJson::decode(reply);
        if (!value.isObject()) {
            throw KVDecodeError("the staff member reply is not a JSON object");
        }
        return KVStaffMember::fromJson(value.toObject());
    });
}

QCoro::Task<KVStaffMember> StaffProvider::addStaffMember(QString clientIdHash, QString name, QString emailAddress,
                                                         QString role)
{
    const NVFields fields{{QStringLiteral("clientIdHash"), clientIdHash},
                          {QStringLiteral("name"), name},
                          {QStringLiteral("emailAddress"), emailAddress},
                          {QStringLiteral("role"), role}};
    co_return co_await _fetchMember(QStringLiteral("users/add_user.php"), fields);
}

QCoro::Task<> StaffProvider::updateStaffMember(QString clientIdHash, qint64 userId, QString role, bool enabled)
{
    const QString path = QStringLiteral("users/update_user.php");
    const NVFields fields{{QStringLiteral("clientIdHash"), clientIdHash},
                          {QStringLiteral("userId"), QString::number(userId)},
                          {QStringLiteral("role"), role},
                          {QStringLiteral("enabled"), enabled ? QStringLiteral("true") : QStringLiteral("false")}};
    const QString reply = co_await _network->fetchData(path, fields);
    // Any reply other than SUCCESS is raised as NVNetworkException carrying 200 and the reply
    // text.
    if (reply != QLatin1String("SUCCESS")) {
        throw NVNetworkException(200, reply);
    }
}

QCoro::Task<KVStaffMember> StaffProvider::resetPassword(QString clientIdHash, qint64 userId)
{
    const NVFields fields{{QStringLiteral("clientIdHash"), clientIdHash},
                          {QStringLiteral("userId"), QString::number(userId)}};
    co_return co_await _fetchMember(QStringLiteral("users/reset_password.php"), fields);
}
