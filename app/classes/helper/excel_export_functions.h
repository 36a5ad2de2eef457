#pragma once

#include "kv_donor_redacted.h"
#include "kv_receipt.h"
#include "sars/it3d_readiness.h"
#include "sars/it3d_return.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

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

    // IT3d return.xlsx for the organisation's accountant: the readiness list and, when nothing
    // blocks the return, its records (ExcelWorkbooks::it3dReturn). Yields the written path.
    static QCoro::Task<QString> exportIt3dToExcel(QWidget* context, It3dPeriod period, QList<It3dProblem> problems,
                                                  std::optional<It3dFile> file);
};
