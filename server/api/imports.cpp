// The two bulk endpoints of the import: a batch is written whole or not at all, and rows whose
// donor number (donors) or donor and receipt number (receipts) exist already are skipped, so
// that a file imported twice adds nothing the second time.
#include "common.h"

#include "decode_error.h"
#include "json_writer.h"

#include <QHash>
#include <QJsonArray>
#include <QSet>

namespace dms::api {

using store::Query;

namespace {

// Per-request caps: batchField refuses a larger array whole with 400 before any row is decoded.
constexpr qsizetype maxDonorsPerBatch = 1000;
constexpr qsizetype maxReceiptsPerBatch = 5000;

// A refusal of one row: 400 naming the row's place in the batch and what is wrong with it.
struct RowError {
    // The row's position in the posted array, counted from 0.
    qsizetype index;
    QByteArray message;
};

// Row refusals are JSON {index, message} rather than plain text, so the importer can name the
// failing row. The message drops the trailing newline that ApiError texts carry.
http::Response rowRefusal(const RowError& e)
{
    JsonWriter w;
    w.beginObject();
    w.key("index").value(qint64(e.index));
    w.key("message").value(QString::fromUtf8(e.message.trimmed()));
    w.endObject();
    return http::Response::shared(400, "application/json; charset=utf-8", std::make_shared<const QByteArray>(w.take()));
}

// The success reply: rows inserted and rows skipped because they already existed.
http::Response counts(qint64 added, qint64 skipped)
{
    JsonWriter w;
    w.beginObject();
    w.key("added").value(added);
    w.key("skipped").value(skipped);
    w.endObject();
    return http::Response::json(w.take());
}

QJsonArray batchField(const Ctx& ctx, const char* name, qsizetype max)
{
    // The whole array is parsed before its length is checked.
    const QJsonArray rows = jsonArrayField(ctx, name);
    if (rows.size() > max) {
        throw ApiError{400, QByteArray("Field ") + name + " holds more than " + QByteArray::number(max) +
                                " rows; send them in batches.\n"};
    }
    return rows;
}

// A row that is not an object gets 400; the callers turn this into a RowError carrying the row's
// index.
QJsonObject rowObject(const QJsonValue& value)
{
    if (!value.isObject()) {
        throw ApiError{400, "Each row must be a JSON object.\n"};
    }
    return value.toObject();
}

// The client's donors by number (inside the transaction).
QHash<qint64, qint64> donorIdsByNumber(Ctx& ctx)
{
    // Maps donor_number to id. It is read inside the write, so the skip decisions see the rows as
    // they stand in that transaction.
    QHash<qint64, qint64> ids;
    Query q(ctx.db, QStringLiteral("SELECT donor_number, id FROM donors WHERE client_id = ?"));
    q.bind(ctx.clientId).exec();
    while (q.next()) {
        ids.insert(q.value(0).toLongLong(), q.value(1).toLongLong());
    }
    return ids;
}

qint64 integerMember(const QJsonObject& object, const char* name)
{
    const QJsonValue v = object.value(QLatin1String(name));
    const double d = v.toDouble(-1);
    if (!v.isDouble() || d != double(qint64(d))) {
        throw ApiError{400, QByteArray("Field ") + name + " must be a whole number.\n"};
    }
    return v.toInteger();
}

} // namespace

// A text member that may be absent, null or empty (all read as absent).
std::optional<QString> optionalTextMember(const QJsonObject& object, const char* name)
{
    // An empty string reads the same as null or absent; numbers, booleans, arrays and objects are
    // refused with 400.
    const QJsonValue value = object.value(QLatin1String(name));
    if (value.isString()) {
        return value.toString().isEmpty() ? std::nullopt : std::optional(value.toString());
    }
    if (!value.isNull() && !value.isUndefined()) {
        throw ApiError{400, QByteArray("Field ") + name + " must be text or null.\n"};
    }
    return std::nullopt;
}

http::Response importDonors(Ctx& ctx)
{
    requireSession(ctx);
    // Every row is decoded and checked before the write opens, so a bad row refuses the batch
    // without a transaction.
    const QJsonArray rows = batchField(ctx, "donors", maxDonorsPerBatch);
    QList<KVDonor> donors;
    donors.reserve(rows.size());
    try {
        for (qsizetype i = 0; i < rows.size(); ++i) {
            try {
                donors.append(checkedDonor(ctx, rowObject(rows[i]), "donors"));
                // Each donor needs a number of at least 1, because importReceipts finds donors by
                // that number.
                if (donors.last().donorNumber < 1) {
                    throw ApiError{400, "Field donorNumber must be a whole number above 0.\n"};
                }
            } catch (const ApiError& e) {
                // Turns the row's ApiError into a RowError, so the reply is the JSON row refusal
                // carrying its index.
                throw RowError{i, e.text};
            }
        }
        qint64 added = 0;
        qint64 skipped = 0;
        ctx.db.write([&] {
            // Zeroed inside the body, so a body that db.write runs more than once starts its
            // counts afresh.
            added = 0;
            skipped = 0;
            const QHash<qint64, qint64> existing = donorIdsByNumber(ctx);
            QSet<qint64> inBatch;
            Query insert = donorInsertStatement(ctx);
            for (qsizetype i = 0; i < donors.size(); ++i) {
                KVDonor& d = donors[i];
                // Existing numbers are skipped before the in-batch check. Batch [5, 5] with donor
                // 5 stored gives skipped 2; with 5 not stored, row 1 is refused.
                if (existing.contains(d.donorNumber)) {
                    ++skipped;
                    continue;
                }
                if (inBatch.contains(d.donorNumber)) {
                    // The throw leaves the write body, so under the batch rule no row of this
                    // batch is kept.
                    throw RowError{i, "Donor number must be unique."};
                }
                inBatch.insert(d.donorNumber);
                insertDonor(ctx, insert, d);
                ++added;
            }
            // A batch of only skipped rows leaves the data version, and so the cached replies, as
            // they were.
            if (added > 0) {
                bumpDataVersion(ctx.db, ctx.clientId);
            }
        });
        return counts(added, skipped);
    } catch (const RowError& e) {
        return rowRefusal(e);
    }
}

http::Response importReceipts(Ctx& ctx)
{
    requireSession(ctx);
    const QString markIssuedText = requiredField(ctx, "markIssued");
    if (markIssuedText != u"true" && markIssuedText != u"false") {
        throw ApiError{400, "Field markIssued must be true or false.\n"};
    }
    // Receipts already handed to their donors are issued; the others are stored as a receipt
    // added by hand is.
    const std::optional<QString> status =
        markIssuedText == u"true" ? std::optional(QStringLiteral("issued")) : std::nullopt;
    // Rows are read only after markIssued passes, so a bad flag refuses the call before the batch
    // is parsed.
    const QJsonArray rows = batchField(ctx, "receipts", maxReceiptsPerBatch);
    struct Posted {
        qint64 donorNumber;
        KVReceipt receipt;
    };
    QList<Posted> posted;
    posted.reserve(rows.size());
    try {
        for (qsizetype i = 0; i < rows.size(); ++i) {
            try {
                const QJsonObject o = rowObject(rows[i]);
                Posted p;
                p.donorNumber = integerMember(o, "donorNumber");
                p.receipt.receiptNumber = receiptNumberInRange(integerMember(o, "receiptNumber"));
                p.receipt.receiptDate = *dateTimeMember(o, "receiptDate", true);
                const QJsonValue amount = o.value(QLatin1String("receiptAmount"));
                // A posted number is rounded to cents and rewritten as JSON number text. Any other
                // value reaches amountText as empty text, and amountText's grammar decides it.
                const auto cents = amount.isDouble() ? Money::fromRand(amount.toDouble()) : std::nullopt;
                p.receipt.receiptAmount = amountText(cents ? cents->toJsonNumber() : QByteArray());
                p.receipt.receiptDescription = optionalTextMember(o, "receiptDescription");
                // The kind and its texts are checked where every receipt goes in (insertReceipt).
                p.receipt.donationKind = optionalTextMember(o, "donationKind");
                p.receipt.inKindDescription = optionalTextMember(o, "inKindDescription");
                p.receipt.valuationBasis = optionalTextMember(o, "valuationBasis");
                // Every row of the batch carries the same status: issued, or none.
                p.receipt.receiptStatus = status;
                posted.append(std::move(p));
            } catch (const ApiError& e) {
                throw RowError{i, e.text};
            }
        }
        qint64 added = 0;
        qint64 skipped = 0;
        ctx.db.write([&] {
            added = 0;
            skipped = 0;
            // The donor map and the existing receipt keys are both read inside the write, before
            // any insert.
            const QHash<qint64, qint64> donorIds = donorIdsByNumber(ctx);
            QSet<QPair<qint64, qint64>> existing;
            Query q(ctx.db, QStringLiteral("SELECT donor_id, receipt_number FROM receipts WHERE client_id = ?"));
            q.bind(ctx.clientId).exec();
            while (q.next()) {
                existing.insert({q.value(0).toLongLong(), q.value(1).toLongLong()});
            }
            q.raw().finish();
            QSet<QPair<qint64, qint64>> inBatch;
            Query insert = receiptInsertStatement(ctx);
            for (qsizetype i = 0; i < posted.size(); ++i) {
                KVReceipt& r = posted[i].receipt;
                const auto donor = donorIds.constFind(posted[i].donorNumber);
                // An unknown donor number refuses the whole batch, even when other rows would be
                // added.
                if (donor == donorIds.constEnd()) {
                    throw RowError{i, "No donor has the number " + QByteArray::number(posted[i].donorNumber) + "."};
                }
                r.donorId = *donor;
                // The key is donor id plus receipt number. With receipt 3 stored for donor 7, a
                // row for (7, 3) is skipped while a row for (8, 3) goes in.
                const QPair<qint64, qint64> key{r.donorId, r.receiptNumber};
                if (existing.contains(key)) {
                    ++skipped;
                    continue;
                }
                if (inBatch.contains(key)) {
                    throw RowError{i, "The donor has a receipt with this number already."};
                }
                inBatch.insert(key);
                // The receipt's status travels in the record; insertReceipt is its one road in,
                // and checks its kind there.
                try {
                    insertReceipt(ctx, insert, r);
                } catch (const ApiError& e) {
                    // insertReceipt's refusals, such as a donation kind problem, also become row
                    // refusals naming their index.
                    throw RowError{i, e.text};
                }
                ++added;
            }
            // As with donors, the version moves only when at least one receipt was inserted.
            if (added > 0) {
                bumpDataVersion(ctx.db, ctx.clientId);
            }
        });
        return counts(added, skipped);
    } catch (const RowError& e) {
        return rowRefusal(e);
    }
}

} // namespace dms::api
