/*
 * Lists the donors whose records may be let go and formats each as one line. Receipts are first
 * reduced to each donor's youngest date among those not cancelled, and RetentionPeriod judges that
 * date against today.
 */
#include "classes/retention_check.h"

#include "classes/display_formats.h"
#include "sars/retention_period.h"

#include <QHash>
#include <algorithm>

QList<RetentionCheck::Due> RetentionCheck::due(const QList<KVDonorRedacted>& donors, const QList<KVReceipt>& receipts,
                                               const QDate& today)
{
    QHash<qint64, QDate> youngest;
    for (const KVReceipt& r : receipts) {
        if (r.isCancelled())
            continue;
        // operator[] inserts an invalid date the first time a donor is seen, and the validity test
        // then replaces it with that receipt's date.
        QDate& last = youngest[r.donorId];
        if (!last.isValid() || r.receiptDate.date() > last)
            last = r.receiptDate.date();
    }
    QList<Due> result;
    for (const KVDonorRedacted& d : donors) {
        if (isAnonymised(d))
            continue;
        const auto found = youngest.constFind(d.donorId);
        const std::optional<QDate> last = found == youngest.constEnd() ? std::nullopt : std::optional(*found);
        // A donor with a receipt that is not cancelled is judged only by its retention period; a
        // donor without one is listed only when inactive.
        const bool listed = last ? RetentionPeriod::hasEnded(last, today) : d.donorStatus == DonorStatus::inactive;
        if (listed)
            result.append(Due{d, last, RetentionPeriod::keepUntil(last)});
    }
    // The sort is stable, so donors that share a donor number keep the order they had in donors.
    std::stable_sort(result.begin(), result.end(),
                     [](const Due& a, const Due& b) { return a.donor.donorNumber < b.donor.donorNumber; });
    return result;
}

QString RetentionCheck::describe(const Due& due)
{
    const QString name = due.donor.nameToDisplay().simplified();
    QString line = QStringLiteral("Donor %1").arg(due.donor.donorNumber);
    if (!name.isEmpty())
        line += QStringLiteral(", ") + name;
    if (!due.lastReceipt)
        return line + QStringLiteral(": inactive, no receipts");
    return line + QStringLiteral(": last receipt %1, kept until %2")
                      .arg(DisplayFormats::dateLong(*due.lastReceipt), DisplayFormats::dateLong(*due.keptUntil));
}

bool RetentionCheck::isAnonymised(const KVDonorRedacted& d)
{
    const QString mark = QStringLiteral("Anonymised");
    // All three fields must match exactly, case included; a single field still holding its value
    // keeps the donor in the list.
    return d.donorEmailAddress == mark && d.donorLastName == mark && d.donorTradingName == mark;
}
