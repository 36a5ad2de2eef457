#include "screens/export_log.h"

#include "classes/providers/provider_client.h"
#include "classes/providers/provider_receipt.h"
#include "main_providers.h"
#include "screens/screen_request.h"

QCoro::Task<> ExportLog::record(QWidget* screen, QString document)
{
    const auto& client = Providers::client().client();
    if (!client || !client->clientId)
        co_return;
    ReceiptProvider* log = &Providers::receipt();
    const qint64 clientId = *client->clientId;
    // Named before the co_await: it holds a QString.
    const auto request = [log, clientId, document](const QString& clientIdHash) {
        return log->recordAccess(clientIdHash, QStringLiteral("client"), clientId, QStringLiteral("export"), document);
    };
    // An older service without the log's endpoint refuses it: the export stands, the cause goes
    // to the application's log only.
    co_await ScreenRequest::forClient(screen, request, ScreenRequest::Failure::leftToCaller);
}
