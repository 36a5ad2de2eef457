/*
 * Issues, checks and ends sign-in sessions stored in the sessions table, where each row keeps only
 * the SHA-256 of its token together with client, user and two timestamps. createSession gives the
 * plain token to the caller once. resolveSession later hashes a presented token, joins it to its
 * client and user, and applies the idle and lifetime limits from SessionSettings. The end
 * functions delete rows by user or by client, so resolveSession finds nothing for those tokens
 * afterwards.
 */
#include "sessions.h"

#include "clock.h"
#include "passwords.h"

namespace dms::auth {

using store::Query;

bool looksLikeToken(const QString& token)
{
    // createSession makes tokens with randomHex(32). Only lowercase hex of exactly 64 characters
    // passes, so other input never reaches hashing or the database.
    if (token.size() != 64) {
        return false;
    }
    for (const QChar c : token) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) {
            return false;
        }
    }
    return true;
}

QString createSession(store::Database& db, qint64 clientId, qint64 userId, const SessionSettings& settings)
{
    const qint64 now = Clock::nowSeconds();
    // Expired sessions of this client go now; nobody else would ever clean them up.
    Query(db, QStringLiteral("DELETE FROM sessions WHERE client_id = ? AND (last_used_at < ? OR created_at < ?)"))
        .bind(clientId)
        .bind(now - settings.idleSeconds)
        .bind(now - settings.lifetimeSeconds)
        .exec();
    // The plain token leaves only through the return value; the inserted row holds its hash.
    const QString token = randomHex(32);
    Query(db, QStringLiteral("INSERT INTO sessions (token_hash, client_id, user_id, created_at, last_used_at) "
                             "VALUES (?, ?, ?, ?, ?)"))
        .bind(sha256Hex(token))
        .bind(clientId)
        .bind(userId)
        .bind(now)
        .bind(now)
        .exec();
    Query(db, QStringLiteral("UPDATE users SET last_sign_in_at = ? WHERE id = ?")).bind(now).bind(userId).exec();
    return token;
}

std::optional<SessionInfo> resolveSession(store::Database& db, const QString& token, const SessionSettings& settings)
{
    if (!looksLikeToken(token)) {
        return std::nullopt;
    }
    const QString hash = sha256Hex(token);
    const qint64 now = Clock::nowSeconds();
    Query q(db, QStringLiteral("SELECT s.client_id, s.created_at, s.last_used_at, c.enabled, c.data_version, "
                               "u.id, u.name, u.role, u.enabled, u.must_change_password "
                               "FROM sessions s JOIN clients c ON c.id = s.client_id "
                               "JOIN users u ON u.id = s.user_id AND u.client_id = s.client_id "
                               "WHERE s.token_hash = ?"));
    q.bind(hash).exec();
    if (!q.next()) {
        return std::nullopt;
    }
    SessionInfo info;
    info.clientId = q.value(0).toLongLong();
    const qint64 created = q.value(1).toLongLong();
    const qint64 lastUsed = q.value(2).toLongLong();
    // Both the client's and the user's enabled columns must be nonzero.
    const bool enabled = q.value(3).toLongLong() != 0 && q.value(8).toLongLong() != 0;
    info.dataVersion = q.value(4).toLongLong();
    info.user.id = q.value(5).toLongLong();
    info.user.name = q.value(6).toString();
    const auto role = userRoleFromName(q.value(7).toString());
    info.user.mustChangePassword = q.value(9).toLongLong() != 0;
    // Closes the SELECT's result before the conditional UPDATE runs on the same connection.
    q.raw().finish();
    // With the default limits, a session last used 13 hours ago is past the 12-hour idle limit and
    // yields nothing. A role name that userRoleFromName does not know also refuses the session.
    if (!role || !enabled || now - lastUsed > settings.idleSeconds || now - created > settings.lifetimeSeconds) {
        return std::nullopt;
    }
    info.user.role = *role;
    // Writes last_used_at at most once per touchEverySeconds. With the default of 60, a request 30
    // seconds after the last write changes nothing, and one 90 seconds after it updates the row.
    if (now - lastUsed > settings.touchEverySeconds) {
        Query(db, QStringLiteral("UPDATE sessions SET last_used_at = ? WHERE token_hash = ?"))
            .bind(now)
            .bind(hash)
            .exec();
    }
    return info;
}

void endUserSessions(store::Database& db, qint64 userId, const QString& keepToken)
{
    // An empty keepToken binds "-", which no stored hex hash equals, so every session of the user
    // is deleted.
    Query(db, QStringLiteral("DELETE FROM sessions WHERE user_id = ? AND token_hash <> ?"))
        .bind(userId)
        .bind(keepToken.isEmpty() ? QStringLiteral("-") : sha256Hex(keepToken))
        .exec();
}

void endAllSessions(store::Database& db, qint64 clientId)
{
    Query(db, QStringLiteral("DELETE FROM sessions WHERE client_id = ?")).bind(clientId).exec();
}

} // namespace dms::auth
