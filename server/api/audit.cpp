/*
 * Writes and reads the audit log for the endpoints. logChange reduces a pair of before and after
 * JSON objects to the members that differ, then appends one entry tagged with the session's short
 * hash and the acting user. recordAccess accepts only fixed view or export actions and checks that
 * the named client or donor belongs to the signed-in client before logging. auditHistory returns
 * one record's entries newest first, limited to the session's client, and puts each stored
 * before/after text back into the reply as a JSON object.
 */
#include "audit.h"

#include "auth/passwords.h"
#include "json_writer.h"
#include "store/audit_log.h"

#include <QJsonDocument>

namespace dms::api {

using store::Query;

AuditActor auditActor(const Ctx& ctx)
{
    // Twelve hex digits tell sessions apart in the log and cannot be used to act as one.
    const std::optional<qint64> user = ctx.user.id >= 0 ? std::optional<qint64>(ctx.user.id) : std::nullopt;
    // A request with no signed-in person (user id below zero) is logged with no user id and an
    // empty name. For example, id -1 gives userId nullopt and userName empty.
    return AuditActor{auth::sha256Hex(ctx.token).left(12), user, user ? ctx.user.name : QString()};
}

namespace {

QString compact(const QJsonObject& object)
{
    // QJsonObject keeps its keys sorted: one text for one content, whatever the store.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonObject parsed(const QString& text)
{
    // Text that is not a JSON object gives an empty object, so a damaged stored value still yields
    // valid output.
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

} // namespace

void logChange(Ctx& ctx, const char* recordKind, qint64 recordId, const char* action, const QJsonObject& before,
               const QJsonObject& after)
{
    QJsonObject changedBefore;
    QJsonObject changedAfter;
    // Both directions are compared, so a key present on one side only is kept, because a missing
    // key reads as undefined. For example, before {name:"A",tel:"1"} and after {name:"B",tel:"1"}
    // keep only {name:"A"} and {name:"B"}.
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (after.value(it.key()) != it.value())
            changedBefore.insert(it.key(), it.value());
    }
    for (auto it = after.begin(); it != after.end(); ++it) {
        if (before.value(it.key()) != it.value())
            changedAfter.insert(it.key(), it.value());
    }
    const AuditActor actor = auditActor(ctx);
    store::AuditEntry entry;
    entry.clientId = ctx.clientId;
    entry.sessionRef = actor.sessionRef;
    entry.userId = actor.userId;
    entry.userName = actor.userName;
    entry.recordKind = QString::fromLatin1(recordKind);
    entry.recordId = recordId;
    entry.action = QString::fromLatin1(action);
    entry.before = compact(changedBefore);
    entry.after = compact(changedAfter);
    // Opens no transaction of its own. Callers run it inside ctx.db.write so the entry commits or
    // rolls back with the change it describes.
    store::appendAudit(ctx.db, entry);
}

http::Response recordAccess(Ctx& ctx)
{
    requireSession(ctx);
    const QString kind = requiredField(ctx, "recordKind");
    if (kind != QLatin1String("client") && kind != QLatin1String("donor")) {
        throw ApiError{400, "Field recordKind must be client or donor.\n"};
    }
    const qint64 recordId = decimalId(requiredField(ctx, "recordId"), "recordId");
    const QString action = requiredField(ctx, "action");
    // Fixed words only: the log holds no text a caller made up.
    static const QStringList documents{QStringLiteral("donor-list"),        QStringLiteral("donors-workbook"),
                                       QStringLiteral("access-request"),    QStringLiteral("receipts-report"),
                                       QStringLiteral("receipts-workbook"), QStringLiteral("it3d-return"),
                                       QStringLiteral("it3d-workbook")};
    QJsonObject after;
    // Only export carries a detail, the document name. A view is logged with an empty after
    // object.
    if (action == QLatin1String("export")) {
        const QString document = requiredField(ctx, "document");
        if (!documents.contains(document)) {
            throw ApiError{400,
                           "Field document must be one of " + documents.join(QStringLiteral(", ")).toUtf8() + ".\n"};
        }
        after.insert(QStringLiteral("document"), document);
    } else if (action != QLatin1String("view")) {
        throw ApiError{400, "Field action must be view or export.\n"};
    }
    ctx.db.write([&] {
        // A client record is owned only when it is the signed-in client itself. A donor is owned
        // only when its row carries that client's id. Anything else gets the same 404 as a missing
        // record.
        const bool own = kind == QLatin1String("client")
                             ? recordId == ctx.clientId
                             : Query(ctx.db, QStringLiteral("SELECT 1 FROM donors WHERE id = ? AND client_id = ?"))
                                   .bind(recordId)
                                   .bind(ctx.clientId)
                                   .exec()
                                   .next();
        if (!own) {
            throw ApiError{404, "Not found.\n"};
        }
        // By this point action is exactly view or export, so the Latin-1 conversion loses nothing.
        // The empty before means every member of after is logged.
        logChange(ctx, kind == QLatin1String("client") ? "client" : "donor", recordId, action.toLatin1().constData(),
                  {}, after);
    });
    return success();
}

http::Response auditHistory(Ctx& ctx)
{
    requireSession(ctx);
    const QString kind = requiredField(ctx, "recordKind");
    if (kind != QLatin1String("client") && kind != QLatin1String("donor") && kind != QLatin1String("receipt")) {
        throw ApiError{400, "Field recordKind must be client, donor or receipt.\n"};
    }
    const qint64 recordId = decimalId(requiredField(ctx, "recordId"), "recordId");
    JsonWriter w;
    ctx.db.read([&] {
        // Only the signed-in client's own entries: another client's record reads as having none.
        Query q(ctx.db, QStringLiteral("SELECT id, logged_at, session_ref, user_id, user_name, action, before_values, "
                                       "after_values FROM audit_log WHERE client_id = ? AND record_kind = ? AND "
                                       "record_id = ? ORDER BY id DESC"));
        q.bind(ctx.clientId).bind(kind).bind(recordId).exec();
        w.beginArray();
        while (q.next()) {
            w.beginObject();
            w.key("auditId").value(q.value(0).toLongLong());
            w.key("at").value(q.value(1).toString());
            w.key("sessionRef").value(q.value(2).toString());
            w.key("userId").value(q.value(3).isNull() ? std::optional<qint64>() : q.value(3).toLongLong());
            w.key("userName").value(optionalText(q.value(4)));
            w.key("action").value(q.value(5).toString());
            // Parsing and compacting again ensures the raw insert is always one compact JSON
            // object, {} for a bad stored text, so the writer's output stays valid.
            w.key("before").raw(compact(parsed(q.value(6).toString())).toUtf8());
            w.key("after").raw(compact(parsed(q.value(7).toString())).toUtf8());
            w.endObject();
        }
        w.endArray();
    });
    return http::Response::json(w.take());
}

} // namespace dms::api
