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
class ReceiptNumbers {
public:
    struct Donor {
        qint64 donorNumber = 0;
        QList<qint64> issued;
        QList<qint64> drafts;
        QList<QPair<qint64, QString>> cancelled; // number and reason
        QList<QPair<qint64, qint64>> missing;    // first and last of each gap
    };

    // `donorNumberOf` maps donor ids to donor numbers (a donor missing from it is shown by its
    // id). Receipts dated from `from` to `to`, both days included; donors by number.
    static QList<Donor> check(const QList<KVReceipt>& receipts, const QHash<qint64, qint64>& donorNumberOf,
                              const QDate& from, const QDate& to);
    // One line per donor: "Donor 42: issued 1001-1003, 1005; cancelled 1004 (Wrong amount);
    // not yet issued 1008; missing 1006-1007".
    static QString describe(const Donor& donor);
    // "1001-1003, 1005".
    static QString ranges(QList<qint64> numbers);
};
