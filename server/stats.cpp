#include "stats.h"

#include "api/common.h"
#include "auth/clock.h"
#include "json_writer.h"

#include <vector>

namespace dms {

using store::Query;

QByteArray statisticsJson(store::Database& db, qint64 clientId, QDate today, qint64* dataVersion)
{
    const QDate thisMonth(today.year(), today.month(), 1);
    const QString from = thisMonth.addMonths(-11).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
    const QString until = thisMonth.addMonths(1).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");

    qint64 donorsTotal = 0;
    qint64 distinctDonors = 0;
    Money total;
    struct Month {
        int year;
        int month;
        qint64 donors;
        Money amount;
    };
    std::vector<Month> months;
    db.read([&] {
        if (dataVersion) {
            Query v(db, QStringLiteral("SELECT data_version FROM clients WHERE id = ?"));
            v.bind(clientId).exec();
            *dataVersion = v.next() ? v.value(0).toLongLong() : 0;
        }
        Query d(db, QStringLiteral("SELECT COUNT(*) FROM donors WHERE client_id = ?"));
        d.bind(clientId).exec();
        donorsTotal = d.next() ? d.value(0).toLongLong() : 0;

        Query t(db, QStringLiteral(
                        "SELECT COUNT(DISTINCT donor_id), CAST(COALESCE(SUM(amount_cents), 0) AS BIGINT) FROM receipts "
                        "WHERE client_id = ? AND receipt_date >= ? AND receipt_date < ?"));
        t.bind(clientId).bind(from).bind(until).exec();
        if (t.next()) {
            distinctDonors = t.value(0).toLongLong();
            total = Money::fromCents(t.value(1).toLongLong());
        }

        Query m(db, QStringLiteral("SELECT substr(receipt_date, 1, 7) AS ym, COUNT(DISTINCT donor_id), "
                                   "CAST(COALESCE(SUM(amount_cents), 0) AS BIGINT) "
                                   "FROM receipts WHERE client_id = ? AND receipt_date >= ? AND receipt_date < ? "
                                   "GROUP BY substr(receipt_date, 1, 7) ORDER BY ym"));
        m.bind(clientId).bind(from).bind(until).exec();
        while (m.next()) {
            const QString ym = m.value(0).toString();
            months.push_back({ym.left(4).toInt(), ym.mid(5, 2).toInt(), m.value(1).toLongLong(),
                              Money::fromCents(m.value(2).toLongLong())});
        }
    });

    JsonWriter w;
    w.beginObject();
    w.key("donorsTotal").value(donorsTotal);
    w.key("donationsTotalAmountPast12Months").amount(total);
    w.key("donationsPerDonor").amount(distinctDonors > 0 ? total.dividedBy(distinctDonors) : Money());
    w.key("activeDonors").beginArray();
    for (const Month& m : months) {
        w.beginObject();
        w.key("receiptYear").value(static_cast<qint64>(m.year));
        w.key("receiptMonth").value(static_cast<qint64>(m.month));
        w.key("donorCount").value(m.donors);
        w.endObject();
    }
    w.endArray();
    w.key("donationsPerMonth").beginArray();
    for (const Month& m : months) {
        w.beginObject();
        w.key("receiptYear").value(static_cast<qint64>(m.year));
        w.key("receiptMonth").value(static_cast<qint64>(m.month));
        w.key("donationTotal").amount(m.amount);
        w.endObject();
    }
    w.endArray();
    w.endObject();
    return w.take();
}

namespace api {

http::Response statistics(Ctx& ctx)
{
    requireSession(ctx);
    // The figures cover every receipt of the last twelve months: keep them until the data or
    // the day changes.
    const QDate today = Clock::localNow().date();
    if (auto cached = ctx.cache.find(ctx.clientId, statisticsKind, ctx.dataVersion, today.toJulianDay())) {
        return http::Response::shared(200, "application/json; charset=utf-8", std::move(cached));
    }
    qint64 version = 0;
    auto bytes = std::make_shared<const QByteArray>(statisticsJson(ctx.db, ctx.clientId, today, &version));
    ctx.cache.store(ctx.clientId, statisticsKind, version, bytes, today.toJulianDay());
    return http::Response::shared(200, "application/json; charset=utf-8", std::move(bytes));
}

} // namespace api

} // namespace dms
