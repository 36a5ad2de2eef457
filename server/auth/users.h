#pragma once

// The people who sign in for an organisation: one row each, with their own password and role.

#include "kv_user_role.h"
#include "store/database.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace dms::auth {

struct User {
    qint64 id = -1;
    qint64 clientId = -1;
    QString name;
    QString email;
    KVUserRole role = KVUserRole::viewer;
    bool enabled = false;
    bool mustChangePassword = false;
    std::optional<qint64> lastSignInAt; // seconds since the epoch
};

// Each of these runs its queries on the calling thread's connection; the ones that change
// rows belong inside a write transaction.
std::optional<User> userById(store::Database& db, qint64 clientId, qint64 userId);
std::optional<User> userByEmail(store::Database& db, const QString& email);
QList<User> usersOfClient(store::Database& db, qint64 clientId);

// The address signs somebody in already, or is another organisation's own address.
bool emailTaken(store::Database& db, qint64 clientId, const QString& email);

qint64 insertUser(store::Database& db, qint64 clientId, const QString& name, const QString& email,
                  const QByteArray& hash, KVUserRole role, bool mustChangePassword);

enum class UserChange { done, notFound, lastAdministrator };
// Changes the role and/or the enabled flag. The organisation keeps one enabled administrator at
// least; a new role or a disabled account ends the person's sessions at once.
UserChange changeUser(store::Database& db, qint64 clientId, qint64 userId, std::optional<KVUserRole> role,
                      std::optional<bool> enabled);

// A new password hash; `temporary` makes its owner choose another at the next sign-in. Ends
// the person's sessions but `keepToken`'s and forgets their failed sign-ins.
void setUserPassword(store::Database& db, const User& user, const QByteArray& hash, bool temporary,
                     const QString& keepToken = {});

} // namespace dms::auth
