#include "classes/receipt_numbers.h"

#include <QMap>
#include <algorithm>

QList<ReceiptNumbers::Donor> ReceiptNumbers::check(const QList<KVReceipt>& receipts,
                                                   const QHash<qint64, qint64>& donorNumberOf, const QDate& from,
                                                   const QDate& to)
{
    QMap<qint64, Donor> byNumber;
    for (const KVReceipt& r : receipts) {
        const QDate day = r.receiptDate.date();
        if (day < from || day > to)
            continue;
        const qint64 donorNumber = donorNumberOf.value(r.donorId, r.donorId);
        Donor& d = byNumber[donorNumber];
        d.donorNumber = donorNumber;
        if (r.isCancelled())
            d.cancelled.append({r.receiptNumber, r.cancelReason.value_or(QString())});
        else if (r.isIssued())
            d.issued.append(r.receiptNumber);
        else
            d.drafts.append(r.receiptNumber);
    }
    QList<Donor> result;
    for (Donor& d : byNumber) {
        std::sort(d.issued.begin(), d.issued.end());
        std::sort(d.drafts.begin(), d.drafts.end());
        std::sort(d.cancelled.begin(), d.cancelled.end());
        QList<qint64> all = d.issued + d.drafts;
        for (const auto& c : std::as_const(d.cancelled))
            all.append(c.first);
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        for (qsizetype i = 1; i < all.size(); ++i) {
            if (all[i] > all[i - 1] + 1)
                d.missing.append({all[i - 1] + 1, all[i] - 1});
        }
        result.append(d);
    }
    return result;
}

QString ReceiptNumbers::ranges(QList<qint64> numbers)
{
    std::sort(numbers.begin(), numbers.end());
    QStringList parts;
    for (qsizetype i = 0; i < numbers.size();) {
        qsizetype j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1)
            ++j;
        parts << (j == i ? QString::number(numbers[i]) : QStringLiteral("%1-%2").arg(numbers[i]).arg(numbers[j]));
        i = j + 1;
    }
    return parts.join(QStringLiteral(", "));
}

QString ReceiptNumbers::describe(const Donor& donor)
{
    QStringList parts;
    if (!donor.issued.isEmpty())
        parts << QStringLiteral("issued ") + ranges(donor.issued);
    if (!donor.cancelled.isEmpty()) {
        QStringList cancelled;
        for (const auto& [number, reason] : donor.cancelled)
            cancelled << QStringLiteral("%1 (%2)").arg(number).arg(reason);
        parts << QStringLiteral("cancelled ") + cancelled.join(QStringLiteral(", "));
    }
    if (!donor.drafts.isEmpty())
        parts << QStringLiteral("not yet issued ") + ranges(donor.drafts);
    QStringList gaps;
    for (const auto& [first, last] : donor.missing)
        gaps << (first == last ? QString::number(first) : QStringLiteral("%1-%2").arg(first).arg(last));
    parts << (gaps.isEmpty() ? QStringLiteral("none missing")
                             : QStringLiteral("missing ") + gaps.join(QStringLiteral(", ")));
    return QStringLiteral("Donor %1: ").arg(donor.donorNumber) + parts.join(QStringLiteral("; "));
}
