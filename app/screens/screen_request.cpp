#include "screens/screen_request.h"

#include "classes/providers/provider_client.h"
#include "core/log_categories.h"
#include "core/nv_network.h"
#include "core/request_log.h"
#include "main_providers.h"
#include "widgets/floating_message.h"

std::optional<QString> ScreenRequest::clientIdHash()
{
    const std::optional<KVClient>& client = Providers::client().client();
    if (!client || !client->clientIdHash)
        return std::nullopt;
    return *client->clientIdHash;
}

void ScreenRequest::failed(const char* screenName, QWidget* stillThere, std::exception_ptr error, Failure shown)
{
    // A request's failure has its line from NVNetwork or the store already; a second would
    // count it twice, so the screen's part is a debug line.
    if (RequestLog::loggedWhereItArose(error))
        qCDebug(lcUi).noquote() << screenName << "could not complete a request:" << RequestLog::causeOf(error);
    else
        qCWarning(lcUi).noquote() << screenName << "could not complete a request:" << RequestLog::causeOf(error);
    if (stillThere && shown == Failure::floatingMessage)
        FloatingMessage::show(stillThere, RequestFailure::message(error));
}
