#include "common.h"

#include "auth/passwords.h"
#include "decode_error.h"
#include "json_writer.h"
#include "kv_receipt.h"
#include "nv_helper.h"

namespace dms::api {

using store::Query;

namespace {

const QString receiptColumns =
    QStringLiteral("id, id_hash, donor_id, receipt_number, receipt_date, amount_cents, description");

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

Money amountField(const QString& text)
{
    const auto amount = Money::fromDecimalText(text.toLatin1());
    if (!amount || !amount->isValidReceiptAmount()) {
        throw ApiError{400, "Field receiptAmount must be a number above 0 and below 10^13.\n"};
    }
    return *amount;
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
    if (auto cached = ctx.cache.find(ctx.clientId, clientReceiptsKind, ctx.dataVersion)) {
        return http::Response::shared(200, "application/json; charset=utf-8", std::move(cached));
    }
    qint64 version = 0;
    JsonWriter w;
    ctx.db.read([&] {
        Query v(ctx.db, QStringLiteral("SELECT data_version FROM clients WHERE id = ?"));
        v.bind(ctx.clientId).exec();
        version = v.next() ? v.value(0).toLongLong() : 0;
        Query q(ctx.db, QStringLiteral("SELECT ") + receiptColumns +
                            QStringLiteral(" FROM receipts WHERE client_id = ? ORDER BY receipt_date, id"));
        q.bind(ctx.clientId).exec();
        writeReceipts(w, q);
    });
    auto bytes = std::make_shared<const QByteArray>(w.take());
    ctx.cache.store(ctx.clientId, clientReceiptsKind, version, bytes);
    return http::Response::shared(200, "application/json; charset=utf-8", std::move(bytes));
}

http::Response addReceipt(Ctx& ctx)
{
    requireSession(ctx);
    KVReceipt r;
    const QJsonObject posted = jsonObjectField(ctx, "receiptToAdd");
    const QDateTime date = *dateTimeMember(posted, "receiptDate", true);
    try {
        r = KVReceipt::fromJson(posted);
    } catch (const KVDecodeError& e) {
        throw ApiError{400, QByteArray("Field receiptToAdd: ") + e.what() + "\n"};
    }
    r.receiptDate = date;
    if (!r.receiptDate.isValid()) {
        throw ApiError{400, "Field receiptToAdd: malformed date.\n"};
    }
    ctx.db.write([&] {
        requireOwnDonor(ctx, r.donorId);
        r.receiptIdHash = auth::randomHex(16);
        Query q(ctx.db,
                QStringLiteral("INSERT INTO receipts (client_id, id_hash, donor_id, receipt_number, receipt_date, "
                               "amount_cents, description) VALUES (?, ?, ?, ?, ?, ?, ?) RETURNING id"));
        r.receiptId = q.bind(ctx.clientId)
                          .bind(*r.receiptIdHash)
                          .bind(r.donorId)
                          .bind(r.receiptNumber)
                          .bind(NVHelper::dateTimeToMySQLDateTime(r.receiptDate))
                          .bind(r.receiptAmount.cents())
                          .bind(optionalText(r.receiptDescription))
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
    const qint64 number = decimalId(requiredField(ctx, "receiptNumber"), "receiptNumber");
    const QString date = strictDateTime(requiredField(ctx, "receiptDate"), "receiptDate");
    const Money amount = amountField(requiredField(ctx, "receiptAmount"));
    const QString description = requiredField(ctx, "receiptDescription");
    ctx.db.write([&] {
        requireOwnDonor(ctx, donorId);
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
