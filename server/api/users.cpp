// The organisation's staff, for its administrators (the role is checked by requireSession).

#include "common.h"

#include "auth/email_key.h"
#include "auth/passwords.h"
#include "auth/users.h"
#include "kv_staff_member.h"

#include <QRegularExpression>

namespace dms::api {

using store::Query;

namespace {

QByteArray memberJson(const auth::User& user, const std::optional<QString>& temporaryPassword = std::nullopt)
{
    KVStaffMember m;
    m.userId = user.id;
    m.name = user.name;
    m.emailAddress = user.email;
    m.role = userRoleName(user.role);
    m.enabled = user.enabled;
    if (user.lastSignInAt) {
        m.lastSignIn =
            QDateTime::fromSecsSinceEpoch(*user.lastSignInAt).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    m.mustChangePassword = user.mustChangePassword;
    m.temporaryPassword = temporaryPassword;
    return m.toJson();
}

KVUserRole requiredRoleField(const QString& text)
{
    const auto role = userRoleFromName(text);
    if (!role) {
        throw ApiError{400, "Field role must be administrator, capturer or viewer.\n"};
    }
    return *role;
}

// Looks the user up only within ctx.clientId, so an id from another organisation answers 404
// exactly as an id that does not exist does.
auth::User ownUser(Ctx& ctx, qint64 userId)
{
    std::optional<auth::User> user;
    ctx.db.read([&] { user = auth::userById(ctx.db, ctx.clientId, userId); });
    if (!user) {
        throw ApiError{404, "Not found.\n"};
    }
    return *user;
}

} // namespace

// Builds the JSON array by hand. A comma goes before each member once out holds more than "[", so
// two members give "[{…},{…}]" and no members give "[]".
http::Response getUsers(Ctx& ctx)
{
    requireSession(ctx);
    QList<auth::User> users;
    ctx.db.read([&] { users = auth::usersOfClient(ctx.db, ctx.clientId); });
    QByteArray out("[");
    for (const auth::User& user : users) {
        out += (out.size() > 1 ? "," : "") + memberJson(user);
    }
    out += ']';
    return http::Response::json(std::move(out));
}

http::Response addUser(Ctx& ctx)
{
    requireSession(ctx);
    const QString name = requiredField(ctx, "name").trimmed();
    const QString email = requiredField(ctx, "emailAddress").trimmed();
    const KVUserRole role = requiredRoleField(requiredField(ctx, "role"));
    static const QRegularExpression emailShape(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    if (name.isEmpty()) {
        throw ApiError{400, "Enter the person's name.\n"};
    }
    // isDeceptiveEmail also turns away invisible characters and parts that mix Latin with another
    // script, which the pattern lets through.
    if (!emailShape.match(email).hasMatch() || isDeceptiveEmail(email)) {
        throw ApiError{400, "The e-mail address is not valid.\n"};
    }
    // The temporary password and its hash are made before the write, so the write's lambda does
    // database work only.
    const QString temporary = auth::temporaryPassword();
    const QByteArray hash = auth::hashPassword(temporary); // slow: outside the transaction
    std::optional<auth::User> added;
    ctx.db.write([&] {
        // With this reset, added ends up holding a user only if the last run of the lambda
        // inserted one.
        added.reset();
        // The check and the insert run in one write. When the address is taken, added stays empty
        // and the request ends in the 409 below.
        if (auth::emailTaken(ctx.db, ctx.clientId, email)) {
            return;
        }
        const qint64 id = auth::insertUser(ctx.db, ctx.clientId, name, email, hash, role, true);
        // The new row is read back by id, so the reply shows what was stored rather than the
        // form's values.
        added = auth::userById(ctx.db, ctx.clientId, id);
    });
    if (!added) {
        throw ApiError{409, "This e-mail address already signs somebody in; use another one.\n"};
    }
    return http::Response::json(memberJson(*added, temporary));
}

http::Response updateUser(Ctx& ctx)
{
    requireSession(ctx);
    const qint64 userId = decimalId(requiredField(ctx, "userId"), "userId");
    std::optional<KVUserRole> role;
    // A field absent from the form stays nullopt and is passed to changeUser that way.
    if (ctx.form.contains(QStringLiteral("role"))) {
        role = requiredRoleField(ctx.form.value(QStringLiteral("role")));
    }
    std::optional<bool> enabled;
    if (ctx.form.contains(QStringLiteral("enabled"))) {
        const QString text = ctx.form.value(QStringLiteral("enabled"));
        // Only the exact lower-case words are accepted: "1", "yes" or "True" answer 400.
        if (text != QLatin1String("true") && text != QLatin1String("false")) {
            throw ApiError{400, "Field enabled must be true or false.\n"};
        }
        enabled = text == QLatin1String("true");
    }
    if (!role && !enabled) {
        throw ApiError{400, "Send role, enabled or both.\n"};
    }
    auth::UserChange outcome = auth::UserChange::notFound;
    ctx.db.write([&] { outcome = auth::changeUser(ctx.db, ctx.clientId, userId, role, enabled); });
    // The three outcomes of changeUser map to 404, 409 or success. The 409 covers the case the
    // message names: losing the last enabled administrator.
    switch (outcome) {
    case auth::UserChange::notFound:
        throw ApiError{404, "Not found.\n"};
    case auth::UserChange::lastAdministrator:
        throw ApiError{409, "The organisation needs at least one enabled administrator: make someone else "
                            "administrator first.\n"};
    case auth::UserChange::done:
        break;
    }
    return success();
}

http::Response resetUserPassword(Ctx& ctx)
{
    requireSession(ctx);
    // The user is fetched, and a missing id answers 404, before any hashing is done.
    const auth::User user = ownUser(ctx, decimalId(requiredField(ctx, "userId"), "userId"));
    const QString temporary = auth::temporaryPassword();
    const QByteArray hash = auth::hashPassword(temporary);
    ctx.db.write([&] { auth::setUserPassword(ctx.db, user, hash, true); });
    // The reply comes from the copy read before the write, with mustChangePassword set by hand
    // rather than read again.
    auth::User reset = user;
    reset.mustChangePassword = true;
    return http::Response::json(memberJson(reset, temporary));
}

} // namespace dms::api
