/*
 * Serves the receipt register: listing a donor's or a client's receipts, and adding, changing,
 * deleting and cancelling them, and recording that their documents were issued. Each change runs
 * inside ctx.db.write. It first loads the row with storedReceipt, which gives 404 for another
 * client's id, then applies the status rules: a draft may change, an issued receipt only for
 * repair, a cancelled one never. Receipt numbers are checked by requireOwnDonorWithFreeNumber.
 * Changes log their values before and after with logChange, and bump the client's data version
 * when a row changed. Amounts come from the posted decimal text through Money, never through a
 * double.
 */
#include "audit.h"
#include "common.h"
#include "json_text.h"

#include "auth/clock.h"
#include "auth/passwords.h"
#include "decode_error.h"
#include "json_writer.h"
#include "kv_receipt.h"
#include "nv_helper.h"

#include <QJsonObject>

namespace dms::api {

using store::Query;

namespace {

// The column order here fixes the indexes 0 to 13 that writeReceipts reads.
const QString receiptColumns = QStringLiteral("id, id_hash, donor_id, receipt_number, receipt_date, amount_cents, "
                                              "description, receipt_status, cancel_reason, replaces_receipt_id, "
                                              "issued_at, donation_kind, in_kind_description, valuation_basis");

// Writes one JSON object for each remaining row of q, which must have selected receiptColumns in
// order. Nullable columns go through optionalText, or an empty optional for ids.
void writeReceipts(JsonWriter& w, Query& q)
{
    w.beginArray();
    while (q.next()) {
        w.beginObject();
        w.key("receiptId").value(q.value(0).toLongLong());
        w.key("receiptIdHash").value(q.value(1).toString());
        w.key("donorId").value(q.value(2).toLongLong());
        w.key("receiptNumber").value(q.value(3).toLongLong());
        w.key("receiptDate").value(q.value(4).toString());
        w.key("receiptAmount").amount(Money::fromCents(q.value(5).toLongLong()));
        w.key("receiptDescription").value(optionalText(q.value(6)));
        w.key("receiptStatus").value(q.value(7).toString());
        w.key("cancelReason").value(optionalText(q.value(8)));
        w.key("replacesReceiptId").value(q.value(9).isNull() ? std::optional<qint64>() : q.value(9).toLongLong());
        // When its first document was made: a later one is a copy of it.
        w.key("issuedAt").value(optionalText(q.value(10)));
        w.key("donationKind").value(optionalText(q.value(11)));
        w.key("inKindDescription").value(optionalText(q.value(12)));
        w.key("valuationBasis").value(optionalText(q.value(13)));
        w.endObject();
    }
    w.endArray();
}

// A receipt as the log records it; the amount as decimal text, exact.
QJsonObject receiptFields(qint64 donorId, qint64 number, const QString& date, Money amount, const QVariant& description)
{
    // The receipt number is logged as text because numbers up to 999999999999999999 exceed 2^53,
    // about 9.0e15, beyond which a double loses digits. The amount also goes in as text, so the
    // log keeps exact cents. A NULL description becomes JSON null.
    return QJsonObject{{QStringLiteral("donorId"), donorId},
                       {QStringLiteral("receiptNumber"), QString::number(number)},
                       {QStringLiteral("receiptDate"), date},
                       {QStringLiteral("receiptAmount"), QString::fromLatin1(amount.toJsonNumber())},
                       {QStringLiteral("receiptDescription"),
                        description.isNull() ? QJsonValue() : QJsonValue(description.toString())}};
}

// What storedReceipt loads: the status that the change rules test, and fields, which logChange
// records as the values before a change.
struct StoredReceipt {
    QString status;
    QJsonObject fields;
    // Kept from an older database with an amount of 0 or below, or a number its donor has twice:
    // `dms-server check` lists it, and it may be corrected in place.
    bool needsRepair = false;
};

// The client's receipt `receiptId` inside the transaction, else 404.
StoredReceipt storedReceipt(Ctx& ctx, qint64 receiptId)
{
    // The EXISTS column is true when another receipt of the same client and donor has this number.
    // That flag, or an amount of 0 or below, sets needsRepair.
    Query q(ctx.db, QStringLiteral("SELECT r.donor_id, r.receipt_number, r.receipt_date, r.amount_cents, "
                                   "r.description, r.receipt_status, r.cancel_reason, EXISTS (SELECT 1 FROM receipts o "
                                   "WHERE o.client_id = r.client_id AND o.donor_id = r.donor_id AND o.receipt_number "
                                   "= r.receipt_number AND o.id <> r.id) FROM receipts r WHERE r.id = ? AND "
                                   "r.client_id = ?"));
    q.bind(receiptId).bind(ctx.clientId).exec();
    if (!q.next()) {
        throw ApiError{404, "Not found.\n"};
    }
    StoredReceipt r;
    r.fields = receiptFields(q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toString(),
                             Money::fromCents(q.value(3).toLongLong()), q.value(4));
    r.status = q.value(5).toString();
    // The status, and any cancel reason, are added to the logged fields so that a before entry
    // shows them.
    r.fields.insert(QStringLiteral("receiptStatus"), r.status);
    if (!q.value(6).isNull())
        r.fields.insert(QStringLiteral("cancelReason"), q.value(6).toString());
    r.needsRepair = q.value(3).toLongLong() <= 0 || q.value(7).toBool();
    // Releases the result before the caller runs further statements in the same transaction.
    q.raw().finish();
    return r;
}

// Once a document of a receipt may have gone out it is never changed or removed, only cancelled;
// a change may still repair what `dms-server check` lists (the log keeps the values before).
void refuseChangeOfIssued(const StoredReceipt& r, bool repairAllowed)
{
    if (r.status == QLatin1String("cancelled")) {
        throw ApiError{409, "This receipt is cancelled; it can no longer be changed or deleted.\n"};
    }
    // updateReceipt passes true and deleteReceipt false. An issued receipt that needs repair may
    // therefore be updated but never deleted, while a draft may be either.
    if (r.status != QLatin1String("draft") && !(repairAllowed && r.needsRepair)) {
        throw ApiError{409, "This receipt has been issued; it cannot be changed or deleted. Cancel it, or replace "
                            "it with a new receipt.\n"};
    }
}

// Used by reads; both an unknown donor and another client's donor give 404.
void requireOwnDonor(Ctx& ctx, qint64 donorId)
{
    Query q(ctx.db, QStringLiteral("SELECT 1 FROM donors WHERE id = ? AND client_id = ?"));
    q.bind(donorId).bind(ctx.clientId).exec();
    if (!q.next()) {
        throw ApiError{404, "Not found.\n"};
    }
}

// Inside the write transaction: the donor is the client's, and no other receipt of the donor
// has this number. On PostgreSQL the donor's row is locked first, so that two sessions (or two
// processes) adding the same number one after the other see each other's receipt; SQLite
// writes one transaction at a time anyway. The unique index, where the data allowed it, holds
// even without this.
void requireOwnDonorWithFreeNumber(Ctx& ctx, qint64 donorId, qint64 number, qint64 exceptReceiptId)
{
    Query q(ctx.db, ctx.db.isSqlite()
                        ? QStringLiteral("SELECT 1 FROM donors WHERE id = ? AND client_id = ?")
                        : QStringLiteral("SELECT 1 FROM donors WHERE id = ? AND client_id = ? FOR NO KEY UPDATE"));
    q.bind(donorId).bind(ctx.clientId).exec();
    if (!q.next()) {
        throw ApiError{404, "Not found.\n"};
    }
    q.raw().finish();
    // A negative exceptReceiptId, such as addReceipt's -1, means a new receipt. Only the number
    // check below runs then, and id <> -1 excludes no row.
    if (exceptReceiptId >= 0) {
        // Another client's receipt is missing, whatever its number would say.
        Query mine(ctx.db, QStringLiteral("SELECT 1 FROM receipts WHERE id = ? AND client_id = ?"));
        mine.bind(exceptReceiptId).bind(ctx.clientId).exec();
        if (!mine.next()) {
            throw ApiError{404, "Not found.\n"};
        }
        mine.raw().finish();
        // A receipt keeping the number it has may be changed, even one of numbers shared before
        // they had to be unique (`dms-server check` lists those for renumbering).
        Query own(ctx.db, QStringLiteral("SELECT 1 FROM receipts WHERE id = ? AND client_id = ? AND donor_id = ? "
                                         "AND receipt_number = ?"));
        own.bind(exceptReceiptId).bind(ctx.clientId).bind(donorId).bind(number).exec();
        if (own.next()) {
            return;
        }
    }
    // Looks for any other receipt of the donor with this number, whatever its status. For example,
    // number 7 held by a cancelled receipt blocks a new 7 with its own message.
    Query taken(ctx.db, QStringLiteral("SELECT receipt_status FROM receipts WHERE client_id = ? AND donor_id = ? "
                                       "AND receipt_number = ? AND id <> ?"));
    taken.bind(ctx.clientId).bind(donorId).bind(number).bind(exceptReceiptId).exec();
    if (taken.next()) {
        // A cancelled receipt keeps its number for good: the register shows it, with its reason.
        if (taken.value(0).toString() == QLatin1String("cancelled")) {
            throw ApiError{409, "The donor had a receipt with this number, since cancelled; a cancelled number is "
                                "not used again. Choose another number.\n"};
        }
        throw ApiError{409, "The donor has a receipt with this number already.\n"};
    }
}

} // namespace

// Parses the exact decimal text with Money, then applies the receipt rule from
// isValidReceiptAmount; any failure gives one 400 that names the allowed range.
Money amountText(QByteArrayView text)
{
    const auto amount = Money::fromDecimalText(text);
    if (!amount || !amount->isValidReceiptAmount()) {
        throw ApiError{400, "Field receiptAmount must be a number above 0 and below 10^13.\n"};
    }
    return *amount;
}

qint64 receiptNumberInRange(qint64 number)
{
    // The bounds are inclusive. The upper one has 18 digits and fits in qint64, whose maximum is
    // about 9.2e18.
    if (number < 1 || number > 999'999'999'999'999'999) {
        throw ApiError{400, "Field receiptNumber must be a whole number from 1 to 999999999999999999.\n"};
    }
    return number;
}

namespace {

// A receipt's kind: absent or "cash", or "inKind" with what was given and how its value was
// determined (the amount is that value). A cash receipt keeps no in-kind texts.
struct DonationKind {
    std::optional<QString> kind;
    std::optional<QString> description;
    std::optional<QString> basis;
};

// An absent kind or cash returns no description or basis even when they were posted, so a cash
// receipt drops its in-kind texts. inKind needs both texts non-blank after trimming, but keeps
// them as posted, untrimmed.
DonationKind checkedKind(const std::optional<QString>& kind, const std::optional<QString>& description,
                         const std::optional<QString>& basis)
{
    // Comparing an empty optional with a string gives false, so an absent kind is treated like
    // cash here.
    const bool inKind = kind == QLatin1String("inKind");
    if (kind && !inKind && *kind != QLatin1String("cash")) {
        throw ApiError{400, "Field donationKind must be \"cash\" or \"inKind\".\n"};
    }
    if (!inKind) {
        return {kind, std::nullopt, std::nullopt};
    }
    if (!description || description->trimmed().isEmpty()) {
        throw ApiError{400, "Field inKindDescription: a donation in kind needs a description of what was given.\n"};
    }
    if (!basis || basis->trimmed().isEmpty()) {
        throw ApiError{400, "Field valuationBasis: a donation in kind needs how its value was determined.\n"};
    }
    return {kind, description, basis};
}

// Only an absent field gives nothing. A present value, even an empty one, passes through refuseNul
// and is returned.
std::optional<QString> optionalField(const Ctx& ctx, const char* name)
{
    const auto it = ctx.form.constFind(QString::fromLatin1(name));
    if (it == ctx.form.constEnd()) {
        return std::nullopt;
    }
    refuseNul(*it);
    return *it;
}

} // namespace

// The columns are bound by insertReceipt in this exact order. RETURNING id lets insertReturningId
// hand back the new row's id.
Query receiptInsertStatement(Ctx& ctx)
{
    return Query(ctx.db, QStringLiteral("INSERT INTO receipts (client_id, id_hash, donor_id, receipt_number, "
                                        "receipt_date, amount_cents, description, receipt_status, "
                                        "replaces_receipt_id, donation_kind, in_kind_description, valuation_basis) "
                                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"));
}

// Normalises r in place before the insert. Status, cancel reason and in-kind texts are set to what
// will be stored, so the caller's r, the row and the log agree.
void insertReceipt(Ctx& ctx, Query& statement, KVReceipt& r)
{
    // Only an import of receipts already sent out arrives issued; everything else starts a draft.
    const QString status =
        r.receiptStatus == QLatin1String("issued") ? QStringLiteral("issued") : QStringLiteral("draft");
    r.receiptStatus = status;
    r.cancelReason.reset();
    const DonationKind kind = checkedKind(r.donationKind, r.inKindDescription, r.valuationBasis);
    r.inKindDescription = kind.description;
    r.valuationBasis = kind.basis;
    // A replaced receipt must exist and belong to this client; storedReceipt throws 404 otherwise,
    // and its result is not used.
    if (r.replacesReceiptId) {
        storedReceipt(ctx, *r.replacesReceiptId);
    }
    // Each receipt gets a fresh random id hash from auth::randomHex.
    r.receiptIdHash = auth::randomHex(16);
    // The same converted date text is bound to the row and written to the log.
    const QString date = NVHelper::dateTimeToMySQLDateTime(r.receiptDate);
    r.receiptId =
        statement.bind(ctx.clientId)
            .bind(*r.receiptIdHash)
            .bind(r.donorId)
            .bind(r.receiptNumber)
            .bind(date)
            .bind(r.receiptAmount.cents())
            .bind(optionalText(r.receiptDescription))
            .bind(status)
            .bind(r.replacesReceiptId ? QVariant(*r.replacesReceiptId) : QVariant(QMetaType::fromType<qint64>()))
            .bind(optionalText(r.donationKind))
            .bind(optionalText(r.inKindDescription))
            .bind(optionalText(r.valuationBasis))
            .insertReturningId();
    QJsonObject after =
        receiptFields(r.donorId, r.receiptNumber, date, r.receiptAmount, optionalText(r.receiptDescription));
    after.insert(QStringLiteral("receiptStatus"), status);
    if (r.replacesReceiptId)
        after.insert(QStringLiteral("replacesReceiptId"), *r.replacesReceiptId);
    if (r.isInKind()) {
        after.insert(QStringLiteral("donationKind"), QStringLiteral("inKind"));
        after.insert(QStringLiteral("inKindDescription"), *r.inKindDescription);
        after.insert(QStringLiteral("valuationBasis"), *r.valuationBasis);
    }
    // Logged as an add with empty before values.
    logChange(ctx, "receipt", *r.receiptId, "add", {}, after);
}

http::Response receiptsForDonor(Ctx& ctx)
{
    requireSession(ctx);
    const qint64 donorId = decimalId(requiredField(ctx, "donorId"), "donorId");
    JsonWriter w;
    ctx.db.read([&] {
        requireOwnDonor(ctx, donorId);
        // Newest date first; for equal dates the higher number comes first, then the higher id, so
        // the order is always fully determined.
        Query q(ctx.db, QStringLiteral("SELECT ") + receiptColumns +
                            QStringLiteral(" FROM receipts WHERE client_id = ? AND donor_id = ? ORDER BY receipt_date "
                                           "DESC, receipt_number DESC, id DESC"));
        q.bind(ctx.clientId).bind(donorId).exec();
        writeReceipts(w, q);
    });
    return http::Response::json(w.take());
}

http::Response receiptsForClient(Ctx& ctx)
{
    requireSession(ctx);
    // The data version is read inside the same read as the rows, so the version handed to
    // taggedListJson belongs to the list it tags.
    return taggedListJson(ctx, clientReceiptsKind, [&ctx](qint64& version) {
        JsonWriter w;
        ctx.db.read([&] {
            version = dataVersionOf(ctx.db, ctx.clientId);
            Query q(ctx.db, QStringLiteral("SELECT ") + receiptColumns +
                                QStringLiteral(" FROM receipts WHERE client_id = ? ORDER BY receipt_date, id"));
            q.bind(ctx.clientId).exec();
            writeReceipts(w, q);
        });
        return w.take();
    });
}

http::Response addReceipt(Ctx& ctx)
{
    requireSession(ctx);
    KVReceipt r;
    // The posted receipt is used twice: parsed as a QJsonObject for the other fields, and kept as
    // raw text so the amount's exact digits can be read.
    const QByteArray postedText = requiredField(ctx, "receiptToAdd").toUtf8();
    const QJsonObject posted = jsonObjectText(postedText, "receiptToAdd");
    const QDateTime date = *dateTimeMember(posted, "receiptDate", true);
    // The document reader keeps a double only: its digits decide no amount.
    const auto amount = memberText(postedText, QLatin1StringView("receiptAmount"));
    // memberText gives nothing for a missing or duplicated receiptAmount, and then amountText
    // receives an empty text.
    const Money cents = amountText(amount.value_or(QByteArray()));
    try {
        r = KVReceipt::fromJson(posted);
    } catch (const KVDecodeError& e) {
        throw ApiError{400, QByteArray("Field receiptToAdd: ") + e.what() + "\n"};
    }
    // The date and the exact amount, read separately, overwrite what fromJson decoded.
    r.receiptDate = date;
    r.receiptAmount = cents;
    receiptNumberInRange(r.receiptNumber);
    const DonationKind kind = checkedKind(r.donationKind, r.inKindDescription, r.valuationBasis);
    r.inKindDescription = kind.description;
    r.valuationBasis = kind.basis;
    if (!r.receiptDate.isValid()) {
        throw ApiError{400, "Field receiptToAdd: malformed date.\n"};
    }
    // A new receipt is a draft until a document is made for it, whatever was posted.
    r.receiptStatus = QStringLiteral("draft");
    r.cancelReason.reset();
    ctx.db.write([&] {
        // -1 excludes no receipt, so any receipt of the donor that already has the number blocks
        // the add.
        requireOwnDonorWithFreeNumber(ctx, r.donorId, r.receiptNumber, -1);
        Query insert = receiptInsertStatement(ctx);
        insertReceipt(ctx, insert, r);
        bumpDataVersion(ctx.db, ctx.clientId);
    });
    // Replies with the receipt as stored, including the id, hash and draft status that
    // insertReceipt set.
    return http::Response::json(r.toJson());
}

http::Response updateReceipt(Ctx& ctx)
{
    requireSession(ctx);
    const qint64 receiptId = decimalId(requiredField(ctx, "receiptId"), "receiptId");
    const qint64 donorId = decimalId(requiredField(ctx, "donorId"), "donorId");
    const qint64 number = receiptNumberInRange(decimalId(requiredField(ctx, "receiptNumber"), "receiptNumber"));
    const QString date = strictDateTime(requiredField(ctx, "receiptDate"), "receiptDate");
    // Here the amount is a plain form field, so its text goes to amountText without any JSON
    // parsing.
    const Money amount = amountText(requiredField(ctx, "receiptAmount").toUtf8());
    const QString description = requiredField(ctx, "receiptDescription");
    // An older application sends no kind: the receipt keeps the one it has.
    const std::optional<QString> postedKind = optionalField(ctx, "donationKind");
    const DonationKind kind =
        checkedKind(postedKind, optionalField(ctx, "inKindDescription"), optionalField(ctx, "valuationBasis"));
    ctx.db.write([&] {
        const StoredReceipt before = storedReceipt(ctx, receiptId);
        refuseChangeOfIssued(before, true);
        // The receipt may move to another donor. The check runs against the new donor, and the
        // receipt keeping its current number is allowed.
        requireOwnDonorWithFreeNumber(ctx, donorId, number, receiptId);
        Query q(ctx.db, QStringLiteral(
                            "UPDATE receipts SET donor_id = ?, receipt_number = ?, receipt_date = ?, amount_cents = ?, "
                            "description = ? WHERE id = ? AND client_id = ?"));
        q.bind(donorId)
            .bind(number)
            .bind(date)
            .bind(amount.cents())
            .bind(emptyAsNull(description))
            .bind(receiptId)
            .bind(ctx.clientId);
        q.exec();
        // The update is checked again by rowsAffected, even though storedReceipt has just found
        // the row.
        if (q.rowsAffected() != 1) {
            throw ApiError{404, "Not found.\n"};
        }
        // The kind columns change only when a kind was posted; the logged after values contain no
        // kind fields either way.
        if (postedKind) {
            Query(ctx.db, QStringLiteral("UPDATE receipts SET donation_kind = ?, in_kind_description = ?, "
                                         "valuation_basis = ? WHERE id = ? AND client_id = ?"))
                .bind(optionalText(kind.kind))
                .bind(optionalText(kind.description))
                .bind(optionalText(kind.basis))
                .bind(receiptId)
                .bind(ctx.clientId)
                .exec();
        }
        QJsonObject after = receiptFields(donorId, number, date, amount, emptyAsNull(description));
        // An update never changes the status, so the before status is logged as the after status
        // too.
        after.insert(QStringLiteral("receiptStatus"), before.status);
        logChange(ctx, "receipt", receiptId, "update", before.fields, after);
        bumpDataVersion(ctx.db, ctx.clientId);
    });
    return success();
}

http::Response deleteReceipt(Ctx& ctx)
{
    requireSession(ctx);
    const qint64 receiptId = decimalId(requiredField(ctx, "receiptId"), "receiptId");
    ctx.db.write([&] {
        const StoredReceipt before = storedReceipt(ctx, receiptId);
        // false: only drafts may be deleted; an issued receipt is refused even when it needs
        // repair.
        refuseChangeOfIssued(before, false);
        Query q(ctx.db, QStringLiteral("DELETE FROM receipts WHERE id = ? AND client_id = ?"));
        q.bind(receiptId).bind(ctx.clientId).exec();
        if (q.rowsAffected() != 1) {
            throw ApiError{404, "Not found.\n"};
        }
        logChange(ctx, "receipt", receiptId, "delete", before.fields, {});
        bumpDataVersion(ctx.db, ctx.clientId);
    });
    return success();
}

http::Response cancelReceipt(Ctx& ctx)
{
    requireSession(ctx);
    const qint64 receiptId = decimalId(requiredField(ctx, "receiptId"), "receiptId");
    const QString reason = requiredField(ctx, "reason").trimmed();
    if (reason.isEmpty()) {
        throw ApiError{400, "Say why the receipt is cancelled: field reason must not be blank.\n"};
    }
    ctx.db.write([&] {
        const StoredReceipt before = storedReceipt(ctx, receiptId);
        if (before.status == QLatin1String("cancelled")) {
            throw ApiError{409, "This receipt is cancelled already.\n"};
        }
        // A draft or an issued receipt may be cancelled. Its number stays taken for the donor, as
        // requireOwnDonorWithFreeNumber enforces.
        Query(ctx.db, QStringLiteral("UPDATE receipts SET receipt_status = 'cancelled', cancel_reason = ? "
                                     "WHERE id = ? AND client_id = ?"))
            .bind(reason)
            .bind(receiptId)
            .bind(ctx.clientId)
            .exec();
        // The log records only the status change and the reason; the receipt's other fields are
        // left out.
        logChange(ctx, "receipt", receiptId, "cancel", QJsonObject{{QStringLiteral("receiptStatus"), before.status}},
                  QJsonObject{{QStringLiteral("receiptStatus"), QStringLiteral("cancelled")},
                              {QStringLiteral("cancelReason"), reason}});
        bumpDataVersion(ctx.db, ctx.clientId);
    });
    return success();
}

http::Response recordIssue(Ctx& ctx)
{
    requireSession(ctx);
    const QString document = requiredField(ctx, "document");
    static const QStringList documents{QStringLiteral("receipt-en"), QStringLiteral("receipt-af"),
                                       QStringLiteral("certificate"), QStringLiteral("certificate-yearly"),
                                       QStringLiteral("email")};
    if (!documents.contains(document)) {
        throw ApiError{400, "Field document must be receipt-en, receipt-af, certificate, certificate-yearly or "
                            "email.\n"};
    }
    // A year's certificate holds at most a few hundred receipts; the bound keeps one request small.
    constexpr int maxReceipts = 10000;
    const QStringList parts = requiredField(ctx, "receiptIds").split(QLatin1Char(','));
    // The count is checked on the raw parts before parsing, so 10001 parts are refused even if
    // some of them repeat.
    if (parts.size() > maxReceipts) {
        throw ApiError{400, "Field receiptIds names more than 10000 receipts.\n"};
    }
    QList<qint64> ids;
    for (const QString& part : parts) {
        const qint64 id = decimalId(part.trimmed(), "receiptIds");
        // Repeated ids are dropped and the first order is kept, so each receipt is processed and
        // logged once.
        if (!ids.contains(id))
            ids.append(id);
    }
    // One local timestamp, taken before the transaction, for every receipt this request issues.
    const QString now = NVHelper::dateTimeToMySQLDateTime(Clock::localNow());
    ctx.db.write([&] {
        bool changed = false;
        for (const qint64 id : std::as_const(ids)) {
            // An unknown id gives 404 and a cancelled receipt 409; either one ends the whole
            // request.
            const StoredReceipt before = storedReceipt(ctx, id);
            if (before.status == QLatin1String("cancelled")) {
                throw ApiError{409, "A cancelled receipt cannot be issued; nothing was recorded.\n"};
            }
            // Only a draft becomes issued and gets issued_at. An already issued receipt is logged
            // as an issue copy, with no before values.
            const bool first = before.status == QLatin1String("draft");
            QJsonObject after{{QStringLiteral("document"), document}};
            if (first) {
                Query(ctx.db, QStringLiteral("UPDATE receipts SET receipt_status = 'issued', issued_at = ? "
                                             "WHERE id = ? AND client_id = ?"))
                    .bind(now)
                    .bind(id)
                    .bind(ctx.clientId)
                    .exec();
                after.insert(QStringLiteral("receiptStatus"), QStringLiteral("issued"));
                changed = true;
            }
            logChange(ctx, "receipt", id, first ? "issue" : "issue copy",
                      first ? QJsonObject{{QStringLiteral("receiptStatus"), before.status}} : QJsonObject{}, after);
        }
        // The data version moves only when some draft became issued; copies alone change no row.
        if (changed)
            bumpDataVersion(ctx.db, ctx.clientId);
    });
    return success();
}

} // namespace dms::api
