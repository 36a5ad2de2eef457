// The organisation's mail settings and its record of mail sent to donors.
#include "common.h"

#include "auth/clock.h"
#include "auth/secret_box.h"
#include "json_writer.h"

namespace dms::api {

using store::Query;

namespace {

// One column list shared by the read in settingsJson and the insert in mailUpdateSettings, so
// positional indexes and bind order both follow it. Index 4 is the sealed password.
const QString settingsColumns =
    QStringLiteral("host, port, security, smtp_user, password_sealed, from_name, from_address, reply_to, per_minute, "
                   "subject_en, body_en, subject_af, body_af");

// A field that goes into a header or onto the SMTP command line: one line, at most `limit`
// characters.
QString lineField(const Ctx& ctx, const char* name, int limit)
{
    // The value is trimmed first, so leading and trailing whitespace, such as a trailing newline,
    // is dropped rather than refused. Any control character left inside, such as CR, LF or tab, is
    // refused, because it could break a header or an SMTP line.
    const QString value = requiredField(ctx, name).trimmed();
    for (const QChar c : value) {
        if (c.category() == QChar::Other_Control) {
            throw ApiError{400, QByteArray("Field ") + name + " must be one line of text.\n"};
        }
    }
    // The limit counts UTF-16 code units of the trimmed text, so a character outside the Basic
    // Multilingual Plane counts as two.
    if (value.size() > limit) {
        throw ApiError{400,
                       QByteArray("Field ") + name + " is longer than " + QByteArray::number(limit) + " characters.\n"};
    }
    return value;
}

// For multi-line text such as a mail body: nothing is trimmed and control characters are allowed;
// only the length is checked.
QString textField(const Ctx& ctx, const char* name, int limit)
{
    const QString value = requiredField(ctx, name);
    if (value.size() > limit) {
        throw ApiError{400,
                       QByteArray("Field ") + name + " is longer than " + QByteArray::number(limit) + " characters.\n"};
    }
    return value;
}

// The value is parsed with decimalId and then checked against the inclusive range; with 1 to
// 65535, a port of 0 or 65536 is refused and both bounds are named in the message. A value in
// range fits in int because the bounds are ints.
int numberField(const Ctx& ctx, const char* name, int low, int high)
{
    const qint64 value = decimalId(requiredField(ctx, name), name);
    if (value < low || value > high) {
        throw ApiError{400, QByteArray("Field ") + name + " must be a whole number from " + QByteArray::number(low) +
                                " to " + QByteArray::number(high) + ".\n"};
    }
    return int(value);
}

// An absent or empty field gives nothing; any other value must parse as decimalId requires.
std::optional<qint64> optionalId(const Ctx& ctx, const char* name)
{
    const QString value = ctx.form.value(QString::fromLatin1(name));
    if (value.isEmpty()) {
        return std::nullopt;
    }
    return decimalId(value, name);
}

// The settings as the application reads them; the password only when `withPassword`.
QByteArray settingsJson(Ctx& ctx, bool withPassword)
{
    // When no row is stored, every text field is empty, port is 587, security is starttls and
    // perMinute is 0. The application therefore always receives every key.
    JsonWriter w;
    ctx.db.read([&] {
        Query q(ctx.db, QStringLiteral("SELECT ") + settingsColumns +
                            QStringLiteral(" FROM mail_settings WHERE client_id = ?"));
        q.bind(ctx.clientId).exec();
        const bool stored = q.next();
        const auto textAt = [&](int i) { return stored ? q.value(i).toString() : QString(); };
        const QByteArray sealed = stored ? q.value(4).toByteArray() : QByteArray();
        w.beginObject();
        w.key("host").value(textAt(0));
        w.key("port").value(stored ? q.value(1).toLongLong() : qint64(587));
        w.key("security").value(stored ? textAt(2) : QStringLiteral("starttls"));
        w.key("user").value(textAt(3));
        // passwordSet is sent even when the password itself is left out, so the display can show
        // that a password is stored without revealing it.
        w.key("passwordSet").value(!sealed.isEmpty());
        if (withPassword) {
            QString password;
            if (!sealed.isEmpty()) {
                std::optional<QByteArray> plain;
                // A thrown failure is only logged. Whether open throws or returns nothing, the
                // client gets 409 and is asked to enter the password again.
                try {
                    plain = ctx.secrets->open(sealed);
                } catch (const std::runtime_error& e) {
                    std::fprintf(stderr, "mail settings: %s\n", e.what());
                }
                if (!plain) {
                    throw ApiError{409, "The stored mail password can no longer be read. Enter it again in Mail "
                                        "settings.\n"};
                }
                password = QString::fromUtf8(*plain);
            }
            w.key("password").value(password);
        }
        w.key("fromName").value(textAt(5));
        w.key("fromAddress").value(textAt(6));
        w.key("replyTo").value(textAt(7));
        w.key("perMinute").value(stored ? q.value(8).toLongLong() : qint64(0));
        w.key("subjectEn").value(textAt(9));
        w.key("bodyEn").value(textAt(10));
        w.key("subjectAf").value(textAt(11));
        w.key("bodyAf").value(textAt(12));
        w.endObject();
    });
    return w.take();
}

} // namespace

// Settings for display; withPassword is false, so the opened password never appears here.
http::Response mailGetSettings(Ctx& ctx)
{
    requireSession(ctx);
    return http::Response::json(settingsJson(ctx, false));
}

// Settings with the opened password, for the application's own sending. no-store keeps the reply
// with the password out of HTTP caches.
http::Response mailGetSendSettings(Ctx& ctx)
{
    requireSession(ctx);
    http::Response reply = http::Response::json(settingsJson(ctx, true));
    reply.headers.emplace_back("Cache-Control", "no-store");
    return reply;
}

http::Response mailUpdateSettings(Ctx& ctx)
{
    requireSession(ctx);
    const QString host = lineField(ctx, "host", 253);
    const int port = numberField(ctx, "port", 1, 65535);
    // Only the three exact words starttls, tls and none are accepted.
    const QString security = requiredField(ctx, "security");
    if (security != QLatin1String("starttls") && security != QLatin1String("tls") &&
        security != QLatin1String("none")) {
        throw ApiError{400, "Field security must be starttls, tls or none.\n"};
    }
    const QString user = lineField(ctx, "user", 256);
    // The password goes through textField, so its spaces are kept. An empty password leaves the
    // stored one in place.
    const QString password = textField(ctx, "password", 1024);
    const QString fromName = lineField(ctx, "fromName", 200);
    const QString fromAddress = lineField(ctx, "fromAddress", 254);
    const QString replyTo = lineField(ctx, "replyTo", 254);
    const int perMinute = numberField(ctx, "perMinute", 0, 6000);
    const QString subjectEn = lineField(ctx, "subjectEn", 500);
    const QString bodyEn = textField(ctx, "bodyEn", 20000);
    const QString subjectAf = lineField(ctx, "subjectAf", 500);
    const QString bodyAf = textField(ctx, "bodyAf", 20000);
    // Sealed before the transaction: the key file is made at most once, outside any retry.
    const QByteArray sealed = password.isEmpty() ? QByteArray() : ctx.secrets->seal(password.toUtf8());
    ctx.db.write([&] {
        // The old sealed password is read before the row is deleted, so the new row can carry it
        // over.
        Query old(ctx.db, QStringLiteral("SELECT password_sealed FROM mail_settings WHERE client_id = ?"));
        old.bind(ctx.clientId).exec();
        const bool stored = old.next();
        // An empty password keeps the one stored.
        const QByteArray keep = sealed.isEmpty() && stored ? old.value(0).toByteArray() : sealed;
        // Finishes the read statement before the same table is changed by the delete and insert
        // below.
        old.raw().finish();
        // Delete then insert replaces the client's row whole, whether or not one existed; the
        // transaction keeps the two steps together.
        Query(ctx.db, QStringLiteral("DELETE FROM mail_settings WHERE client_id = ?")).bind(ctx.clientId).exec();
        // Values are bound in settingsColumns order after client_id, with updated_at last. The
        // sealed password is stored as Latin-1 text, or as a typed NULL when none is kept.
        Query(ctx.db, QStringLiteral("INSERT INTO mail_settings (client_id, ") + settingsColumns +
                          QStringLiteral(", updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"))
            .bind(ctx.clientId)
            .bind(text(host))
            .bind(port)
            .bind(security)
            .bind(text(user))
            .bind(keep.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(QString::fromLatin1(keep)))
            .bind(text(fromName))
            .bind(text(fromAddress))
            .bind(text(replyTo))
            .bind(perMinute)
            .bind(text(subjectEn))
            .bind(text(bodyEn))
            .bind(text(subjectAf))
            .bind(text(bodyAf))
            .bind(Clock::nowSeconds())
            .exec();
    });
    return success();
}

// Records one mail sent to a donor. Every field is checked before the transaction starts, so a bad
// request touches no table.
http::Response mailRecordSent(Ctx& ctx)
{
    requireSession(ctx);
    const qint64 donorId = decimalId(requiredField(ctx, "donorId"), "donorId");
    const QString document = requiredField(ctx, "document");
    if (document != QLatin1String("receipt") && document != QLatin1String("certificate")) {
        throw ApiError{400, "Field document must be receipt or certificate.\n"};
    }
    const std::optional<qint64> receiptId = optionalId(ctx, "receiptId");
    const std::optional<qint64> taxYear = optionalId(ctx, "taxYear");
    // A taxYear, when given, must lie from 1900 to 9999.
    if (taxYear && (*taxYear < 1900 || *taxYear > 9999)) {
        throw ApiError{400, "Field taxYear must be the year a tax year begins in, such as 2025.\n"};
    }
    // A receipt mail needs receiptId and a certificate mail needs taxYear. Either kind may carry
    // the other field too, and it is stored.
    if (document == QLatin1String("receipt") ? !receiptId : !taxYear) {
        throw ApiError{400, document == QLatin1String("receipt") ? "Missing field receiptId.\n"
                                                                 : "Missing field taxYear.\n"};
    }
    const QString address = lineField(ctx, "address", 254);
    const QString sentAt = strictDateTime(requiredField(ctx, "sentAt"), "sentAt");
    const QString reply = lineField(ctx, "reply", 1000);
    // messageId is optional. When it is present it must pass the one-line check and stay within
    // 500 characters.
    const QString messageId =
        ctx.form.contains(QStringLiteral("messageId")) ? lineField(ctx, "messageId", 500) : QString();
    ctx.db.write([&] {
        // The donor must belong to the session's client; an unknown donor and another client's
        // donor give the same 404.
        Query donor(ctx.db, QStringLiteral("SELECT 1 FROM donors WHERE id = ? AND client_id = ?"));
        donor.bind(donorId).bind(ctx.clientId).exec();
        if (!donor.next()) {
            throw ApiError{404, "Not found.\n"};
        }
        donor.raw().finish();
        // A receipt, when given, must belong to this client and to this same donor.
        if (receiptId) {
            Query receipt(ctx.db,
                          QStringLiteral("SELECT 1 FROM receipts WHERE id = ? AND client_id = ? AND donor_id = ?"));
            receipt.bind(*receiptId).bind(ctx.clientId).bind(donorId).exec();
            if (!receipt.next()) {
                throw ApiError{404, "Not found.\n"};
            }
        }
        Query(ctx.db, QStringLiteral("INSERT INTO sent_mail (client_id, donor_id, document, tax_year, receipt_id, "
                                     "address, sent_at, reply, message_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) "
                                     "RETURNING id"))
            .bind(ctx.clientId)
            .bind(donorId)
            .bind(document)
            .bind(taxYear ? QVariant(*taxYear) : QVariant(QMetaType::fromType<qint64>()))
            .bind(receiptId ? QVariant(*receiptId) : QVariant(QMetaType::fromType<qint64>()))
            .bind(address)
            .bind(sentAt)
            .bind(text(reply))
            .bind(emptyAsNull(messageId))
            .insertReturningId();
    });
    return success();
}

// Lists one tax year's sent-mail records in the order they were recorded. Rows stored without a
// tax year never match the filter. The taxYear sent back is the requested one, since the query
// keeps only rows with it.
http::Response mailGetSent(Ctx& ctx)
{
    requireSession(ctx);
    const qint64 taxYear = decimalId(requiredField(ctx, "taxYear"), "taxYear");
    JsonWriter w;
    ctx.db.read([&] {
        Query q(ctx.db, QStringLiteral("SELECT donor_id, document, receipt_id, address, sent_at, reply FROM sent_mail "
                                       "WHERE client_id = ? AND tax_year = ? ORDER BY id"));
        q.bind(ctx.clientId).bind(taxYear).exec();
        w.beginArray();
        while (q.next()) {
            w.beginObject();
            w.key("donorId").value(q.value(0).toLongLong());
            w.key("document").value(q.value(1).toString());
            w.key("receiptId").value(q.value(2).isNull() ? std::optional<qint64>() : q.value(2).toLongLong());
            w.key("taxYear").value(taxYear);
            w.key("address").value(q.value(3).toString());
            w.key("sentAt").value(q.value(4).toString());
            w.key("reply").value(q.value(5).toString());
            w.endObject();
        }
        w.endArray();
    });
    return http::Response::json(w.take());
}

} // namespace dms::api
