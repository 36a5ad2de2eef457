/*
 * Reads and changes rows of the users table. Each row belongs to one client and is found at
 * sign-in by the key that emailKey derives from the address. Every reader appends a WHERE clause
 * to userColumns and decodes rows with readUser, so the SELECT's column order and readUser's
 * indices must change together. changeUser and setUserPassword update the row first and then call
 * endUserSessions, so open sessions do not outlive a demotion, a disabling or a new password.
 */
#include "users.h"

#include "auth/email_key.h"
#include "clock.h"
#include "passwords.h"
#include "sessions.h"

namespace dms::auth {

using store::Query;

namespace {

// Ends with a space so that a WHERE clause can be appended directly.
const char* const userColumns =
    "SELECT id, client_id, name, email, role, enabled, must_change_password, last_sign_in_at FROM users ";

User readUser(const Query& q)
{
    User u;
    u.id = q.value(0).toLongLong();
    u.clientId = q.value(1).toLongLong();
    u.name = q.value(2).toString();
    u.email = q.value(3).toString();
    // An unknown name in the database grants the least.
    u.role = userRoleFromName(q.value(4).toString()).value_or(KVUserRole::viewer);
    u.enabled = q.value(5).toLongLong() != 0;
    u.mustChangePassword = q.value(6).toLongLong() != 0;
    // NULL means the person has never signed in; createSession fills the column in.
    if (!q.value(7).isNull()) {
        u.lastSignInAt = q.value(7).toLongLong();
    }
    return u;
}

} // namespace

std::optional<User> userById(store::Database& db, qint64 clientId, qint64 userId)
{
    Query q(db, QString::fromLatin1(userColumns) + QStringLiteral("WHERE id = ? AND client_id = ?"));
    q.bind(userId).bind(clientId).exec();
    if (!q.next()) {
        return std::nullopt;
    }
    return readUser(q);
}

std::optional<User> userByEmail(store::Database& db, const QString& email)
{
    // No client filter: the address alone selects the person.
    Query q(db, QString::fromLatin1(userColumns) + QStringLiteral("WHERE email_key = ?"));
    q.bind(emailKey(email)).exec();
    if (!q.next()) {
        return std::nullopt;
    }
    return readUser(q);
}

QList<User> usersOfClient(store::Database& db, qint64 clientId)
{
    Query q(db, QString::fromLatin1(userColumns) + QStringLiteral("WHERE client_id = ? ORDER BY id"));
    q.bind(clientId).exec();
    QList<User> users;
    while (q.next()) {
        users << readUser(q);
    }
    return users;
}

bool emailTaken(store::Database& db, qint64 clientId, const QString& email)
{
    // Matching is by emailKey, not by the raw text, so two spellings that give the same key count
    // as the same address.
    const QString key = emailKey(email);
    Query u(db, QStringLiteral("SELECT 1 FROM users WHERE email_key = ?"));
    u.bind(key).exec();
    // A person of any client using the key makes the address taken.
    if (u.next()) {
        return true;
    }
    // Closes the first result before the second query runs on the same connection.
    u.raw().finish();
    Query c(db, QStringLiteral("SELECT 1 FROM clients WHERE email_key = ? AND id <> ?"));
    // Excluding this client lets it reuse its own organisation address, which clientAdd also gives
    // to its first administrator; a person already using it was caught by the first query.
    c.bind(key).bind(clientId).exec();
    return c.next();
}

qint64 insertUser(store::Database& db, qint64 clientId, const QString& name, const QString& email,
                  const QByteArray& hash, KVUserRole role, bool mustChangePassword)
{
    Query q(db, QStringLiteral("INSERT INTO users (client_id, name, email, email_key, password_hash, role, enabled, "
                               "must_change_password, created_at) VALUES (?, ?, ?, ?, ?, ?, 1, ?, ?) RETURNING id"));
    return q.bind(clientId)
        .bind(name)
        .bind(email.trimmed())
        .bind(emailKey(email))
        .bind(QString::fromLatin1(hash))
        .bind(userRoleName(role))
        .bind(mustChangePassword ? 1 : 0)
        .bind(Clock::nowSeconds())
        .insertReturningId();
}

UserChange changeUser(store::Database& db, qint64 clientId, qint64 userId, std::optional<KVUserRole> role,
                      std::optional<bool> enabled)
{
    if (!db.isSqlite()) {
        // Two administrators demoting each other at once: one waits for the other's count.
        Query(db, QStringLiteral("SELECT id FROM clients WHERE id = ? FOR UPDATE")).bind(clientId).exec();
    }
    // Found only when the user belongs to clientId, which is why the UPDATE below may filter by id
    // alone.
    const auto user = userById(db, clientId, userId);
    if (!user) {
        return UserChange::notFound;
    }
    const KVUserRole newRole = role.value_or(user->role);
    const bool newEnabled = enabled.value_or(user->enabled);
    // Only an account that is both enabled and an administrator now can lower the count, so
    // re-enabling or promoting skips the check. Example: the sole enabled administrator is to
    // become a capturer, the count of others is 0, and lastAdministrator is returned with nothing
    // changed.
    const bool wasAdministrator = user->enabled && user->role == KVUserRole::administrator;
    if (wasAdministrator && !(newEnabled && newRole == KVUserRole::administrator)) {
        Query others(db, QStringLiteral("SELECT COUNT(*) FROM users WHERE client_id = ? AND id <> ? AND enabled = 1 "
                                        "AND role = ?"));
        others.bind(clientId).bind(userId).bind(userRoleName(KVUserRole::administrator)).exec();
        if ((others.next() ? others.value(0).toLongLong() : 0) == 0) {
            return UserChange::lastAdministrator;
        }
    }
    Query(db, QStringLiteral("UPDATE users SET role = ?, enabled = ? WHERE id = ?"))
        .bind(userRoleName(newRole))
        .bind(newEnabled ? 1 : 0)
        .bind(userId)
        .exec();
    // Re-enabling with the same role keeps sessions. Any role change, even a promotion, ends them,
    // and so does disabling.
    if (newRole != user->role || !newEnabled) {
        endUserSessions(db, userId);
    }
    return UserChange::done;
}

void setUserPassword(store::Database& db, const User& user, const QByteArray& hash, bool temporary,
                     const QString& keepToken)
{
    Query(db, QStringLiteral("UPDATE users SET password_hash = ?, must_change_password = ? WHERE id = ?"))
        .bind(QString::fromLatin1(hash))
        .bind(temporary ? 1 : 0)
        .bind(user.id)
        .exec();
    // Without a keepToken, every session of the person ends, including the caller's.
    endUserSessions(db, user.id, keepToken);
    // Failed sign-ins are looked up by email key, so this clears the record kept for this person's
    // address.
    Query(db, QStringLiteral("DELETE FROM login_failures WHERE email_key = ?")).bind(emailKey(user.email)).exec();
}

} // namespace dms::auth
