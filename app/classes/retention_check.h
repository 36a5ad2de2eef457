#pragma once

#include "kv_donor_redacted.h"
#include "kv_receipt.h"

#include <QDate>
#include <QList>
#include <QString>
#include <optional>

// The "Retention" check: donors whose records need no longer be kept (RetentionPeriod: five
// years from the end of the tax year of their youngest receipt that is not cancelled), and
// inactive donors without such a receipt. Donors anonymised already are left out.
class RetentionCheck {
public:
    struct Due {
        KVDonorRedacted donor;
        std::optional<QDate> lastReceipt; // none: an inactive donor without receipts
        std::optional<QDate> keptUntil;
    };

    // By donor number.
    static QList<Due> due(const QList<KVDonorRedacted>& donors, const QList<KVReceipt>& receipts, const QDate& today);
    // "Donor 42, Jan Smith: last receipt 28 February 2021, kept until 28 February 2026";
    // "Donor 7, Karoo Farms: inactive, no receipts".
    static QString describe(const Due& due);
    // Every personal field that the list shows reads "Anonymised".
    static bool isAnonymised(const KVDonorRedacted& donor);
};
