#pragma once

#include "kv_donor.h"

#include <QWidget>

// Holds the place of the donor's receipts table on the right of the detail screen until that
// table is built: an empty area that keeps the donor the screen was opened with.
class ReceiptsTablePlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit ReceiptsTablePlaceholder(KVDonor donor, QWidget* parent = nullptr);
    const KVDonor& donor() const { return _donor; }

private:
    KVDonor _donor;
};
