#pragma once

#include "kv_donor_redacted.h"
#include "kv_receipt.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

// The donors and receipts workbooks saved to the documents folder and opened when `context` is
// still there. Errors are not caught here: they end the export where they occur (no file is
// written before the save step) and pass to the caller.
class ExcelExportFunctions {
public:
    // Donors.xlsx, sheet "Donors": one row per donor, in list order. Yields the written path.
    static QCoro::Task<QString> exportDonorsToExcel(QWidget* context, QList<KVDonorRedacted> donors);

    // Receipts.xlsx, sheet "Receipts". `global` chooses the layout with the donor's number and
    // name in front (each receipt's donor is looked up in `donors`); otherwise the per-donor
    // layout. Yields the written path.
    static QCoro::Task<QString> exportReceiptsToExcel(QWidget* context, QList<KVDonorRedacted> donors, bool global,
                                                      QList<KVReceipt> receipts);
};
