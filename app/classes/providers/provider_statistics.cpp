/*
 * Fetches the dashboard figures once per call through its own NVNetwork and keeps them as the raw
 * JSON object, replacing the old one only after a successful decode and then emitting changed().
 */
#include "classes/providers/provider_statistics.h"

#include "constants_network.h"
#include "core/nv_json.h"
#include "core/request_log.h"
#include "decode_error.h"

StatisticsProvider::StatisticsProvider(QObject* parent)
    : StatisticsProvider(ConstantsNetwork::instance().apiWithVersion(), parent)
{
}

StatisticsProvider::StatisticsProvider(const QString& baseAddress, QObject* parent)
    : QObject(parent), _network(new NVNetwork(baseAddress, this))
{
}

QCoro::Task<> StatisticsProvider::getStatistics(QString clientIdHash)
{
    const NVFields fields{{QStringLiteral("clientIdHash"), clientIdHash}};
    const QString path = QStringLiteral("statistics/get_data.php");
    const QString reply = co_await _network->fetchData(path, fields);
    // A thrown decode error skips both the assignment and changed(), so earlier figures remain.
    _statistics = RequestLog::decoded(path, [&] {
        const QJsonValue value = NVJson::decode(reply);
        if (!value.isObject()) {
            throw KVDecodeError("the statistics reply is not a JSON object");
        }
        return value.toObject();
    });
    Q_EMIT changed();
}
