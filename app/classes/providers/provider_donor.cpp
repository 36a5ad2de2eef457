/*
 * Holds the client's donor list as a shared, immutable DonorListIndex and talks to the donor
 * endpoints. refreshDonors() runs one fetch per client at a time: later callers for the same
 * client wait on its QPromise and share its outcome. _fetchDonors() sends the ETag held for that
 * client and keeps the index on an unchanged reply. Otherwise it decodes and indexes the body on a
 * worker thread, then swaps in _index, _listTag and _listFor together. The single-donor calls
 * decode their own replies and leave the list as it is.
 */
#include "classes/providers/provider_donor.h"

#include "classes/donor_list_decoder.h"
#include "classes/json_object_list.h"
#include "constants_network.h"
#include "core/nv_json.h"
#include "core/off_thread.h"
#include "core/request_log.h"
#include "decode_error.h"

#include <QPointer>
#include <QPromise>

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <limits>

namespace {
// Throws KVDecodeError when the reply is valid JSON but not an object.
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
    : QObject(parent), _network(new NVNetwork(baseAddress, this)), _index(std::make_shared<const DonorListIndex>())
{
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
    // Starting at 0 makes an empty list, or one with only non-positive numbers, suggest 1.
    qint64 largest = 0;
    const DonorList& donors = _index->donors();
    for (qsizetype i = 0; i < donors.size(); ++i) {
        largest = std::max(largest, donors.donorNumber(i));
    }
    // For example, numbers {3, 7} give 8. At the qint64 maximum the value is returned unchanged
    // instead of overflowing.
    return largest < std::numeric_limits<qint64>::max() ? largest + 1 : largest;
}

std::optional<KVDonorRedacted> DonorProvider::donorWithNumber(qint64 donorNumber,
                                                              std::optional<qint64> exceptDonorId) const
{
    const DonorList& donors = _index->donors();
    for (qsizetype i = 0; i < donors.size(); ++i) {
        // The first match in list order is returned as a record.
        if (donors.donorNumber(i) == donorNumber && donors.donorId(i) != exceptDonorId) {
            return donors[i];
        }
    }
    return std::nullopt;
}

namespace {
// One non-object element fails the whole array.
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
    // The redacted list goes through the lean UTF-8 decoder and is then turned into records.
    return decodeDonorListUtf8(reply.toUtf8()).toList();
}

QList<KVDonor> DonorProvider::decodeFullDonorList(const QString& reply)
{
    return decodeArray<KVDonor>(reply);
}

// One refresh on its way, shared by every caller that asks for the same client meanwhile.
struct DonorProvider::Refresh {
    QString clientIdHash;
    QPromise<void> done; // finished on the window's thread once the list is swapped in or failed
    std::exception_ptr failure;
};

QCoro::Task<bool> DonorProvider::refreshDonors(QString clientIdHash)
{
    // Only a running refresh for the same client hash is joined; another client starts its own.
    const std::shared_ptr<Refresh> running = _running && _running->clientIdHash == clientIdHash ? _running : nullptr;
    if (running) {
        const QFuture<void> done = running->done.future();
        // The joiner resumes once the owner calls finish(), and then shares its failure or
        // success.
        co_await done;
        if (running->failure)
            std::rethrow_exception(running->failure);
        co_return true;
    }
    const auto refresh = std::make_shared<Refresh>();
    refresh->clientIdHash = clientIdHash;
    // The promise is started before it is published in _running, so joiners wait on an unfinished
    // future.
    refresh->done.start();
    _running = refresh;
    // Guards against the provider being destroyed while the fetch is awaited.
    const QPointer<DonorProvider> self(this);
    try {
        co_await _fetchDonors(clientIdHash);
    } catch (...) {
        refresh->failure = std::current_exception();
    }
    // _running is cleared only if it still holds this refresh. For example, if a refresh for
    // client A is followed by one for client B, A's finish leaves B in place.
    if (self && _running == refresh)
        _running.reset();
    // finish() comes after `failure` is set, so joiners always see the outcome.
    refresh->done.finish();
    if (refresh->failure)
        std::rethrow_exception(refresh->failure);
    co_return true;
}

QCoro::Task<> DonorProvider::_fetchDonors(QString clientIdHash)
{
    const NVFields fields{{QStringLiteral("clientIdHash"), clientIdHash}};
    const QString path = QStringLiteral("donors/get_all_donors_for_client_redacted.php");
    const QPointer<DonorProvider> self(this);
    // Named: g++ 12 can free a temporary argument of an awaited coroutine call twice.
    const QByteArray held = _listFor == clientIdHash ? _listTag : QByteArray();
    NVReply reply = co_await _network->fetchReply(path, fields, held);
    // If the provider is gone, the reply is dropped quietly.
    if (!self)
        co_return;
    if (reply.unchanged) {
        // The list and its index held are the service's current ones; listeners hear of the
        // refresh as the receipt store's do.
        Q_EMIT changed();
        co_return;
    }
    // Decoded and indexed off the window's thread; swapped in whole below. The work owns the
    // reply's bytes (named, for the same reason as `held`).
    auto work = [body = std::move(reply.body), contentType = reply.contentType]() mutable {
        DonorList list;
        // A body declared as UTF-8 is padded and decoded from its bytes; other encodings are first
        // turned into text.
        if (NVNetwork::declaresUtf8(contentType)) {
            JsonObjectList::pad(body);
            list = decodeDonorListUtf8(body);
        } else {
            list = decodeDonorListWithDocument(NVNetwork::decodeBody(body, contentType));
        }
        body = QByteArray(); // the reply's bytes go before the index takes its room
        return std::make_shared<const DonorListIndex>(std::move(list));
    };
    std::shared_ptr<const DonorListIndex> index;
    try {
        // A decode failure is logged as unusable and rethrown, and the held index, tag and client
        // stay as they were.
        index = co_await offThread(std::move(work));
    } catch (...) {
        RequestLog::replyUnusable(path, RequestLog::causeOf(std::current_exception()));
        throw;
    }
    if (!self) {
        co_return;
    }
    // The swap happens after the worker returns, on the window's thread.
    _index = std::move(index);
    _listTag = reply.etag;
    // Without an ETag, _listFor is emptied, so the next fetch sends no tag.
    _listFor = reply.etag.isEmpty() ? QString() : clientIdHash;
    Q_EMIT changed();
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
    // Yields the donor decoded from the reply, not the one sent.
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
