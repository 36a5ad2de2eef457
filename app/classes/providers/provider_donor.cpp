#include "classes/providers/provider_donor.h"

#include "constants_network.h"
#include "core/nv_json.h"
#include "core/request_log.h"
#include "decode_error.h"

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <limits>

namespace {
KVDonor decodeDonor(const QString& reply)
{
    const QJsonValue value = NVJson::decode(reply);
    if (!value.isObject()) {
        throw KVDecodeError("the donor reply is not a JSON object");
    }
    return KVDonor::fromJson(value.toObject());
}
} // namespace

DonorProvider::DonorProvider(QObject* parent) : DonorProvider(ConstantsNetwork::instance().apiWithVersion(), parent) {}

DonorProvider::DonorProvider(const QString& baseAddress, QObject* parent)
    : QObject(parent), _network(new NVNetwork(baseAddress, this))
{
}

std::shared_ptr<const DonorListIndex> DonorProvider::donorIndex() const
{
    if (!_index) {
        _index = std::make_shared<const DonorListIndex>(_donors);
    }
    return _index;
}

QCoro::Task<bool> DonorProvider::anonymiseDonor(QString clientIdHash, qint64 donorId)
{
    const NVFields fields{{QStringLiteral("clientIdHash"), clientIdHash},
                          {QStringLiteral("donorId"), QString::number(donorId)}};
    const QString path = QStringLiteral("donors/anonymise_donor.php");
    const QString reply = co_await _network->fetchData(path, fields);
    co_return RequestLog::confirmed(path, reply);
}

qint64 DonorProvider::suggestDonorNumber() const
{
    qint64 largest = 0;
    for (const KVDonorRedacted& d : _donors) {
        largest = std::max(largest, d.donorNumber);
    }
    return largest < std::numeric_limits<qint64>::max() ? largest + 1 : largest;
}

std::optional<KVDonorRedacted> DonorProvider::donorWithNumber(qint64 donorNumber,
                                                              std::optional<qint64> exceptDonorId) const
{
    for (const KVDonorRedacted& d : _donors) {
        if (d.donorNumber == donorNumber && d.donorId != exceptDonorId) {
            return d;
        }
    }
    return std::nullopt;
}

namespace {
template <typename Donor> QList<Donor> decodeArray(const QString& reply)
{
    const QJsonValue value = NVJson::decode(reply);
    if (!value.isArray()) {
        throw KVDecodeError("the donor list reply is not a JSON array");
    }
    const QJsonArray array = value.toArray();
    QList<Donor> donors;
    donors.reserve(array.size());
    for (const QJsonValue element : array) {
        if (!element.isObject()) {
            throw KVDecodeError("a donor list element is not a JSON object");
        }
        donors.append(Donor::fromJson(element.toObject()));
    }
    return donors;
}
} // namespace

QList<KVDonorRedacted> DonorProvider::decodeDonorList(const QString& reply)
{
    return decodeArray<KVDonorRedacted>(reply);
}

QList<KVDonor> DonorProvider::decodeFullDonorList(const QString& reply)
{
    return decodeArray<KVDonor>(reply);
}

QCoro::Task<bool> DonorProvider::refreshDonors(QString clientIdHash)
{
    const NVFields fields{{QStringLiteral("clientIdHash"), clientIdHash}};
    const QString path = QStringLiteral("donors/get_all_donors_for_client_redacted.php");
    const QString reply = co_await _network->fetchData(path, fields);
    _donors = RequestLog::decoded(path, [&] { return decodeDonorList(reply); });
    _index.reset();
    Q_EMIT changed();
    co_return true;
}

QCoro::Task<KVDonor> DonorProvider::getSpecificDonor(QString clientIdHash, qint64 donorId)
{
    const NVFields fields{{QStringLiteral("clientIdHash"), clientIdHash},
                          {QStringLiteral("donorId"), QString::number(donorId)}};
    const QString path = QStringLiteral("donors/get_specific_donor.php");
    const QString reply = co_await _network->fetchData(path, fields);
    co_return RequestLog::decoded(path, [&] { return decodeDonor(reply); });
}

QCoro::Task<QList<KVDonor>> DonorProvider::getAllDonors(QString clientIdHash)
{
    const NVFields fields{{QStringLiteral("clientIdHash"), clientIdHash}};
    const QString path = QStringLiteral("donors/get_all_donors_for_client.php");
    const QString reply = co_await _network->fetchData(path, fields);
    co_return RequestLog::decoded(path, [&] { return decodeFullDonorList(reply); });
}

QCoro::Task<KVDonor> DonorProvider::addDonor(QString clientIdHash, KVDonor donor)
{
    const NVFields fields{{QStringLiteral("clientIdHash"), clientIdHash},
                          {QStringLiteral("donorToAdd"), QString::fromUtf8(donor.toJson())}};
    const QString path = QStringLiteral("donors/add_donor.php");
    const QString reply = co_await _network->fetchData(path, fields);
    co_return RequestLog::decoded(path, [&] { return decodeDonor(reply); });
}

QCoro::Task<bool> DonorProvider::updateDonor(QString clientIdHash, KVDonor donor)
{
    const NVFields fields{{QStringLiteral("clientIdHash"), clientIdHash},
                          {QStringLiteral("donorToUpdate"), QString::fromUtf8(donor.toJson())}};
    const QString path = QStringLiteral("donors/update_donor.php");
    const QString reply = co_await _network->fetchData(path, fields);
    co_return RequestLog::confirmed(path, reply);
}
