/*
 * Turns donor, receipt and IT3d data into a one-sheet workbook, saves it and opens it, all through
 * saveAndOpen, which yields the written path.
 */
#include "classes/helper/excel_export_functions.h"

#include "classes/helper/excel_helper.h"
#include "classes/helper/excel_workbooks.h"
#include "widgets/document_opener.h"

#include <QPointer>

namespace {

// The QPointer notices when the widget is destroyed while the save is suspended. In that case the
// file is still saved and its path returned, but nothing is opened.
QCoro::Task<QString> saveAndOpen(QWidget* context, std::unique_ptr<ExcelSheet> sheet, QString fileName)
{
    QPointer<QWidget> screen(context);
    const QString path = co_await ExcelHelper::saveExcelSheet(std::move(sheet), std::move(fileName));
    if (screen) {
        co_await DocumentOpener::openFileNoLogo(screen.data(), path);
    }
    co_return path;
}

} // namespace

// The ".xlsx" ending is added in ExcelHelper::saveExcelSheet.
QCoro::Task<QString> ExcelExportFunctions::exportDonorsToExcel(QWidget* context, QList<KVDonorRedacted> donors)
{
    co_return co_await saveAndOpen(context, ExcelWorkbooks::donors(donors), QStringLiteral("Donors"));
}

QCoro::Task<QString> ExcelExportFunctions::exportReceiptsToExcel(QWidget* context, QList<KVDonorRedacted> donors,
                                                                 bool global, QList<KVReceipt> receipts)
{
    co_return co_await saveAndOpen(context, ExcelWorkbooks::receipts(donors, global, receipts),
                                   QStringLiteral("Receipts"));
}

QCoro::Task<QString> ExcelExportFunctions::exportIt3dToExcel(QWidget* context, It3dPeriod period,
                                                             QList<It3dProblem> problems, std::optional<It3dFile> file)
{
    co_return co_await saveAndOpen(context, ExcelWorkbooks::it3dReturn(period, problems, file),
                                   QStringLiteral("IT3d return"));
}
