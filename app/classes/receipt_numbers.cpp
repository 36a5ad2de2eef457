/*
 * Groups the receipts dated within a range by donor number and finds the receipt numbers missing
 * from the sequence, then turns the result into display lines. check first walks every receipt,
 * whatever its date, to learn which donor number holds each receipt number. One number held under
 * two donor numbers switches the result from one organisation-wide sequence to numbering per
 * donor. gaps and ranges work on sorted copies of their input, and lines reads a Result in the
 * shape check builds it.
 */
#include "classes/receipt_numbers.h"

#include <QMap>
#include <algorithm>

namespace {

// Sorts and dedupes its own copy, then reports each hole between neighbours as a first-last pair:
// [1001, 1003, 1004, 1008] gives (1002, 1002) and (1005, 1007); fewer than two distinct numbers
// give no gaps.
QList<QPair<qint64, qint64>> gaps(QList<qint64> numbers)
{
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    QList<QPair<qint64, qint64>> result;
    for (qsizetype i = 1; i < numbers.size(); ++i) {
        if (numbers[i] > numbers[i - 1] + 1)
            result.append({numbers[i - 1] + 1, numbers[i] - 1});
    }
    return result;
}

// A one-number gap prints alone and a longer one as first-last, so (1002, 1002) and (1005, 1007)
// read "missing 1002, 1005-1007".
QString gapText(const QList<QPair<qint64, qint64>>& missing)
{
    if (missing.isEmpty())
        return QStringLiteral("none missing");
    QStringList parts;
    for (const auto& [first, last] : missing)
        parts << (first == last ? QString::number(first) : QStringLiteral("%1-%2").arg(first).arg(last));
    return QStringLiteral("missing ") + parts.join(QStringLiteral(", "));
}

} // namespace

ReceiptNumbers::Result ReceiptNumbers::check(const QList<KVReceipt>& receipts,
                                             const QHash<qint64, qint64>& donorNumberOf, const QDate& from,
                                             const QDate& to)
{
    Result result;
    QMap<qint64, Donor> byNumber;
    QHash<qint64, qint64> holder; // receipt number -> the first donor number holding it
    QList<qint64> inRange;
    for (const KVReceipt& r : receipts) {
        const qint64 donorNumber = donorNumberOf.value(r.donorId, r.donorId);
        // Every receipt counts here, even one dated outside the range, so a number held by another
        // donor in any period ends the one-sequence view.
        const auto held = holder.constFind(r.receiptNumber);
        if (held == holder.cend())
            holder.insert(r.receiptNumber, donorNumber);
        else if (*held != donorNumber)
            result.oneSequence = false;
        const QDate day = r.receiptDate.date();
        if (day < from || day > to)
            continue;
        inRange.append(r.receiptNumber);
        // QMap keeps the donors ordered by donor number, and that is the order in which they are
        // appended to the result.
        Donor& d = byNumber[donorNumber];
        d.donorNumber = donorNumber;
        // Cancellation outranks issue, so a cancelled receipt is listed only as cancelled; a
        // receipt that is neither cancelled nor issued counts as not yet issued.
        if (r.isCancelled())
            d.cancelled.append({r.receiptNumber, r.cancelReason.value_or(QString())});
        else if (r.isIssued())
            d.issued.append(r.receiptNumber);
        else
            d.drafts.append(r.receiptNumber);
    }
    if (result.oneSequence && !inRange.isEmpty()) {
        // Between the range's lowest and highest number; a number dated outside the range still
        // fills its place in the sequence.
        const auto [low, high] = std::minmax_element(inRange.cbegin(), inRange.cend());
        // With 1001 and 1005 in range and 1003 held by a receipt dated before the range, held is
        // [1001, 1003, 1005] and the organisation misses 1002 and 1004.
        QList<qint64> held;
        for (auto it = holder.cbegin(); it != holder.cend(); ++it) {
            if (it.key() >= *low && it.key() <= *high)
                held.append(it.key());
        }
        result.missing = gaps(held);
    }
    for (Donor& d : byNumber) {
        std::sort(d.issued.begin(), d.issued.end());
        std::sort(d.drafts.begin(), d.drafts.end());
        std::sort(d.cancelled.begin(), d.cancelled.end());
        // Per-donor gaps are found only among the donor's own in-range numbers of every state, so
        // a number dated outside the range counts as missing here.
        if (!result.oneSequence) {
            QList<qint64> all = d.issued + d.drafts;
            for (const auto& c : std::as_const(d.cancelled))
                all.append(c.first);
            d.missing = gaps(all);
        }
        result.donors.append(d);
    }
    return result;
}

QStringList ReceiptNumbers::lines(const Result& result, const QString& none)
{
    // No donor means that no receipt fell in the range, and the caller's text then stands alone.
    if (result.donors.isEmpty())
        return {none};
    QStringList lines;
    if (result.oneSequence)
        lines << QStringLiteral("All donors (one sequence): ") + gapText(result.missing);
    for (const Donor& donor : result.donors) {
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
        if (!result.oneSequence)
            parts << gapText(donor.missing);
        lines << QStringLiteral("Donor %1: ").arg(donor.donorNumber) + parts.join(QStringLiteral("; "));
    }
    return lines;
}

QString ReceiptNumbers::ranges(QList<qint64> numbers)
{
    std::sort(numbers.begin(), numbers.end());
    QStringList parts;
    // Each pass stretches j across a run of consecutive numbers, emits that run, then jumps past
    // it: [1001, 1002, 1003, 1005] gives "1001-1003, 1005".
    for (qsizetype i = 0; i < numbers.size();) {
        qsizetype j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1)
            ++j;
        parts << (j == i ? QString::number(numbers[i]) : QStringLiteral("%1-%2").arg(numbers[i]).arg(numbers[j]));
        i = j + 1;
    }
    return parts.join(QStringLiteral(", "));
}
