#include "audit.h"
#include "common.h"

#include "auth/clock.h"
#include "auth/email_key.h"
#include "auth/passwords.h"
#include "auth/sessions.h"
#include "auth/users.h"

#include <QBuffer>
#include <QImageReader>
#include <QJsonDocument>
#include <QRegularExpression>

#include <atomic>
#include <cstdio>
#include <utility>
#include <vector>

namespace dms::api {

using store::Query;

namespace {

// Sign-ins waiting for a hashing slot hold a thread each; the service adds maxPendingSignIns
// threads for them, and turns away sign-ins beyond that so that they never take the threads
// every other request needs.
std::atomic<int> pendingSignIns{0};

struct SignInTicket {
    bool admitted;
    explicit SignInTicket(int limit) : admitted(pendingSignIns.fetch_add(1) < limit) {}
    ~SignInTicket() { pendingSignIns.fetch_sub(1); }
};

} // namespace

http::Response login(Ctx& ctx)
{
    const QString email = requiredField(ctx, "emailAddress");
    const QString password = requiredField(ctx, "password");
    const QString key = emailKey(email);
    const qint64 now = Clock::nowSeconds();
    const qint64 windowStart = now - ctx.settings.failedSignInWindowSeconds;

    // The attempt counts as a failure from before the hash is checked until the hash proves it
    // right: parallel guesses cannot all pass the limit while they are being hashed. The count
    // and the reservation are one transaction, serialised per address (also between processes
    // sharing PostgreSQL).
    bool locked = false;
    qint64 reservation = -1;
    std::optional<qint64> clientId;
    auth::SessionUser user;
    QByteArray hash;
    bool clientEnabled = false;
    bool userEnabled = false;
    const auto lookUpClient = [&] {
        clientId.reset();
        // The address is a person's; the organisation's own address is its first administrator's.
        Query c(ctx.db, QStringLiteral("SELECT u.client_id, u.password_hash, c.enabled, u.enabled, u.id, u.name, "
                                       "u.role, u.must_change_password FROM users u "
                                       "JOIN clients c ON c.id = u.client_id WHERE u.email_key = ?"));
        c.bind(key).exec();
        if (c.next()) {
            clientId = c.value(0).toLongLong();
            hash = c.value(1).toString().toLatin1();
            clientEnabled = c.value(2).toLongLong() != 0;
            userEnabled = c.value(3).toLongLong() != 0;
            user.id = c.value(4).toLongLong();
            user.name = c.value(5).toString();
            const auto role = userRoleFromName(c.value(6).toString());
            user.role = role.value_or(KVUserRole::viewer);
            userEnabled = userEnabled && role.has_value();
            user.mustChangePassword = c.value(7).toLongLong() != 0;
        }
    };
    try {
        ctx.db.write([&] {
            if (!ctx.db.isSqlite()) {
                Query(ctx.db, QStringLiteral("SELECT pg_advisory_xact_lock(874202, hashtext(?))")).bind(key).exec();
            }
            Query(ctx.db, QStringLiteral("DELETE FROM login_failures WHERE email_key = ? AND failed_at <= ?"))
                .bind(key)
                .bind(windowStart)
                .exec();
            Query f(ctx.db,
                    QStringLiteral("SELECT COUNT(*) FROM login_failures WHERE email_key = ? AND failed_at > ?"));
            f.bind(key).bind(windowStart).exec();
            locked = (f.next() ? f.value(0).toLongLong() : 0) >= ctx.settings.maxFailedSignIns;
            f.raw().finish();
            if (locked) {
                return;
            }
            Query r(ctx.db,
                    QStringLiteral("INSERT INTO login_failures (email_key, failed_at) VALUES (?, ?) RETURNING id"));
            reservation = r.bind(key).bind(now).insertReturningId();
            lookUpClient();
        });
    } catch (const store::DbError& e) {
        if (!store::Database::isDiskFull(e)) {
            throw;
        }
        // With no room for the bookkeeping the office can still sign in and read; failures
        // recorded before still lock the address.
        std::fprintf(stderr, "database full: sign-in without recording the attempt\n");
        ctx.db.read([&] {
            Query f(ctx.db,
                    QStringLiteral("SELECT COUNT(*) FROM login_failures WHERE email_key = ? AND failed_at > ?"));
            f.bind(key).bind(windowStart).exec();
            locked = (f.next() ? f.value(0).toLongLong() : 0) >= ctx.settings.maxFailedSignIns;
            f.raw().finish();
            lookUpClient();
        });
    }
    // Sign-ins run on threads added for them (see maxPendingSignIns); those threads keep no
    // database connection, neither while they wait for hashing nor afterwards.
    ctx.db.releaseConnection();
    if (locked) {
        return jsonNull(); // the password is not even looked at
    }
    const SignInTicket ticket(ctx.settings.maxPendingSignIns);
    if (!ticket.admitted) {
        // Not evaluated, so not counted.
        ctx.db.write(
            [&] { Query(ctx.db, QStringLiteral("DELETE FROM login_failures WHERE id = ?")).bind(reservation).exec(); });
        ctx.db.releaseConnection();
        http::Response busy = http::Response::text(503, "Too many sign-ins at once; try again shortly.\n");
        busy.headers.emplace_back("Retry-After", "1");
        return busy;
    }
    // An unknown address costs the same time as a wrong password and gets the same reply.
    const bool ok = clientId ? auth::verifyPassword(hash, password) : (auth::spendVerification(password), false);
    if (!ok) {
        return jsonNull(); // the reserved failure stays
    }
    // A hash made with less work than this service uses is replaced while the password is at hand.
    const std::optional<QByteArray> rehashed =
        auth::needsRehash(hash) ? std::optional<QByteArray>(auth::hashPassword(password)) : std::nullopt;
    QByteArray reply;
    ctx.db.write([&] {
        Query(ctx.db, QStringLiteral("DELETE FROM login_failures WHERE email_key = ?")).bind(key).exec();
        if (rehashed) {
            Query(ctx.db, QStringLiteral("UPDATE users SET password_hash = ? WHERE id = ? AND password_hash = ?"))
                .bind(QString::fromLatin1(*rehashed))
                .bind(user.id)
                .bind(QString::fromLatin1(hash))
                .exec();
        }
        // A disabled client or person learns it ("enabled": false) but gets no session.
        if (clientEnabled && userEnabled) {
            reply = clientJson(ctx.db, *clientId,
                               auth::createSession(ctx.db, *clientId, user.id, ctx.settings.sessions), &user);
        } else {
            reply = clientJson(ctx.db, *clientId, std::nullopt, nullptr, false);
        }
    });
    ctx.db.releaseConnection();
    ctx.clientId = *clientId;
    return http::Response::json(std::move(reply));
}

http::Response refreshClientData(Ctx& ctx)
{
    requireSession(ctx);
    if (decimalId(requiredField(ctx, "clientId"), "clientId") != ctx.clientId) {
        return jsonNull();
    }
    return http::Response::json(clientJson(ctx.db, ctx.clientId, ctx.token, &ctx.user));
}

namespace {

// The client's record as the log compares it: never a password or its hash.
QJsonObject loggedClient(Ctx& ctx)
{
    QJsonObject fields = QJsonDocument::fromJson(clientJson(ctx.db, ctx.clientId, std::nullopt)).object();
    fields.remove(QStringLiteral("clientIdHash"));
    fields.remove(QStringLiteral("password"));
    return fields;
}

} // namespace

http::Response updateClient(Ctx& ctx)
{
    requireSession(ctx);
    requireOwnClientId(ctx);
    const QString name = requiredField(ctx, "clientName");
    const QString nameAf = requiredField(ctx, "clientName_af");
    const QString email = requiredField(ctx, "emailAddress");
    const QString telephone = requiredField(ctx, "telephone");
    const QString postal = requiredField(ctx, "postalAddress");
    const QString physical = requiredField(ctx, "physicalAddress");
    QStringList optional;
    for (const char* f : {"fundNumber", "npoNumber", "ngoNumber", "pboNumber", "incomeTaxNumber"}) {
        optional << requiredField(ctx, f);
    }
    static const QRegularExpression emailShape(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    if (name.trimmed().isEmpty() || nameAf.trimmed().isEmpty()) {
        return http::Response::text(200, "The organisation's name is required.");
    }
    if (!emailShape.match(email.trimmed()).hasMatch() || isDeceptiveEmail(email)) {
        return http::Response::text(200, "The e-mail address is not valid.");
    }
    // The IT3(d) settings are optional fields: an older application does not send them, and
    // what it does not send stays as it is.
    const std::pair<const char*, const char*> sarsColumns[] = {{"sarsContactName", "sars_contact_name"},
                                                               {"sarsContactTelephone", "sars_contact_telephone"},
                                                               {"sarsContactEmail", "sars_contact_email"},
                                                               {"sarsSourceId", "sars_source_id"}};
    std::vector<std::pair<const char*, QString>> sarsValues;
    for (const auto& [field, column] : sarsColumns) {
        const auto it = ctx.form.constFind(QString::fromLatin1(field));
        if (it != ctx.form.constEnd()) {
            sarsValues.emplace_back(column, it->trimmed());
        }
    }
    for (const auto& [column, value] : sarsValues) {
        if (QByteArray(column) == "sars_contact_email" && !value.isEmpty() &&
            (!emailShape.match(value).hasMatch() || isDeceptiveEmail(value))) {
            return http::Response::text(200, "The SARS contact's e-mail address is not valid.");
        }
    }
    bool taken = false;
    ctx.db.write([&] {
        Query old(ctx.db, QStringLiteral("SELECT email_key FROM clients WHERE id = ?"));
        old.bind(ctx.clientId).exec();
        const QString oldKey = old.next() ? old.value(0).toString() : QString();
        old.raw().finish();
        // The person who signs in with the organisation's address keeps signing in with it.
        Query other(ctx.db, QStringLiteral("SELECT id FROM clients WHERE email_key = ? AND id <> ? UNION ALL "
                                           "SELECT id FROM users WHERE email_key = ? AND email_key <> ?"));
        other.bind(emailKey(email)).bind(ctx.clientId).bind(emailKey(email)).bind(oldKey).exec();
        taken = other.next();
        if (taken) {
            return;
        }
        const QJsonObject before = loggedClient(ctx);
        other.raw().finish();
        Query(ctx.db, QStringLiteral("UPDATE users SET email = ?, email_key = ? WHERE client_id = ? AND email_key = ?"))
            .bind(email.trimmed())
            .bind(emailKey(email))
            .bind(ctx.clientId)
            .bind(oldKey)
            .exec();
        Query(ctx.db,
              QStringLiteral("UPDATE clients SET name = ?, name_af = ?, email = ?, email_key = ?, telephone = ?, "
                             "postal_address = ?, physical_address = ?, fund_number = ?, npo_number = ?, "
                             "ngo_number = ?, pbo_number = ?, income_tax_number = ? WHERE id = ?"))
            .bind(text(name))
            .bind(text(nameAf))
            .bind(email.trimmed())
            .bind(emailKey(email))
            .bind(text(telephone))
            .bind(text(postal))
            .bind(text(physical))
            .bind(emptyAsNull(optional[0]))
            .bind(emptyAsNull(optional[1]))
            .bind(emptyAsNull(optional[2]))
            .bind(emptyAsNull(optional[3]))
            .bind(emptyAsNull(optional[4]))
            .bind(ctx.clientId)
            .exec();
        for (const auto& [column, value] : sarsValues) {
            // The column name comes from the fixed table above, never from the request.
            Query(ctx.db, QStringLiteral("UPDATE clients SET %1 = ? WHERE id = ?").arg(QLatin1String(column)))
                .bind(emptyAsNull(value))
                .bind(ctx.clientId)
                .exec();
        }
        logChange(ctx, "client", ctx.clientId, "update", before, loggedClient(ctx));
        bumpDataVersion(ctx.db, ctx.clientId);
    });
    if (taken) {
        return http::Response::text(200, "The e-mail address is used by another organisation.");
    }
    return success();
}

namespace {

// Checks the password in use as sign-in does: a wrong one counts toward the address's lockout
// (reserved before the slow check, kept when it fails), and a locked address is not even checked.
// Refusals are plain-text replies with status 200, which every application shows as a refusal.
std::optional<http::Response> refuseWrongCurrentPassword(Ctx& ctx, const QString& current)
{
    const qint64 now = Clock::nowSeconds();
    const qint64 windowStart = now - ctx.settings.failedSignInWindowSeconds;
    bool locked = false;
    QString key;
    QByteArray hash;
    qint64 reservation = -1;
    ctx.db.write([&] {
        Query c(ctx.db, QStringLiteral("SELECT email_key, password_hash FROM users WHERE id = ?"));
        c.bind(ctx.user.id).exec();
        if (!c.next()) {
            throw ApiError{404, "Not found.\n"};
        }
        key = c.value(0).toString();
        hash = c.value(1).toString().toLatin1();
        c.raw().finish();
        if (!ctx.db.isSqlite()) {
            Query(ctx.db, QStringLiteral("SELECT pg_advisory_xact_lock(874202, hashtext(?))")).bind(key).exec();
        }
        Query f(ctx.db, QStringLiteral("SELECT COUNT(*) FROM login_failures WHERE email_key = ? AND failed_at > ?"));
        f.bind(key).bind(windowStart).exec();
        locked = (f.next() ? f.value(0).toLongLong() : 0) >= ctx.settings.maxFailedSignIns;
        f.raw().finish();
        if (!locked) {
            Query r(ctx.db,
                    QStringLiteral("INSERT INTO login_failures (email_key, failed_at) VALUES (?, ?) RETURNING id"));
            reservation = r.bind(key).bind(now).insertReturningId();
        }
    });
    ctx.db.releaseConnection();
    if (locked) {
        return http::Response::text(200, "Too many wrong passwords: wait a while, then try again.");
    }
    if (!auth::verifyPassword(hash, current)) {
        return http::Response::text(200, "The current password is not correct.");
    }
    ctx.db.write(
        [&] { Query(ctx.db, QStringLiteral("DELETE FROM login_failures WHERE email_key = ?")).bind(key).exec(); });
    ctx.db.releaseConnection();
    return std::nullopt;
}

} // namespace

http::Response changePassword(Ctx& ctx)
{
    requireSession(ctx);
    requireOwnClientId(ctx);
    const QString password = requiredField(ctx, "password");
    if (!auth::isLongEnough(password)) {
        return http::Response::text(200, "The password must have at least 6 characters.");
    }
    // Sent by applications that ask for it; older ones change the password without it.
    if (ctx.form.contains(QStringLiteral("currentPassword"))) {
        if (auto refusal = refuseWrongCurrentPassword(ctx, ctx.form.value(QStringLiteral("currentPassword")))) {
            return *refusal;
        }
    }
    const QByteArray hash = auth::hashPassword(password); // slow: outside the transaction
    ctx.db.write([&] {
        if (const auto user = auth::userById(ctx.db, ctx.clientId, ctx.user.id)) {
            auth::setUserPassword(ctx.db, *user, hash, false, ctx.token);
        }
        // That it changed, and who changed it; never the password or its hash.
        logChange(ctx, "client", ctx.clientId, "change password", {}, {});
    });
    return success();
}

namespace {

constexpr qsizetype maxLogoBytes = 2 * 1024 * 1024;
constexpr int maxLogoSide = 1024;

} // namespace

http::Response uploadClientLogo(Ctx& ctx, const http::Request& request)
{
    const QByteArray boundary = http::multipartBoundary(QByteArray::fromStdString(request.contentType));
    if (boundary.isEmpty()) {
        throw ApiError{415, "Send multipart/form-data.\n"};
    }
    const auto parts = http::decodeMultipart(request.body, boundary);
    if (!parts) {
        throw ApiError{400, "Malformed multipart body.\n"};
    }
    const http::MultipartPart* file = nullptr;
    for (const auto& part : *parts) {
        if (part.name == QLatin1String("txtFile")) {
            file = file ? file : &part;
        } else if (!part.fileName && !ctx.form.contains(part.name)) {
            const QString text = QString::fromUtf8(part.data);
            if (text.toUtf8() != part.data) {
                throw ApiError{400, "Form fields must be UTF-8 text.\n"};
            }
            refuseNul(part.name);
            refuseNul(text);
            ctx.form.insert(part.name, text);
        }
    }
    requireSession(ctx);
    requireOwnClientId(ctx);
    if (!file) {
        throw ApiError{400, "Missing file part txtFile.\n"};
    }
    if (file->data.size() > maxLogoBytes) {
        throw ApiError{413, "The logo may have at most 2 MiB.\n"};
    }
    // The bytes decide the type; the file name sent along is ignored entirely.
    const QByteArray& data = file->data;
    const char* format = nullptr;
    const char* contentType = nullptr;
    const char* extension = nullptr;
    if (data.startsWith("\x89PNG\r\n\x1a\n")) {
        format = "png";
        contentType = "image/png";
        extension = ".png";
    } else if (data.startsWith("\xff\xd8\xff")) {
        format = "jpeg";
        contentType = "image/jpeg";
        extension = ".jpg";
    } else {
        throw ApiError{415, "The logo must be a PNG or JPEG image.\n"};
    }
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        throw ApiError{415, "The logo could not be read as an image.\n"};
    }
    if (size.width() > maxLogoSide || size.height() > maxLogoSide) {
        throw ApiError{422, "The logo may have at most 1024 x 1024 pixels.\n"};
    }
    if (reader.read().isNull()) {
        throw ApiError{415, "The logo could not be read as an image.\n"};
    }
    const QString fileName = auth::randomHex(16) + QLatin1String(extension);
    ctx.db.write([&] {
        const QJsonObject before = loggedClient(ctx);
        Query(ctx.db, QStringLiteral("DELETE FROM logos WHERE client_id = ?")).bind(ctx.clientId).exec();
        Query(ctx.db, QStringLiteral("INSERT INTO logos (client_id, file_name, content_type, data, updated_at) "
                                     "VALUES (?, ?, ?, ?, ?)"))
            .bind(ctx.clientId)
            .bind(fileName)
            .bind(QString::fromLatin1(contentType))
            .bind(data)
            .bind(Clock::nowSeconds())
            .exec();
        Query(ctx.db, QStringLiteral("UPDATE clients SET logo_file_name = ? WHERE id = ?"))
            .bind(fileName)
            .bind(ctx.clientId)
            .exec();
        logChange(ctx, "client", ctx.clientId, "change logo", before, loggedClient(ctx));
        bumpDataVersion(ctx.db, ctx.clientId);
    });
    http::Response r = success();
    r.clientId = ctx.clientId;
    return r;
}

http::Response removeClientLogo(Ctx& ctx)
{
    requireSession(ctx);
    requireOwnClientId(ctx);
    ctx.db.write([&] {
        const QJsonObject before = loggedClient(ctx);
        Query(ctx.db, QStringLiteral("DELETE FROM logos WHERE client_id = ?")).bind(ctx.clientId).exec();
        Query(ctx.db, QStringLiteral("UPDATE clients SET logo_file_name = NULL WHERE id = ?"))
            .bind(ctx.clientId)
            .exec();
        logChange(ctx, "client", ctx.clientId, "remove logo", before, loggedClient(ctx));
        bumpDataVersion(ctx.db, ctx.clientId);
    });
    return success();
}

http::Response serveLogo(store::Database& db, const std::string& path)
{
    // /uploads/<clientId>/<file name issued by this service>
    static const QRegularExpression shape(QStringLiteral("^/uploads/([0-9]{1,18})/([0-9a-f]{32}\\.(?:png|jpg))$"));
    const auto m = shape.match(QString::fromStdString(path));
    if (!m.hasMatch()) {
        throw ApiError{404, "Not found.\n"};
    }
    Query q(db, QStringLiteral("SELECT content_type, data FROM logos WHERE client_id = ? AND file_name = ?"));
    q.bind(m.captured(1).toLongLong()).bind(m.captured(2)).exec();
    if (!q.next()) {
        throw ApiError{404, "Not found.\n"};
    }
    http::Response r = http::Response::shared(200, q.value(0).toString().toStdString(),
                                              std::make_shared<const QByteArray>(q.value(1).toByteArray()));
    r.headers.emplace_back("X-Content-Type-Options", "nosniff");
    r.headers.emplace_back("Content-Security-Policy", "default-src 'none'");
    // A name is never reused for other bytes: a new upload gets a new name.
    r.headers.emplace_back("Cache-Control", "public, max-age=86400, immutable");
    return r;
}

} // namespace dms::api
