/*
 * Runs the drawer's two workbook exports on the donor and receipt stores' current contents and
 * then records each one in the export log. A QPointer tracks the context widget across the awaited
 * export. An exception from the export ends the task before the log step.
 */
#include "screens/main/widgets/drawer_export_actions.h"

#include "classes/helper/excel_export_functions.h"
#include "classes/providers/provider_donor.h"
#include "classes/providers/provider_receipt.h"
#include "main_providers.h"
#include "screens/export_log.h"

#include <QPointer>
#include <QWidget>

namespace DrawerExportActions {

QCoro::Task<> exportDonors(QWidget* context)
{
    // The widget may be destroyed while the export is awaited, so it is checked before the log is
    // written.
    QPointer<QWidget> guard(context);
    try {
        co_await ExcelExportFunctions::exportDonorsToExcel(context, Providers::donor().donors());
    } catch (...) {
        // The drawer shows nothing for a failed export.
        co_return;
    }
    // The log entry is skipped when the widget is gone, even though the export succeeded.
    if (guard)
        co_await ExportLog::record(guard, QStringLiteral("donors-workbook"));
}

QCoro::Task<> exportReceipts(QWidget* context)
{
    QPointer<QWidget> guard(context);
    try {
        co_await ExcelExportFunctions::exportReceiptsToExcel(context, Providers::donor().donors(), true,
                                                             Providers::receipt().clientReceipts());
    } catch (...) {
        // The drawer shows nothing for a failed export.
        co_return;
    }
    if (guard)
        co_await ExportLog::record(guard, QStringLiteral("receipts-workbook"));
}

} // namespace DrawerExportActions
