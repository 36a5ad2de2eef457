#include "stats.h"

#include "api/common.h"
#include "auth/clock.h"
#include "json_writer.h"

#include <limits>
#include <vector>

namespace dms {

using store::Query;

namespace {

// Cents summed without overflow: twelve months may hold more than 2^63 cents (9,500 receipts
// near the largest amount). The database sums the parts above and below 10^9 cents apart.
using WideCents = __int128;
constexpr qint64 centsSplit = 1'000'000'000;

// SQL for the two partial sums of the positive amounts; 0 and negative amounts (kept from older
// databases, see `dms-server check`) count in no total.
const char* const splitSums = "CAST(COALESCE(SUM(amount_cents / 1000000000), 0) AS BIGINT), "
                              "CAST(COALESCE(SUM(amount_cents % 1000000000), 0) AS BIGINT)";

WideCents wideSum(const Query& q, int first)
{
    return WideCents(q.value(first).toLongLong()) * centsSplit + q.value(first + 1).toLongLong();
}

// The JSON number form of Money::toJsonNumber, for sums beyond its range.
QByteArray wideAmount(WideCents cents)
{
    if (cents >= 0 && cents <= std::numeric_limits<qint64>::max()) {
        return Money::fromCents(static_cast<qint64>(cents)).toJsonNumber();
    }
    QByteArray rand;
    for (WideCents whole = cents / 100; whole > 0; whole /= 10) {
        rand.prepend(char('0' + int(whole % 10)));
    }
    const QByteArray fraction = Money::fromCents(static_cast<qint64>(cents % 100)).toJsonNumber();
    return rand + fraction.mid(fraction.indexOf('.'));
}

// Rounded half away from zero, as Money::dividedBy.
WideCents wideDivided(WideCents cents, qint64 divisor)
{
    if (divisor <= 0) {
        return 0;
    }
    WideCents quotient = cents / divisor;
    if ((cents % divisor) * 2 >= divisor) {
        ++quotient;
    }
    return quotient;
}

} // namespace

QByteArray statisticsJson(store::Database& db, qint64 clientId, QDate today, qint64* dataVersion)
{
    const QDate thisMonth(today.year(), today.month(), 1);
    const QString from = thisMonth.addMonths(-11).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
    const QString until = thisMonth.addMonths(1).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");

    qint64 donorsTotal = 0;
    qint64 distinctDonors = 0;
    WideCents total = 0;
    struct Month {
        int year;
        int month;
        qint64 donors;
        WideCents amount;
    };
    std::vector<Month> months;
    db.read([&] {
        if (dataVersion) {
            *dataVersion = api::dataVersionOf(db, clientId);
        }
        Query d(db, QStringLiteral("SELECT COUNT(*) FROM donors WHERE client_id = ?"));
        d.bind(clientId).exec();
        donorsTotal = d.next() ? d.value(0).toLongLong() : 0;

        const QString window =
            QStringLiteral(" FROM receipts WHERE client_id = ? AND receipt_date >= ? AND "
                           "receipt_date < ? AND amount_cents > 0 AND receipt_status <> 'cancelled'");
        Query t(db, QStringLiteral("SELECT COUNT(DISTINCT donor_id), ") + QLatin1String(splitSums) + window);
        t.bind(clientId).bind(from).bind(until).exec();
        if (t.next()) {
            distinctDonors = t.value(0).toLongLong();
            total = wideSum(t, 1);
        }

        Query m(db, QStringLiteral("SELECT substr(receipt_date, 1, 7) AS ym, COUNT(DISTINCT donor_id), ") +
                        QLatin1String(splitSums) + window +
                        QStringLiteral(" GROUP BY substr(receipt_date, 1, 7) ORDER BY ym"));
        m.bind(clientId).bind(from).bind(until).exec();
        while (m.next()) {
            const QString ym = m.value(0).toString();
            months.push_back({ym.left(4).toInt(), ym.mid(5, 2).toInt(), m.value(1).toLongLong(), wideSum(m, 2)});
        }
    });

    JsonWriter w;
    w.beginObject();
    w.key("donorsTotal").value(donorsTotal);
    w.key("donationsTotalAmountPast12Months").raw(wideAmount(total));
    w.key("donationsPerDonor").raw(wideAmount(wideDivided(total, distinctDonors)));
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
        w.key("donationTotal").raw(wideAmount(m.amount));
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
    return cachedJson(
        ctx, statisticsKind,
        [&ctx, today](qint64& version) { return statisticsJson(ctx.db, ctx.clientId, today, &version); },
        today.toJulianDay());
}

} // namespace api

} // namespace dms
