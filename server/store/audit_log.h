#pragma once

#include "store/database.h"

#include <QString>
#include <optional>

namespace dms::store {

// One entry of the append-only log of changes and issued documents. Each entry's hash covers
// its content and the hash of the client's previous entry, so that an altered or removed entry
// breaks the chain; the client's row keeps the newest hash, so a removed last entry shows too.
struct AuditEntry {
    qint64 id = 0;
    qint64 clientId = 0;
    QString at; // UTC, "yyyy-MM-ddTHH:mm:ss.zzzZ"
    // Who acted: a short reference to the session (never its token), and the staff user once
    // there are users.
    QString sessionRef;
    std::optional<qint64> userId;
    QString userName;
    QString recordKind; // "client", "donor" or "receipt"
    qint64 recordId = 0;
    QString action;
    // Compact JSON objects of the changed fields only, keys in order.
    QString before;
    QString after;
    QString previousHash;
    QString hash;
};

// Lower-case hex SHA-256 of the entry's content and previousHash, from a length-prefixed
// serialisation in fixed field order, so that it depends on no store's formatting.
QString auditHash(const AuditEntry& entry);

// Appends `entry` (id, previousHash and hash are filled in) inside the caller's write
// transaction. On PostgreSQL the client's row is locked first, so the client's entries form
// one chain however many sessions write at once.
void appendAudit(Database& db, AuditEntry& entry);

struct AuditVerdict {
    qint64 entries = 0;
    // The first entry that does not match (0 when the break is a missing last entry).
    qint64 brokenId = 0;
    qint64 brokenClientId = 0;
    QString why; // empty when the chain is whole
};

// Checks every client's chain.
AuditVerdict verifyAudit(Database& db);

} // namespace dms::store
