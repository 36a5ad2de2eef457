#include "classes/providers/provider_statistics.h"

#include "constants_network.h"
#include "core/nv_json.h"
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
    const QString reply = co_await _network->fetchData(QStringLiteral("statistics/get_data.php"), fields);
    const QJsonValue value = NVJson::decode(reply);
    if (!value.isObject()) {
        throw KVDecodeError("the statistics reply is not a JSON object");
    }
    _statistics = value.toObject();
    Q_EMIT changed();
}
