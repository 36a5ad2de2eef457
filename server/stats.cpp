#include "stats.h"

#include "api/common.h"
#include "auth/clock.h"
#include "records/json_writer.h"

#include <cmath>
#include <vector>

namespace dms {

using store::Query;

namespace {

// Sums of Rand amounts are shown to the cent; summing doubles leaves noise below it.
double cents(double amount) { return std::round(amount * 100.0) / 100.0; }

} // namespace

QByteArray statisticsJson(store::Database& db, qint64 clientId, QDate today) {
    const QDate thisMonth(today.year(), today.month(), 1);
    const QString from = thisMonth.addMonths(-11).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
    const QString until = thisMonth.addMonths(1).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");

    qint64 donorsTotal = 0;
    qint64 distinctDonors = 0;
    double total = 0;
    struct Month {
        int year;
        int month;
        qint64 donors;
        double amount;
    };
    std::vector<Month> months;
    db.read([&] {
        Query d(db, QStringLiteral("SELECT COUNT(*) FROM donors WHERE client_id = ?"));
        d.bind(clientId).exec();
        donorsTotal = d.next() ? d.value(0).toLongLong() : 0;

        Query t(db, QStringLiteral("SELECT COUNT(DISTINCT donor_id), SUM(amount) FROM receipts "
                                   "WHERE client_id = ? AND receipt_date >= ? AND receipt_date < ?"));
        t.bind(clientId).bind(from).bind(until).exec();
        if (t.next()) {
            distinctDonors = t.value(0).toLongLong();
            total = t.value(1).isNull() ? 0.0 : t.value(1).toDouble();
        }

        Query m(db, QStringLiteral("SELECT substr(receipt_date, 1, 7) AS ym, COUNT(DISTINCT donor_id), SUM(amount) "
                                   "FROM receipts WHERE client_id = ? AND receipt_date >= ? AND receipt_date < ? "
                                   "GROUP BY substr(receipt_date, 1, 7) ORDER BY ym"));
        m.bind(clientId).bind(from).bind(until).exec();
        while (m.next()) {
            const QString ym = m.value(0).toString();
            months.push_back({ym.left(4).toInt(), ym.mid(5, 2).toInt(), m.value(1).toLongLong(), m.value(2).toDouble()});
        }
    });

    JsonWriter w;
    w.beginObject();
    w.key("donorsTotal").value(donorsTotal);
    w.key("donationsTotalAmountPast12Months").number(cents(total));
    w.key("donationsPerDonor").number(distinctDonors > 0 ? cents(total / static_cast<double>(distinctDonors)) : 0.0);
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
        w.key("donationTotal").number(cents(m.amount));
        w.endObject();
    }
    w.endArray();
    w.endObject();
    return w.take();
}

namespace api {

http::Response statistics(Ctx& ctx) {
    requireSession(ctx);
    return http::Response::json(statisticsJson(ctx.db, ctx.clientId, Clock::localNow().date()));
}

} // namespace api

} // namespace dms
