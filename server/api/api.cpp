/*
 * Serves the versioned HTTP API. handle routes each request by its path, checks its method,
 * content type and form encoding, and sets the role the endpoint needs. It then passes a Ctx to
 * the endpoint's handler and turns ApiError, database and other exceptions into plain-text
 * refusals carrying the client's id. The helpers here are shared by those handlers: session and
 * field checks that throw ApiError, strict JSON and date-time parsing, SQL value conversions, and
 * clientJson. ReplyCache keeps built JSON replies per client and kind, each usable only while the
 * requested data version and day match. It also counts leases per client and kind.
 */
#include "audit.h"
#include "common.h"

#include "json_text.h"

#include "auth/secret_box.h"

#include "kv_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QRegularExpression>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace dms::api {

using store::Query;

std::shared_ptr<const QByteArray> ReplyCache::find(qint64 clientId, int kind, qint64 version, qint64 day)
{
    QMutexLocker lock(&_mutex);
    const auto it = _entries.constFind({clientId, kind});
    // A stale version or day is a miss rather than an eviction; the next store for the same key
    // replaces the entry.
    if (it == _entries.constEnd() || it->version != version || it->day != day) {
        return nullptr;
    }
    return it->bytes;
}

void ReplyCache::store(qint64 clientId, int kind, qint64 version, std::shared_ptr<const QByteArray> bytes, qint64 day)
{
    constexpr qsizetype maxBytes = 256 * 1024 * 1024;
    QMutexLocker lock(&_mutex);
    const auto old = _entries.constFind({clientId, kind});
    if (old != _entries.constEnd()) {
        // A replaced entry's size is taken off first, so the running total counts each key once.
        _bytes -= old->bytes->size();
    }
    // For example, with 200 MiB held, replacing a 10 MiB entry with a 70 MiB one gives 190 + 70 =
    // 260 MiB. That exceeds 256 MiB, so everything is dropped and only the new 70 MiB entry
    // remains. A single reply over the bound is still stored.
    if (_bytes + bytes->size() > maxBytes) {
        _entries.clear(); // a crude bound on memory: a miss only costs one rebuild
        _bytes = 0;
    }
    _bytes += bytes->size();
    _entries.insert({clientId, kind}, Entry{version, day, std::move(bytes)});
}

std::shared_ptr<const void> ReplyCache::lease(qint64 clientId, int kind, int limit)
{
    QMutexLocker lock(&_mutex);
    // operator[] starts an unseen key at zero.
    int& held = _leases[{clientId, kind}];
    if (held >= limit) {
        return nullptr;
    }
    ++held;
    // The pointer aliases the cache itself and its deleter never frees anything; the deleter only
    // gives the lease back when the last copy is dropped. The key is removed at zero so the map
    // does not keep one entry per client and kind that ever held a lease. The cache must outlive
    // every lease it hands out.
    return std::shared_ptr<const void>(this, [this, clientId, kind](const void*) {
        QMutexLocker lock(&_mutex);
        if (--_leases[{clientId, kind}] == 0) {
            _leases.remove({clientId, kind});
        }
    });
}

namespace {

std::shared_ptr<const QByteArray> cachedBytes(Ctx& ctx, CacheKind kind,
                                              const std::function<QByteArray(qint64& version)>& build, qint64 day,
                                              qint64& version)
{
    // build may raise version (it takes it by reference); the entry is stored under what build
    // leaves there, and the caller reads the final value back.
    version = ctx.dataVersion;
    auto bytes = ctx.cache.find(ctx.clientId, kind, ctx.dataVersion, day);
    if (!bytes) {
        bytes = std::make_shared<const QByteArray>(build(version));
        ctx.cache.store(ctx.clientId, kind, version, bytes, day);
    }
    return bytes;
}

std::string listTag(qint64 clientId, CacheKind kind, qint64 version)
{
    // For example client 7, kind 2, version 15 gives "c7-l2-v15" including its double quotes, as
    // an entity tag is written.
    return "\"c" + std::to_string(clientId) + "-l" + std::to_string(int(kind)) + "-v" + std::to_string(version) + '"';
}

// Whether an If-None-Match header names `tag` (weak comparison) or is "*".
bool namesTag(std::string_view header, std::string_view tag)
{
    // Each comma-separated item is trimmed of spaces and tabs and loses a leading W/, so
    // W/"c7-l2-v15" matches "c7-l2-v15"; an empty header names nothing.
    while (!header.empty()) {
        const std::size_t comma = header.find(',');
        std::string_view item = header.substr(0, comma);
        header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
            item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
            item.remove_suffix(1);
        if (item.substr(0, 2) == "W/")
            item.remove_prefix(2);
        if (item == "*" || item == tag)
            return true;
    }
    return false;
}

} // namespace

http::Response cachedJson(Ctx& ctx, CacheKind kind, const std::function<QByteArray(qint64& version)>& build, qint64 day)
{
    qint64 version = 0;
    return http::Response::shared(200, "application/json; charset=utf-8", cachedBytes(ctx, kind, build, day, version));
}

http::Response taggedListJson(Ctx& ctx, CacheKind kind, const std::function<QByteArray(qint64& version)>& build)
{
    // The tag is built from the version the request carries, so a client already holding it gets
    // an empty 412 with the same ETag. It gets no body and builds nothing.
    if (const std::string current = listTag(ctx.clientId, kind, ctx.dataVersion);
        !ctx.request.ifNoneMatch.empty() && namesTag(ctx.request.ifNoneMatch, current)) {
        http::Response unchanged = http::Response::text(412, QByteArray());
        unchanged.headers.emplace_back("ETag", current);
        return unchanged;
    }
    qint64 version = 0;
    auto bytes = cachedBytes(ctx, kind, build, 0, version);
    http::Response reply = http::Response::shared(200, "application/json; charset=utf-8", std::move(bytes));
    // The tag sent is built from the version the reply was actually built under, which build may
    // have raised.
    reply.headers.emplace_back("ETag", listTag(ctx.clientId, kind, version));
    return reply;
}

qint64 dataVersionOf(store::Database& db, qint64 clientId)
{
    Query v(db, QStringLiteral("SELECT data_version FROM clients WHERE id = ?"));
    v.bind(clientId).exec();
    // A client id with no row reads as version 0.
    return v.next() ? v.value(0).toLongLong() : 0;
}

QString requiredField(const Ctx& ctx, const char* name)
{
    const auto it = ctx.form.constFind(QString::fromLatin1(name));
    if (it == ctx.form.constEnd()) {
        // An empty value is present and accepted; only an absent field is refused.
        throw ApiError{400, QByteArray("Missing field ") + name + ".\n"};
    }
    return *it;
}

qint64 decimalId(const QString& text, const char* name)
{
    // At most 18 digits always fits in a qint64, whose largest value has 19 digits, so toLongLong
    // cannot overflow. Empty text, signs and spaces are refused; leading zeros are accepted.
    bool ok = text.size() >= 1 && text.size() <= 18;
    for (const QChar c : text) {
        ok = ok && c >= u'0' && c <= u'9';
    }
    if (!ok) {
        throw ApiError{400, QByteArray("Field ") + name + " must be a decimal number.\n"};
    }
    return text.toLongLong();
}

void requireSession(Ctx& ctx)
{
    const auto it = ctx.form.constFind(QStringLiteral("clientIdHash"));
    if (it == ctx.form.constEnd()) {
        throw ApiError{401, "Not signed in.\n"};
    }
    // A missing token and one that resolves to no session get the same 401.
    const auto session = auth::resolveSession(ctx.db, *it, ctx.settings.sessions);
    if (!session) {
        throw ApiError{401, "Not signed in.\n"};
    }
    // These fields are stored before the role check, so a refusal for role or password still goes
    // out tagged with the client's id.
    ctx.token = *it;
    ctx.clientId = session->clientId;
    ctx.dataVersion = session->dataVersion;
    ctx.user = session->user;
    if (!roleMayAct(ctx.user.role, ctx.requiredRole)) {
        throw ApiError{403, "Your role (" + userRoleTitle(ctx.user.role).toUtf8() +
                                ") may not do this; ask an administrator of your organisation.\n"};
    }
    // With a temporary password, only endpoints that setAccess marked as open are allowed; the
    // rest are refused even for a role that would otherwise be enough.
    if (ctx.user.mustChangePassword && !ctx.openWithTemporaryPassword) {
        throw ApiError{403, "Choose a new password first: your password is a temporary one.\n"};
    }
}

void requireOwnClientId(const Ctx& ctx)
{
    // An id that is not the caller's own gets the same 404 as one that does not exist.
    if (decimalId(requiredField(ctx, "clientId"), "clientId") != ctx.clientId) {
        throw ApiError{404, "Not found.\n"};
    }
}

QDateTime strictLocalDateTime(const QString& text, const char* name)
{
    static const QRegularExpression shape(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2})$"));
    const auto m = shape.match(text);
    const auto part = [&m](int i) { return m.captured(i).toInt(); };
    // A part out of range, as in 2023-02-30 or 24:00:00, gives an invalid QDate or QTime and is
    // refused below.
    const QDate date = m.hasMatch() ? QDate(part(1), part(2), part(3)) : QDate();
    const QTime time = m.hasMatch() ? QTime(part(4), part(5), part(6)) : QTime();
    // A local time the clocks skipped (a daylight-saving gap) never happened: Qt would move it.
    const QDateTime local(date, time);
    // Comparing the parts read back catches a time that falls in a local daylight-saving gap. It
    // also catches anything else the constructor adjusted.
    if (!date.isValid() || !time.isValid() || !local.isValid() || local.date() != date || local.time() != time) {
        throw ApiError{400, QByteArray("Field ") + name + " must be a date-time yyyy-MM-dd HH:mm:ss.\n"};
    }
    return local;
}

QString strictDateTime(const QString& text, const char* name)
{
    // Only the check is wanted; the caller keeps the exact text it sent.
    strictLocalDateTime(text, name);
    return text;
}

std::optional<QDateTime> dateTimeMember(const QJsonObject& object, const char* name, bool required)
{
    const QJsonValue value = object.value(QLatin1String(name));
    if (value.isString()) {
        return strictLocalDateTime(value.toString(), name);
    }
    // A missing or null member is allowed only when not required; a number, bool, array or object
    // is always refused.
    if (required || !(value.isNull() || value.isUndefined())) {
        throw ApiError{400, QByteArray("Field ") + name + " must be a date-time yyyy-MM-dd HH:mm:ss.\n"};
    }
    return std::nullopt;
}

void refuseNul(const QString& text)
{
    if (text.contains(QChar(0))) {
        throw ApiError{400, "Text fields must not contain NUL characters.\n"};
    }
}

namespace {

void refuseNulInJson(const QJsonValue& value)
{
    if (value.isString()) {
        refuseNul(value.toString());
    } else if (value.isArray()) {
        for (const QJsonValue item : value.toArray()) {
            refuseNulInJson(item);
        }
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            // Keys are checked as well as values, at every level of nesting.
            refuseNul(it.key());
            refuseNulInJson(it.value());
        }
    }
}

} // namespace

QJsonObject jsonObjectField(const Ctx& ctx, const char* name)
{
    return jsonObjectText(requiredField(ctx, name).toUtf8(), name);
}

QJsonObject jsonObjectText(const QByteArray& text, const char* name)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        throw ApiError{400, QByteArray("Field ") + name + " must be a JSON object.\n"};
    }
    // The reader would quietly replace half a character, or merge it with the next one.
    if (hasLoneSurrogateEscape(text)) {
        throw ApiError{400, QByteArray("Field ") + name + " holds half of a UTF-16 surrogate pair.\n"};
    }
    // Runs only after both checks above pass, so a malformed document reports its format first.
    refuseNulInJson(doc.object());
    return doc.object();
}

QJsonArray jsonArrayField(const Ctx& ctx, const char* name)
{
    const QByteArray text = requiredField(ctx, name).toUtf8();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        throw ApiError{400, QByteArray("Field ") + name + " must be a JSON array.\n"};
    }
    if (hasLoneSurrogateEscape(text)) {
        throw ApiError{400, QByteArray("Field ") + name + " holds half of a UTF-16 surrogate pair.\n"};
    }
    refuseNulInJson(doc.array());
    return doc.array();
}

void bumpDataVersion(store::Database& db, qint64 clientId)
{
    // A reply cached or tagged under the old version no longer matches a request that carries the
    // new one.
    Query(db, QStringLiteral("UPDATE clients SET data_version = data_version + 1 WHERE id = ?")).bind(clientId).exec();
}

QVariant optionalText(const std::optional<QString>& value)
{
    // A null QVariant typed as QString, so an absent value binds as SQL NULL while still having a
    // string type.
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<QString>());
}

std::optional<QString> optionalText(const QVariant& value)
{
    if (value.isNull()) {
        return std::nullopt;
    }
    return value.toString();
}

QVariant emptyAsNull(const QString& value)
{
    // Both null and empty strings become NULL.
    return value.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(value);
}

QVariant text(const QString& value)
{
    // The reverse of emptyAsNull: a null QString binds as an empty string, never as NULL.
    return value.isNull() ? QVariant(QStringLiteral("")) : QVariant(value);
}

http::Response success()
{
    // Built once and shared by every reply, so no bytes are copied per request.
    static const auto bytes = std::make_shared<const QByteArray>("SUCCESS");
    return http::Response::shared(200, "text/plain; charset=utf-8", bytes);
}

http::Response jsonNull()
{
    static const auto bytes = std::make_shared<const QByteArray>("null");
    return http::Response::shared(200, "application/json; charset=utf-8", bytes);
}

QByteArray clientJson(store::Database& db, qint64 clientId, const std::optional<QString>& token,
                      const auth::SessionUser* user, bool personEnabled)
{
    Query q(db, QStringLiteral("SELECT id, email, name, name_af, telephone, postal_address, physical_address, "
                               "fund_number, npo_number, ngo_number, pbo_number, income_tax_number, "
                               "logo_file_name, enabled, sars_contact_name, sars_contact_telephone, "
                               "sars_contact_email, sars_source_id FROM clients WHERE id = ?"));
    // The result indexes below follow the column order of this SELECT; adding a column means
    // renumbering them.
    q.bind(clientId).exec();
    if (!q.next()) {
        throw ApiError{404, "Not found.\n"};
    }
    KVClient c;
    c.clientId = q.value(0).toLongLong();
    c.clientIdHash = token;
    c.emailAddress = q.value(1).toString();
    c.clientName = q.value(2).toString();
    c.clientName_af = q.value(3).toString();
    c.password = QString(); // never a password or its hash
    c.telephone = q.value(4).toString();
    c.postalAddress = q.value(5).toString();
    c.physicalAddress = q.value(6).toString();
    c.fundNumber = optionalText(q.value(7));
    c.npoNumber = optionalText(q.value(8));
    c.ngoNumber = optionalText(q.value(9));
    c.pboNumber = optionalText(q.value(10));
    c.incomeTaxNumber = optionalText(q.value(11));
    c.logoFileName = optionalText(q.value(12));
    // The client counts as enabled only when its row is enabled and the caller also says the
    // person is.
    c.enabled = q.value(13).toLongLong() != 0 && personEnabled;
    // Without a user, the user fields keep whatever KVClient defaults to.
    if (user) {
        c.userId = user->id;
        c.userName = user->name;
        c.userRole = userRoleName(user->role);
        c.mustChangePassword = user->mustChangePassword;
    }
    c.sarsContactName = optionalText(q.value(14));
    c.sarsContactTelephone = optionalText(q.value(15));
    c.sarsContactEmail = optionalText(q.value(16));
    c.sarsSourceId = optionalText(q.value(17));
    return c.toJson();
}

namespace {

void logLine(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
}

} // namespace

http::Response databaseFull(const std::exception& e)
{
    logLine(std::string("database full: ") + e.what());
    http::Response busy = http::Response::text(503, "The database is full; nothing was changed. Try again later.\n");
    // Tells the caller to wait 60 seconds before retrying; nothing was committed.
    busy.headers.emplace_back("Retry-After", "60");
    return busy;
}

http::Response internalError(const std::exception& e)
{
    logLine(std::string("internal error: ") + e.what());
    return http::Response::text(500, "Internal error.\n");
}

// _secrets reads _settings after it has been moved in, so _settings must be declared before
// _secrets.
Api::Api(store::Database& db, ApiSettings settings)
    : _db(db), _settings(std::move(settings)), _cache(std::make_unique<ReplyCache>()),
      _secrets(std::make_unique<auth::SecretBox>(_settings.mailKeyPath))
{
}

Api::~Api() = default;

std::vector<std::string> Api::bulkPaths() const
{
    // Both paths sit under the configured API version, as handle expects.
    const std::string prefix = "/api/" + _settings.version.toStdString() + "/";
    return {prefix + "donors/import_donors.php", prefix + "receipts/import_receipts.php"};
}

std::string Api::uploadPath() const
{
    return "/api/" + _settings.version.toStdString() + "/clients/upload_client_logo.php";
}

namespace {

struct Access {
    KVUserRole role;
    bool openWithTemporaryPassword = false;
};

// The role each endpoint asks of the signed-in person; an endpoint not named here is for
// administrators only. Sign-in needs no session and so no role.
const std::unordered_map<std::string, Access>& endpointAccess()
{
    // Only refresh_client_data and change_password can be used with a temporary password. Users,
    // client updates, mail settings, erasure and logo changes are absent here and so need an
    // administrator.
    static const std::unordered_map<std::string, Access> table = {
        {"clients/refresh_client_data.php", {KVUserRole::viewer, true}},
        {"clients/change_password.php", {KVUserRole::viewer, true}},
        {"donors/get_all_donors_for_client_redacted.php", {KVUserRole::viewer}},
        {"donors/get_specific_donor.php", {KVUserRole::viewer}},
        {"donors/get_all_donors_for_client.php", {KVUserRole::viewer}},
        {"receipts/get_all_receipts_for_donor.php", {KVUserRole::viewer}},
        {"receipts/get_all_receipts_for_client.php", {KVUserRole::viewer}},
        {"statistics/get_data.php", {KVUserRole::viewer}},
        {"donors/add_donor.php", {KVUserRole::capturer}},
        {"donors/update_donor.php", {KVUserRole::capturer}},
        {"receipts/add_receipt.php", {KVUserRole::capturer}},
        {"receipts/update_receipt.php", {KVUserRole::capturer}},
        {"receipts/delete_receipt.php", {KVUserRole::capturer}},
        // Making a document records its issue: viewers make documents too.
        {"receipts/record_issue.php", {KVUserRole::viewer}},
        {"audit/get_history.php", {KVUserRole::viewer}},
        {"audit/record_access.php", {KVUserRole::viewer}},
        {"receipts/cancel_receipt.php", {KVUserRole::capturer}},
        {"donors/import_donors.php", {KVUserRole::capturer}},
        {"receipts/import_receipts.php", {KVUserRole::capturer}},
        {"mail/get_send_settings.php", {KVUserRole::capturer}},
        {"mail/record_sent.php", {KVUserRole::capturer}},
        {"mail/get_sent.php", {KVUserRole::capturer}},
    };
    return table;
}

void setAccess(Ctx& ctx, const std::string& endpoint)
{
    const auto& table = endpointAccess();
    const auto it = table.find(endpoint);
    // A name missing from the table falls back to the strictest role, so a new route is for
    // administrators until it is listed here.
    ctx.requiredRole = it == table.end() ? KVUserRole::administrator : it->second.role;
    ctx.openWithTemporaryPassword = it != table.end() && it->second.openWithTemporaryPassword;
}

} // namespace

std::optional<http::Response> Api::checkUpload(const http::Request& request, const http::FormFields& fields)
{
    Ctx ctx{_db, _settings, *_cache, request, fields, {}, -1, 0, {}, KVUserRole::administrator, false, _secrets.get()};
    // The upload endpoint is not in the access table, so this asks for an administrator.
    setAccess(ctx, "clients/upload_client_logo.php");
    try {
        requireSession(ctx);
        // No response means the upload may go ahead.
        return std::nullopt;
    } catch (const ApiError& e) {
        return http::Response::text(e.status, e.text);
    }
}

http::Response Api::handle(const http::Request& request)
{
    // Outside the try: a refusal after sign-in is logged with the client's id.
    Ctx ctx{_db, _settings, *_cache, request, {}, {}, -1, 0, {}, KVUserRole::administrator, false, _secrets.get()};
    try {
        // Stored logos are served before the version prefix is checked, so their paths carry no
        // API version.
        if (request.path.rfind("/uploads/", 0) == 0) {
            if (request.method != "GET" && request.method != "HEAD") {
                throw ApiError{405, "Use GET.\n"};
            }
            return serveLogo(_db, request.path);
        }
        const std::string prefix = "/api/" + _settings.version.toStdString() + "/";
        if (request.path.rfind(prefix, 0) != 0) {
            throw ApiError{404, "Not found.\n"};
        }
        // Taken after the prefix: "/api/<version>/donors/add_donor.php" gives
        // "donors/add_donor.php".
        const std::string endpoint = request.path.substr(prefix.size());
        using H = std::function<http::Response(Ctx&)>;
        // Built once, on the first request, and shared by every later one.
        static const std::unordered_map<std::string, H> routes = {
            {"clients/login.php", login},
            {"clients/refresh_client_data.php", refreshClientData},
            {"clients/update_client.php", updateClient},
            {"clients/change_password.php", changePassword},
            {"clients/remove_client_logo.php", removeClientLogo},
            {"donors/get_all_donors_for_client_redacted.php", allDonorsRedacted},
            {"donors/get_specific_donor.php", specificDonor},
            {"donors/get_all_donors_for_client.php", allDonorsFull},
            {"donors/add_donor.php", addDonor},
            {"donors/update_donor.php", updateDonor},
            {"receipts/get_all_receipts_for_donor.php", receiptsForDonor},
            {"receipts/get_all_receipts_for_client.php", receiptsForClient},
            {"receipts/add_receipt.php", addReceipt},
            {"receipts/update_receipt.php", updateReceipt},
            {"receipts/delete_receipt.php", deleteReceipt},
            {"statistics/get_data.php", statistics},
            {"users/get_users.php", getUsers},
            {"users/add_user.php", addUser},
            {"users/update_user.php", updateUser},
            {"users/reset_password.php", resetUserPassword},
            // Mail settings and the record of mail sent.
            {"mail/get_settings.php", mailGetSettings},
            {"mail/get_send_settings.php", mailGetSendSettings},
            {"mail/update_settings.php", mailUpdateSettings},
            {"mail/record_sent.php", mailRecordSent},
            {"mail/get_sent.php", mailGetSent},
            // The receipt register and its log.
            {"receipts/cancel_receipt.php", cancelReceipt},
            {"receipts/record_issue.php", recordIssue},
            {"audit/get_history.php", auditHistory},
            {"audit/record_access.php", recordAccess},
            // Erasure once the records need no longer be kept; administrators only.
            {"donors/anonymise_donor.php", anonymiseDonor},
            // Bulk imports.
            {"donors/import_donors.php", importDonors},
            {"receipts/import_receipts.php", importReceipts},
        };
        const bool upload = endpoint == "clients/upload_client_logo.php";
        const auto route = routes.find(endpoint);
        // An unknown endpoint gets 404 whatever its method, so 405 below is only said of endpoints
        // that exist.
        if (!upload && route == routes.end()) {
            throw ApiError{404, "Not found.\n"};
        }
        if (request.method != "POST") {
            throw ApiError{405, "Use POST.\n"};
        }
        // Set before the upload branch, since uploadClientLogo also checks the session against
        // this role.
        setAccess(ctx, endpoint);
        if (upload) {
            // The upload body is not a URL-encoded form, so it skips the content-type and form
            // checks below.
            return uploadClientLogo(ctx, request);
        }
        // Parameters and case are ignored: "Application/X-WWW-Form-Urlencoded; charset=UTF-8"
        // becomes "application/x-www-form-urlencoded" and passes.
        const QByteArray type = QByteArray::fromStdString(request.contentType).split(';').first().trimmed().toLower();
        if (type != "application/x-www-form-urlencoded") {
            throw ApiError{415, "Send application/x-www-form-urlencoded.\n"};
        }
        auto form = http::decodeForm(request.body);
        if (!form) {
            throw ApiError{400, "Malformed form encoding.\n"};
        }
        // Every key and value is refused on a NUL before any handler sees the form.
        for (auto it = form->cbegin(); it != form->cend(); ++it) {
            refuseNul(it.key());
            refuseNul(it.value());
        }
        ctx.form = std::move(*form);
        http::Response response = route->second(ctx);
        // Tagging the reply with the client lets it be logged with that client's id.
        response.clientId = ctx.clientId;
        return response;
    } catch (const ApiError& e) {
        http::Response refusal = http::Response::text(e.status, e.text);
        if (e.status == 405) {
            // RFC 9110 15.5.6: a 405 names the methods the resource takes.
            refusal.headers.emplace_back("Allow", request.path.rfind("/uploads/", 0) == 0 ? "GET, HEAD" : "POST");
        }
        refusal.clientId = ctx.clientId;
        return refusal;
    } catch (const store::DbError& e) {
        // A disk-full database error gets 503 with Retry-After; any other database error gets 500.
        http::Response refusal = store::Database::isDiskFull(e) ? databaseFull(e) : internalError(e);
        refusal.clientId = ctx.clientId;
        return refusal;
    } catch (const std::exception& e) {
        // Only its message reaches the log; the caller sees a bare 500.
        http::Response refusal = internalError(e);
        refusal.clientId = ctx.clientId;
        return refusal;
    }
}

} // namespace dms::api
