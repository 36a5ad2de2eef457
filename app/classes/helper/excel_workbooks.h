#pragma once

#include "classes/helper/excel_helper.h"
#include "kv_donor_redacted.h"
#include "kv_receipt.h"
#include "sars/it3d_readiness.h"
#include "sars/it3d_return.h"

#include <QList>

#include <memory>
#include <optional>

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

    // Sheet "IT3(d) return", for the organisation's accountant: the period, the readiness list
    // ("Nothing blocks the return" when empty), then the return's records one per row, a field
    // per column (DR values as amounts).
    static std::unique_ptr<ExcelSheet> it3dReturn(const It3dPeriod& period, const QList<It3dProblem>& problems,
                                                  const std::optional<It3dFile>& file);
};
