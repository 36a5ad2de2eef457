#pragma once

// The log of changes and issued documents, as the endpoints write and read it.

#include "common.h"

#include <QJsonObject>
#include <optional>

namespace dms::api {

// Who made the request, as the log records it.
struct AuditActor {
    QString sessionRef; // a short hash of the session's token, never the token
    std::optional<qint64> userId;
    QString userName;
};

// The one place that says who acted: today the session; staff users fill in the rest.
AuditActor auditActor(const Ctx& ctx);

// Logs `action` on record `recordId` of `recordKind` inside the write transaction, with the
// members of `before` and `after` that differ (all of them for a record added or removed).
void logChange(Ctx& ctx, const char* recordKind, qint64 recordId, const char* action, const QJsonObject& before,
               const QJsonObject& after);

// "audit/record_access.php": logs that the signed-in person viewed a donor's full record or made
// a document or an export holding personal data.
http::Response recordAccess(Ctx& ctx);

// "audit/get_history.php": the entries of one of the client's records, newest first.
http::Response auditHistory(Ctx& ctx);

} // namespace dms::api
