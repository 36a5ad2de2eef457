#pragma once

#include "kv_user_role.h"
#include "store/database.h"

#include <QString>
#include <optional>

namespace dms::auth {

struct SessionSettings {
    qint64 idleSeconds = 12 * 3600;         // unused this long: ended
    qint64 lifetimeSeconds = 7 * 24 * 3600; // after this long: ended however busy
    qint64 touchEverySeconds = 60;          // how stale "last used" may get before it is written
};

// The person a session belongs to.
struct SessionUser {
    qint64 id = -1;
    QString name;
    KVUserRole role = KVUserRole::viewer;
    bool mustChangePassword = false;
};

struct SessionInfo {
    qint64 clientId = 0;
    qint64 dataVersion = 0;
    SessionUser user;
};

// A token is 32 random bytes as hex; only its SHA-256 is stored.
bool looksLikeToken(const QString& token);

// Issues a new token for the user of the client. Call inside a write transaction.
QString createSession(store::Database& db, qint64 clientId, qint64 userId, const SessionSettings& settings);

// The enabled user of an enabled client behind a live token, or nothing.
std::optional<SessionInfo> resolveSession(store::Database& db, const QString& token, const SessionSettings& settings);

// Ends every session of the user but the one with `keepToken`. Call inside a write transaction.
void endUserSessions(store::Database& db, qint64 userId, const QString& keepToken = {});
// Ends every session of the client.
void endAllSessions(store::Database& db, qint64 clientId);

} // namespace dms::auth
