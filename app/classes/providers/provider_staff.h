#pragma once

#include "core/nv_network.h"
#include "kv_staff_member.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>

// The organisation's staff as the service lists them for administrators, and the changes an
// administrator makes. Every operation raises on a transport failure, a refusal (403 for a
// role that may not, 409 for a taken address or the last administrator, with the service's
// reason) or a reply that does not decode; the list then stays as it was.
class StaffProvider : public QObject {
    Q_OBJECT
public:
    explicit StaffProvider(QObject* parent = nullptr);
    StaffProvider(const QString& baseAddress, QObject* parent);

    const QList<KVStaffMember>& staff() const { return _staff; }

    QCoro::Task<> getStaff(QString clientIdHash);
    // The new person, with the temporary password to hand on (shown once, never kept here).
    QCoro::Task<KVStaffMember> addStaffMember(QString clientIdHash, QString name, QString emailAddress, QString role);
    QCoro::Task<> updateStaffMember(QString clientIdHash, qint64 userId, QString role, bool enabled);
    // The person with a new temporary password.
    QCoro::Task<KVStaffMember> resetPassword(QString clientIdHash, qint64 userId);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<KVStaffMember> _fetchMember(QString path, NVFields fields);

    NVNetwork* _network;
    QList<KVStaffMember> _staff;
};
