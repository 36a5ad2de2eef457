#include "store/audit_log.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHash>

namespace dms::store {

QString auditHash(const AuditEntry& e)
{
    const QString fields[] = {QStringLiteral("dms-audit-1"),
                              QString::number(e.clientId),
                              e.at,
                              e.sessionRef,
                              e.userId ? QString::number(*e.userId) : QString(),
                              e.userName,
                              e.recordKind,
                              QString::number(e.recordId),
                              e.action,
                              e.before,
                              e.after,
                              e.previousHash};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& field : fields) {
        const QByteArray bytes = field.toUtf8();
        hash.addData(QByteArray::number(bytes.size()) + ':');
        hash.addData(bytes);
        hash.addData("\n");
    }
    return QString::fromLatin1(hash.result().toHex());
}

void appendAudit(Database& db, AuditEntry& entry)
{
    Query head(db, db.isSqlite() ? QStringLiteral("SELECT audit_head FROM clients WHERE id = ?")
                                 : QStringLiteral("SELECT audit_head FROM clients WHERE id = ? FOR NO KEY UPDATE"));
    head.bind(entry.clientId).exec();
    if (!head.next()) {
        throw DbError("audit entry for a client that does not exist", QString());
    }
    // A client's first entry follows the empty text (never NULL: the column holds text).
    entry.previousHash = head.value(0).isNull() ? QStringLiteral("") : head.value(0).toString();
    head.raw().finish();
    if (entry.at.isEmpty()) {
        entry.at = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    }
    entry.hash = auditHash(entry);
    Query insert(db, QStringLiteral("INSERT INTO audit_log (client_id, logged_at, session_ref, user_id, user_name, "
                                    "record_kind, record_id, action, before_values, after_values, previous_hash, "
                                    "entry_hash) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"));
    entry.id = insert.bind(entry.clientId)
                   .bind(entry.at)
                   .bind(entry.sessionRef)
                   .bind(entry.userId ? QVariant(*entry.userId) : QVariant(QMetaType::fromType<qint64>()))
                   .bind(entry.userName.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(entry.userName))
                   .bind(entry.recordKind)
                   .bind(entry.recordId)
                   .bind(entry.action)
                   .bind(entry.before)
                   .bind(entry.after)
                   .bind(entry.previousHash)
                   .bind(entry.hash)
                   .insertReturningId();
    Query(db, QStringLiteral("UPDATE clients SET audit_head = ? WHERE id = ?"))
        .bind(entry.hash)
        .bind(entry.clientId)
        .exec();
}

AuditVerdict verifyAudit(Database& db)
{
    AuditVerdict verdict;
    db.read([&] {
        QHash<qint64, QString> last; // each client's newest hash so far
        Query q(db, QStringLiteral(
                        "SELECT id, client_id, logged_at, session_ref, user_id, user_name, record_kind, record_id, "
                        "action, before_values, after_values, previous_hash, entry_hash FROM audit_log "
                        "ORDER BY client_id, id"));
        q.exec();
        while (q.next()) {
            AuditEntry e;
            e.id = q.value(0).toLongLong();
            e.clientId = q.value(1).toLongLong();
            e.at = q.value(2).toString();
            e.sessionRef = q.value(3).toString();
            if (!q.value(4).isNull())
                e.userId = q.value(4).toLongLong();
            e.userName = q.value(5).toString();
            e.recordKind = q.value(6).toString();
            e.recordId = q.value(7).toLongLong();
            e.action = q.value(8).toString();
            e.before = q.value(9).toString();
            e.after = q.value(10).toString();
            e.previousHash = q.value(11).toString();
            const QString stored = q.value(12).toString();
            ++verdict.entries;
            const QString expectedPrevious = last.value(e.clientId);
            if (e.previousHash != expectedPrevious) {
                verdict.why = QStringLiteral("it does not follow the client's previous entry (one was removed or "
                                             "altered before it)");
            } else if (auditHash(e) != stored) {
                verdict.why = QStringLiteral("its content does not match its hash (it was altered)");
            }
            if (!verdict.why.isEmpty()) {
                verdict.brokenId = e.id;
                verdict.brokenClientId = e.clientId;
                return;
            }
            last.insert(e.clientId, stored);
        }
        q.raw().finish();
        // The newest entry each client's row names must be the last one of its chain.
        Query heads(db, QStringLiteral("SELECT id, audit_head FROM clients ORDER BY id"));
        heads.exec();
        while (heads.next()) {
            const qint64 client = heads.value(0).toLongLong();
            const QString head = heads.value(1).toString();
            if (head != last.value(client)) {
                verdict.brokenClientId = client;
                verdict.why = QStringLiteral("the client's newest entries are missing from the end of its log");
                return;
            }
        }
    });
    return verdict;
}

} // namespace dms::store
