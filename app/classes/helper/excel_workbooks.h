#pragma once

#include "classes/helper/excel_helper.h"
#include "kv_donor_redacted.h"
#include "kv_receipt.h"

#include <QList>

#include <memory>

// The donors and receipts workbooks, built in memory. Errors (ExcelExportError) end the build
// where they occur; nothing is written until the sheet is saved.
class ExcelWorkbooks {
public:
    // Sheet "Donors": one row per donor, in list order.
    static std::unique_ptr<ExcelSheet> donors(const QList<KVDonorRedacted>& donors);

    // Sheet "Receipts". `global` chooses the layout with the donor's number and name in front
    // (each receipt's donor is looked up in `donors`); otherwise the per-donor layout.
    static std::unique_ptr<ExcelSheet> receipts(const QList<KVDonorRedacted>& donors, bool global,
                                                const QList<KVReceipt>& receipts);
};
