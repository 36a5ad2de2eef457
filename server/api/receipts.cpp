#include "common.h"
#include "json_text.h"

#include "auth/passwords.h"
#include "decode_error.h"
#include "json_writer.h"
#include "kv_receipt.h"
#include "nv_helper.h"

namespace dms::api {

using store::Query;

namespace {

const QString receiptColumns =
    QStringLiteral("id, id_hash, donor_id, receipt_number, receipt_date, amount_cents, description, donation_kind, "
                   "in_kind_description, valuation_basis");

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
        w.key("donationKind").value(optionalText(q.value(7)));
        w.key("inKindDescription").value(optionalText(q.value(8)));
        w.key("valuationBasis").value(optionalText(q.value(9)));
        w.endObject();
    }
    w.endArray();
}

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
    Query taken(ctx.db, QStringLiteral("SELECT 1 FROM receipts WHERE client_id = ? AND donor_id = ? AND "
                                       "receipt_number = ? AND id <> ?"));
    taken.bind(ctx.clientId).bind(donorId).bind(number).bind(exceptReceiptId).exec();
    if (taken.next()) {
        throw ApiError{409, "The donor has a receipt with this number already.\n"};
    }
}

// One reader for every posted amount: its decimal text with the JSON number grammar, rounded
// to the cent, above 0 and below 10^13 Rand.
Money amountText(QByteArrayView text)
{
    const auto amount = Money::fromDecimalText(text);
    if (!amount || !amount->isValidReceiptAmount()) {
        throw ApiError{400, "Field receiptAmount must be a number above 0 and below 10^13.\n"};
    }
    return *amount;
}

// One range for every posted receipt number: 1 to 18 digits, above 0.
qint64 receiptNumberInRange(qint64 number)
{
    if (number < 1 || number > 999'999'999'999'999'999) {
        throw ApiError{400, "Field receiptNumber must be a whole number from 1 to 999999999999999999.\n"};
    }
    return number;
}

// A receipt's kind: absent or "cash", or "inKind" with what was given and how its value was
// determined (the amount is that value). A cash receipt keeps no in-kind texts.
struct DonationKind {
    std::optional<QString> kind;
    std::optional<QString> description;
    std::optional<QString> basis;
};

DonationKind checkedKind(const std::optional<QString>& kind, const std::optional<QString>& description,
                         const std::optional<QString>& basis)
{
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

http::Response receiptsForDonor(Ctx& ctx)
{
    requireSession(ctx);
    const qint64 donorId = decimalId(requiredField(ctx, "donorId"), "donorId");
    JsonWriter w;
    ctx.db.read([&] {
        requireOwnDonor(ctx, donorId);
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
    return cachedJson(ctx, clientReceiptsKind, [&ctx](qint64& version) {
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
    const QByteArray postedText = requiredField(ctx, "receiptToAdd").toUtf8();
    const QJsonObject posted = jsonObjectText(postedText, "receiptToAdd");
    const QDateTime date = *dateTimeMember(posted, "receiptDate", true);
    // The document reader keeps a double only: its digits decide no amount.
    const auto amount = memberText(postedText, QLatin1StringView("receiptAmount"));
    const Money cents = amountText(amount.value_or(QByteArray()));
    try {
        r = KVReceipt::fromJson(posted);
    } catch (const KVDecodeError& e) {
        throw ApiError{400, QByteArray("Field receiptToAdd: ") + e.what() + "\n"};
    }
    r.receiptDate = date;
    r.receiptAmount = cents;
    receiptNumberInRange(r.receiptNumber);
    const DonationKind kind = checkedKind(r.donationKind, r.inKindDescription, r.valuationBasis);
    r.inKindDescription = kind.description;
    r.valuationBasis = kind.basis;
    if (!r.receiptDate.isValid()) {
        throw ApiError{400, "Field receiptToAdd: malformed date.\n"};
    }
    ctx.db.write([&] {
        requireOwnDonorWithFreeNumber(ctx, r.donorId, r.receiptNumber, -1);
        r.receiptIdHash = auth::randomHex(16);
        Query q(ctx.db,
                QStringLiteral("INSERT INTO receipts (client_id, id_hash, donor_id, receipt_number, receipt_date, "
                               "amount_cents, description, donation_kind, in_kind_description, valuation_basis) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"));
        r.receiptId = q.bind(ctx.clientId)
                          .bind(*r.receiptIdHash)
                          .bind(r.donorId)
                          .bind(r.receiptNumber)
                          .bind(NVHelper::dateTimeToMySQLDateTime(r.receiptDate))
                          .bind(r.receiptAmount.cents())
                          .bind(optionalText(r.receiptDescription))
                          .bind(optionalText(r.donationKind))
                          .bind(optionalText(r.inKindDescription))
                          .bind(optionalText(r.valuationBasis))
                          .insertReturningId();
        bumpDataVersion(ctx.db, ctx.clientId);
    });
    return http::Response::json(r.toJson());
}

http::Response updateReceipt(Ctx& ctx)
{
    requireSession(ctx);
    const qint64 receiptId = decimalId(requiredField(ctx, "receiptId"), "receiptId");
    const qint64 donorId = decimalId(requiredField(ctx, "donorId"), "donorId");
    const qint64 number = receiptNumberInRange(decimalId(requiredField(ctx, "receiptNumber"), "receiptNumber"));
    const QString date = strictDateTime(requiredField(ctx, "receiptDate"), "receiptDate");
    const Money amount = amountText(requiredField(ctx, "receiptAmount").toUtf8());
    const QString description = requiredField(ctx, "receiptDescription");
    // An older application sends no kind: the receipt keeps the one it has.
    const std::optional<QString> postedKind = optionalField(ctx, "donationKind");
    const DonationKind kind =
        checkedKind(postedKind, optionalField(ctx, "inKindDescription"), optionalField(ctx, "valuationBasis"));
    ctx.db.write([&] {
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
        if (q.rowsAffected() != 1) {
            throw ApiError{404, "Not found.\n"};
        }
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
        bumpDataVersion(ctx.db, ctx.clientId);
    });
    return success();
}

http::Response deleteReceipt(Ctx& ctx)
{
    requireSession(ctx);
    const qint64 receiptId = decimalId(requiredField(ctx, "receiptId"), "receiptId");
    ctx.db.write([&] {
        Query q(ctx.db, QStringLiteral("DELETE FROM receipts WHERE id = ? AND client_id = ?"));
        q.bind(receiptId).bind(ctx.clientId).exec();
        if (q.rowsAffected() != 1) {
            throw ApiError{404, "Not found.\n"};
        }
        bumpDataVersion(ctx.db, ctx.clientId);
    });
    return success();
}

} // namespace dms::api
