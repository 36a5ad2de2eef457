#pragma once

#include "kv_receipt.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// The "Receipt numbers" check: over a date range, per donor number (the prefix of the
// certificate's receipt number, "42 / 1001"), the numbers issued, cancelled (with the reason),
// not yet issued, and missing between the lowest and the highest number of the range.
//
// Where no number is held by two donors, the organisation numbers its receipts in one sequence
// (as the receipt form proposes them): a gap is then a number no receipt holds, told once for
// the organisation, not a number that went to another donor.
class ReceiptNumbers {
public:
    struct Donor {
        qint64 donorNumber = 0;
        QList<qint64> issued;
        QList<qint64> drafts;
        QList<QPair<qint64, QString>> cancelled; // number and reason
        QList<QPair<qint64, qint64>> missing;    // first and last of each gap (numbered per donor)
    };
    struct Result {
        QList<Donor> donors; // by donor number
        bool oneSequence = true;
        QList<QPair<qint64, qint64>> missing; // the organisation's gaps (one sequence)
    };

    // `donorNumberOf` maps donor ids to donor numbers (a donor missing from it is shown by its
    // id). Receipts dated from `from` to `to`, both days included.
    static Result check(const QList<KVReceipt>& receipts, const QHash<qint64, qint64>& donorNumberOf, const QDate& from,
                        const QDate& to);
    // The lines shown and printed: "All donors (one sequence): missing 1006-1007", then one per
    // donor: "Donor 42: issued 1001-1003, 1005; cancelled 1004 (Wrong amount); not yet issued
    // 1008" (with "; missing …" when numbered per donor). `none` when no receipt is in the range.
    static QStringList lines(const Result& result, const QString& none);
    // "1001-1003, 1005".
    static QString ranges(QList<qint64> numbers);
};
