#pragma once

#include <QCoro/QCoroTask>

class QWidget;

// The drawer's "Export Donors" and "Export Receipts" entries. Both export what the stores hold
// at the moment of the click (nothing is fetched) and open the workbook when `context` is
// still shown. A failure shows nothing and leaves no file behind.
namespace DrawerExportActions {

// Donors.xlsx from all of the client's donors, in the store's order, unfiltered.
QCoro::Task<> exportDonors(QWidget* context);

// Receipts.xlsx in the global layout from all of the client's receipts.
QCoro::Task<> exportReceipts(QWidget* context);

} // namespace DrawerExportActions
