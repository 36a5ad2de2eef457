#pragma once

// Shared by the endpoint handlers: the request context, refusals, field readers, row encoders.

#include "api.h"
#include "http/form.h"
#include "kv_donor.h"
#include "kv_receipt.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QMutex>
#include <QVariant>
#include <functional>
#include <optional>

namespace dms::auth {
class SecretBox;
}

namespace dms::api {

// A refusal with its status and a short reason (never personal data).
struct ApiError {
    int status;
    QByteArray text;
};

struct Ctx {
    store::Database& db;
    const ApiSettings& settings;
    ReplyCache& cache;
    const http::Request& request;
    http::FormFields form;
    QString token;
    qint64 clientId = -1;
    qint64 dataVersion = 0;
    // The signed-in person (set by requireSession): the actor of every change.
    auth::SessionUser user;
    // What the endpoint asks of the session's person (endpointAccess in api.cpp).
    KVUserRole requiredRole = KVUserRole::administrator;
    bool openWithTemporaryPassword = false;
    auth::SecretBox* secrets = nullptr; // seals the mail password
};

// Encoded replies per client and endpoint, valid while the client's data version stands (and,
// for replies that depend on the date, on the same day).
class ReplyCache {
public:
    std::shared_ptr<const QByteArray> find(qint64 clientId, int kind, qint64 version, qint64 day = 0);
    void store(qint64 clientId, int kind, qint64 version, std::shared_ptr<const QByteArray> bytes, qint64 day = 0);

    // A place among at most `limit` replies of this kind for the client being built or sent at
    // once, held while the returned object lives; nothing when all are taken.
    std::shared_ptr<const void> lease(qint64 clientId, int kind, int limit);

private:
    QHash<QPair<qint64, int>, int> _leases;
    struct Entry {
        qint64 version;
        qint64 day;
        std::shared_ptr<const QByteArray> bytes;
    };
    QMutex _mutex;
    QHash<QPair<qint64, int>, Entry> _entries;
    qsizetype _bytes = 0;
};

// Full donor list replies of one client being built or sent at once; more get 503.
constexpr int maxFullDonorListsPerClient = 2;

enum CacheKind { donorListKind = 1, clientReceiptsKind = 2, statisticsKind = 3, fullDonorListKind = 4 };

// The one road for cached replies: the client's encoded reply of this kind for its current
// data version (and `day`), else `build`'s, which returns the JSON text and sets the data
// version it read it at (see dataVersionOf), kept for the next callers.
http::Response cachedJson(Ctx& ctx, CacheKind kind, const std::function<QByteArray(qint64& version)>& build,
                          qint64 day = 0);
// cachedJson for the long lists: the reply carries an ETag naming the client, the list and the
// data version it was read at; to an If-None-Match naming the current one the answer is 412
// with an empty body (RFC 9110 13.1.2: 304 is for GET and HEAD, the calls are POSTs).
http::Response taggedListJson(Ctx& ctx, CacheKind kind, const std::function<QByteArray(qint64& version)>& build);
// The client's data version; inside the read transaction that reads the data it versions.
qint64 dataVersionOf(store::Database& db, qint64 clientId);

QString requiredField(const Ctx& ctx, const char* name);
// Decimal digits only ("12"), else 400.
qint64 decimalId(const QString& text, const char* name);
// Resolves "clientIdHash" to a client and its signed-in person, else 401; 403 when the person's
// role is below the endpoint's, or when they must first replace a temporary password.
void requireSession(Ctx& ctx);
// A posted "clientId" must be the signed-in client's, else 404.
void requireOwnClientId(const Ctx& ctx);
// Strict "yyyy-MM-dd HH:mm:ss", else 400; returns the text as stored.
QString strictDateTime(const QString& text, const char* name);
// Strict "yyyy-MM-dd HH:mm:ss" naming a local time that exists, else 400.
QDateTime strictLocalDateTime(const QString& text, const char* name);
// A string member of a posted JSON object that must be a strict date-time (or null/absent
// when not required), else 400. The records' own decoding is lenient ("2024-13-45" becomes a
// day in 2025) and counts wall-clock hours across daylight-saving changes as elapsed seconds.
std::optional<QDateTime> dateTimeMember(const QJsonObject& object, const char* name, bool required);
// Text holding U+0000, else 400 (PostgreSQL cannot store it; SQLite would cut it there).
void refuseNul(const QString& text);
// Parses a JSON object posted as text in a field (no string in it may hold NUL or half a
// surrogate pair), else 400.
QJsonObject jsonObjectField(const Ctx& ctx, const char* name);
// The same for the field's text `text`.
QJsonObject jsonObjectText(const QByteArray& text, const char* name);

// A parsed JSON array posted in a field, with the same rules as jsonObjectField.
QJsonArray jsonArrayField(const Ctx& ctx, const char* name);

// A posted donor object decoded and checked (language, client, birth date); `field` names it
// in refusals. The client is always the signed-in one.
KVDonor checkedDonor(const Ctx& ctx, const QJsonObject& posted, const QByteArray& field);
// Inside the write transaction: the statement that stores donors, prepared once for many, and
// storing a checked donor for the signed-in client with it (sets its id and id hash).
store::Query donorInsertStatement(Ctx& ctx);
void insertDonor(Ctx& ctx, store::Query& statement, KVDonor& donor);
// One reader for every posted amount: its decimal text with the JSON number grammar, rounded
// to the cent, above 0 and below 10^13 Rand.
Money amountText(QByteArrayView text);
// One range for every posted receipt number: 1 to 18 digits, above 0.
qint64 receiptNumberInRange(qint64 number);
// The same for receipts of the signed-in client's donors.
store::Query receiptInsertStatement(Ctx& ctx);
void insertReceipt(Ctx& ctx, store::Query& statement, KVReceipt& receipt);

// 503 for a write the database had no room for, logged as "database full".
http::Response databaseFull(const std::exception& e);
// 500, logged with the reason.
http::Response internalError(const std::exception& e);

// Marks a change of the client's data: cached replies become stale. Inside the write transaction.
void bumpDataVersion(store::Database& db, qint64 clientId);

QVariant optionalText(const std::optional<QString>& value);
std::optional<QString> optionalText(const QVariant& value);
QVariant emptyAsNull(const QString& value);
// Required text: an empty text stays empty text (a null QString would bind as SQL NULL).
QVariant text(const QString& value);

http::Response success();
http::Response jsonNull();

// The client record as the application reads it: "password" always empty; with the session's
// person when there is one; "enabled" false also for a disabled person.
QByteArray clientJson(store::Database& db, qint64 clientId, const std::optional<QString>& token,
                      const auth::SessionUser* user = nullptr, bool personEnabled = true);

// Endpoints.
http::Response login(Ctx& ctx);
http::Response refreshClientData(Ctx& ctx);
http::Response updateClient(Ctx& ctx);
http::Response changePassword(Ctx& ctx);
http::Response uploadClientLogo(Ctx& ctx, const http::Request& request);
http::Response removeClientLogo(Ctx& ctx);
http::Response serveLogo(store::Database& db, const std::string& path);

http::Response allDonorsRedacted(Ctx& ctx);
http::Response specificDonor(Ctx& ctx);
// Every donor of the client with all members, for the year-end certificate run.
http::Response allDonorsFull(Ctx& ctx);
http::Response addDonor(Ctx& ctx);
http::Response updateDonor(Ctx& ctx);
// Replaces a donor's personal fields with a fixed mark once its records need no longer be kept;
// 409 with the date until which they must be, while a receipt is younger than that.
http::Response anonymiseDonor(Ctx& ctx);

http::Response receiptsForDonor(Ctx& ctx);
http::Response receiptsForClient(Ctx& ctx);
http::Response addReceipt(Ctx& ctx);
http::Response updateReceipt(Ctx& ctx);
http::Response deleteReceipt(Ctx& ctx);
http::Response cancelReceipt(Ctx& ctx);
// Marks receipts issued when a document was made for them; logs every document, first or copy.
http::Response recordIssue(Ctx& ctx);

http::Response statistics(Ctx& ctx);

http::Response getUsers(Ctx& ctx);
http::Response addUser(Ctx& ctx);
http::Response updateUser(Ctx& ctx);
http::Response resetUserPassword(Ctx& ctx);
// The organisation's mail settings (the password never returned, except to send) and its
// record of mail sent to donors.
http::Response mailGetSettings(Ctx& ctx);
http::Response mailGetSendSettings(Ctx& ctx);
http::Response mailUpdateSettings(Ctx& ctx);
http::Response mailRecordSent(Ctx& ctx);
http::Response mailGetSent(Ctx& ctx);
// Bulk imports: all or nothing per batch; rows that exist already are skipped and counted.
http::Response importDonors(Ctx& ctx);
http::Response importReceipts(Ctx& ctx);

} // namespace dms::api
