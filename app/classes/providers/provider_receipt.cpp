/*
 * Talks to the receipt and audit endpoints of the service through one NVNetwork that the provider
 * creates with itself as parent, and keeps two lists: one donor's receipts and all of the client's
 * receipts. Each request builds its form fields and awaits the reply. It then either checks the
 * reply with RequestLog::confirmed or decodes it inside RequestLog::decoded. Only the two list
 * fetches change state and emit changed(). The client fetch also keeps its last result with the
 * service's tag, so a later fetch for the same client can reuse that list when the service answers
 * unchanged.
 */
#include "classes/providers/provider_receipt.h"

#include "classes/json_object_list.h"
#include "classes/receipt_list_decoder.h"
#include "constants_network.h"
#include "core/nv_json.h"
#include "core/off_thread.h"
#include "core/request_log.h"
#include "decode_error.h"
#include "json_writer.h"
#include "nv_helper.h"

#include <QCoroFuture>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <algorithm>
#include <exception>
#include <memory>
#include <numeric>
#include <vector>

ReceiptProvider::ReceiptProvider(QObject* parent)
    : ReceiptProvider(ConstantsNetwork::instance().apiWithVersion(), parent)
{
}

ReceiptProvider::ReceiptProvider(const QString& baseAddress, QObject* parent)
    : QObject(parent), _network(new NVNetwork(baseAddress, this))
{
}

void ReceiptProvider::sortByDate(QList<KVReceipt>& receipts)
{
    // Receipt dates are local date-times; comparing them converts through the time zone, so
    // take each distinct one's instant once.
    const qsizetype n = receipts.size();
    std::vector<std::pair<qint64, qsizetype>> keys;
    keys.reserve(n);
    QHash<qint64, qint64> instants;
    bool sorted = true;
    for (qsizetype i = 0; i < n; ++i) {
        const QDateTime& date = receipts[i].receiptDate;
        // The local wall-clock value is the cache key, for example Julian day 2460000 gives
        // 2460000 * 86400000 plus milliseconds since midnight, which stays well inside qint64.
        // Receipts with equal date-times share one toMSecsSinceEpoch call, and the key stores the
        // instant, not this local value.
        const qint64 local = date.date().toJulianDay() * 86400000 + date.time().msecsSinceStartOfDay();
        auto it = instants.constFind(local);
        if (it == instants.cend()) {
            it = instants.insert(local, date.toMSecsSinceEpoch());
        }
        keys.emplace_back(*it, i);
        // Tracks whether the instants already ascend in list order, so an already ordered list
        // returns untouched without building a second list.
        sorted = sorted && (i == 0 || keys[i - 1].first <= keys[i].first);
    }
    if (sorted) {
        return;
    }
    // Pairs compare the instant first and then the original index, and indices are unique.
    // Receipts with equal dates therefore keep their input order even though std::sort itself is
    // not stable.
    std::sort(keys.begin(), keys.end());
    QList<KVReceipt> result;
    result.reserve(n);
    for (const auto& key : keys) {
        // Each index appears once in keys, so every receipt is moved out exactly once and no
        // moved-from element is read.
        result.append(std::move(receipts[key.second]));
    }
    receipts = std::move(result);
}

QCoro::Task<bool> ReceiptProvider::refreshDonorReceipts(QString clientIdHash, qint64 donorId)
{
    const NVFields fields{{QStringLiteral("clientIdHash"), clientIdHash},
                          {QStringLiteral("donorId"), QString::number(donorId)}};
    const QString path = QStringLiteral("receipts/get_all_receipts_for_donor.php");
    const QString reply = co_await _network->fetchData(path, fields);
    // fetchData is outside the try, so its exceptions reach the caller. A decode failure skips the
    // assignment, leaving _donorReceipts as it was and emitting no changed().
    try {
        _donorReceipts = RequestLog::decoded(path, [&] { return decodeReceiptList(reply); });
    } catch (const std::exception&) {
        co_return false;
    }
    Q_EMIT changed();
    co_return true;
}

QCoro::Task<bool> ReceiptProvider::getAllReceiptsForClient(QString clientIdHash)
{
    // Emptied and announced before the request, so during the fetch, and after any failure below,
    // views see no receipts rather than a previous client's list.
    _clientReceipts.clear();
    Q_EMIT changed();
    const NVFields fields{{QStringLiteral("clientIdHash"), clientIdHash}};
    const QString path = QStringLiteral("receipts/get_all_receipts_for_client.php");
    // The provider may be destroyed while a co_await is pending. self becomes null then, and it is
    // checked after each await before any member is touched.
    const QPointer<ReceiptProvider> self(this);
    // Named: g++ 12 can free a temporary argument of an awaited coroutine call twice.
    const QByteArray kept = _keptFor == clientIdHash ? _keptTag : QByteArray();
    NVReply reply = co_await _network->fetchReply(path, fields, kept);
    if (!self) {
        co_return false;
    }
    if (reply.unchanged) {
        // The service has nothing newer than the list kept from the last fetch.
        _clientReceipts = _kept;
        Q_EMIT changed();
        co_return true;
    }
    // All of a client's receipts are a long reply: decoded and sorted off the window's thread.
    QList<KVReceipt> receipts;
    // The worker owns the moved body and a copy of the content type and reads no provider member.
    // sortByDate is static, so the whole lambda can run on another thread.
    auto work = [body = std::move(reply.body), contentType = reply.contentType]() mutable {
        const bool utf8 = NVNetwork::declaresUtf8(contentType);
        // A UTF-8 body is padded in place and scanned as bytes. Any other declared encoding is
        // first turned into text by NVNetwork::decodeBody.
        if (utf8)
            JsonObjectList::pad(body); // in place: the reader needs no copy
        QList<KVReceipt> decoded =
            utf8 ? decodeReceiptListUtf8(body) : decodeReceiptList(NVNetwork::decodeBody(body, contentType));
        sortByDate(decoded);
        return decoded;
    };
    try {
        receipts = co_await offThread(std::move(work));
    } catch (...) {
        RequestLog::replyUnusable(path, RequestLog::causeOf(std::current_exception()));
        throw;
    }
    if (!self) {
        co_return false;
    }
    _clientReceipts = std::move(receipts);
    _kept = _clientReceipts; // shared, not copied
    // Without an ETag, _keptFor and _keptTag are both empty. A later fetch therefore has no tag to
    // pass.
    _keptFor = reply.etag.isEmpty() ? QString() : clientIdHash;
    _keptTag = reply.etag;
    Q_EMIT changed();
    co_return true;
}

QCoro::Task<std::optional<KVReceipt>> ReceiptProvider::addReceipt(QString clientIdHash, KVReceipt receipt)
{
    const NVFields fields{{QStringLiteral("clientIdHash"), clientIdHash},
                          {QStringLiteral("receiptToAdd"), QString::fromUtf8(receipt.toJson())}};
    const QString path = QStringLiteral("receipts/add_receipt.php");
    const QString reply = co_await _network->fetchData(path, fields);
    QJsonValue value;
    try {
        // A reply that is not JSON is logged and gives std::nullopt instead of an exception.
        value = NVJson::decode(reply);
    } catch (const NVJsonFormatException&) {
        RequestLog::replyUnusable(path, RequestLog::causeOf(std::current_exception()));
        co_return std::nullopt;
    }
    co_return RequestLog::decoded(path, [&] {
        // JSON that is not an object is thrown as KVDecodeError inside RequestLog::decoded rather
        // than turned into nullopt.
        if (!value.isObject()) {
            throw KVDecodeError("the stored receipt is not a JSON object");
        }
        return KVReceipt::fromJson(value.toObject());
    });
}

QCoro::Task<bool> ReceiptProvider::updateReceipt(QString clientIdHash, qint64 receiptId, qint64 donorId,
                                                 qint64 receiptNumber, QDateTime receiptDate, Money receiptAmount,
                                                 QString receiptDescription, std::optional<Kind> kind)
{
    NVFields fields{{QStringLiteral("clientIdHash"), clientIdHash},
                    {QStringLiteral("receiptId"), QString::number(receiptId)},
                    {QStringLiteral("donorId"), QString::number(donorId)},
                    {QStringLiteral("receiptNumber"), QString::number(receiptNumber)},
                    {QStringLiteral("receiptDate"), NVHelper::dateTimeToMySQLDateTime(receiptDate)},
                    {QStringLiteral("receiptAmount"), QString::fromLatin1(receiptAmount.toJsonNumber())},
                    {QStringLiteral("receiptDescription"), receiptDescription}};
    // The three kind fields are sent only together, and only when a kind is given.
    if (kind) {
        fields.append({QStringLiteral("donationKind"), kind->donationKind});
        fields.append({QStringLiteral("inKindDescription"), kind->inKindDescription});
        fields.append({QStringLiteral("valuationBasis"), kind->valuationBasis});
    }
    const QString path = QStringLiteral("receipts/update_receipt.php");
    const QString reply = co_await _network->fetchData(path, fields);
    co_return RequestLog::confirmed(path, reply);
}

QCoro::Task<bool> ReceiptProvider::deleteReceipt(QString clientIdHash, qint64 receiptId)
{
    const NVFields fields{{QStringLiteral("clientIdHash"), clientIdHash},
                          {QStringLiteral("receiptId"), QString::number(receiptId)}};
    const QString path = QStringLiteral("receipts/delete_receipt.php");
    const QString reply = co_await _network->fetchData(path, fields);
    co_return RequestLog::confirmed(path, reply);
}

QCoro::Task<bool> ReceiptProvider::cancelReceipt(QString clientIdHash, qint64 receiptId, QString reason)
{
    const NVFields fields{{QStringLiteral("clientIdHash"), clientIdHash},
                          {QStringLiteral("receiptId"), QString::number(receiptId)},
                          {QStringLiteral("reason"), reason}};
    const QString path = QStringLiteral("receipts/cancel_receipt.php");
    const QString reply = co_await _network->fetchData(path, fields);
    co_return RequestLog::confirmed(path, reply);
}

QCoro::Task<bool> ReceiptProvider::recordIssue(QString clientIdHash, QList<qint64> receiptIds, QString document)
{
    QStringList ids;
    // The ids are joined with commas, so {12, 15, 40} becomes "12,15,40" and an empty list sends
    // an empty string.
    for (const qint64 id : receiptIds)
        ids << QString::number(id);
    const NVFields fields{{QStringLiteral("clientIdHash"), clientIdHash},
                          {QStringLiteral("receiptIds"), ids.join(QLatin1Char(','))},
                          {QStringLiteral("document"), document}};
    const QString path = QStringLiteral("receipts/record_issue.php");
    const QString reply = co_await _network->fetchData(path, fields);
    co_return RequestLog::confirmed(path, reply);
}

QCoro::Task<QList<ReceiptProvider::HistoryEntry>> ReceiptProvider::history(QString clientIdHash, QString recordKind,
                                                                           qint64 recordId)
{
    const NVFields fields{{QStringLiteral("clientIdHash"), clientIdHash},
                          {QStringLiteral("recordKind"), recordKind},
                          {QStringLiteral("recordId"), QString::number(recordId)}};
    const QString path = QStringLiteral("audit/get_history.php");
    const QString reply = co_await _network->fetchData(path, fields);
    co_return RequestLog::decoded(path, [&] {
        const QJsonValue value = NVJson::decode(reply);
        if (!value.isArray())
            throw KVDecodeError("the history is not a JSON array");
        QList<HistoryEntry> entries;
        for (const QJsonValue item : value.toArray()) {
            const QJsonObject o = item.toObject();
            HistoryEntry entry;
            // The timestamp is parsed as ISO with milliseconds and shown in local time. Text that
            // does not parse leaves an invalid QDateTime instead of failing the entry.
            entry.at = QDateTime::fromString(o.value(QLatin1String("at")).toString(), Qt::ISODateWithMs).toLocalTime();
            const QString user = o.value(QLatin1String("userName")).toString();
            // A missing or empty userName falls back to "session " plus sessionRef, for example
            // "session ab12".
            entry.actor =
                user.isEmpty() ? QStringLiteral("session ") + o.value(QLatin1String("sessionRef")).toString() : user;
            entry.action = o.value(QLatin1String("action")).toString();
            entry.before = o.value(QLatin1String("before")).toObject();
            entry.after = o.value(QLatin1String("after")).toObject();
            // The check comes after filling the entry. A non-object item reads as an empty object
            // and thus has no action either, and either case throws and discards the whole list.
            // Entries keep reply order.
            if (!item.isObject() || entry.action.isEmpty())
                throw KVDecodeError("a history entry has no action");
            entries.append(entry);
        }
        return entries;
    });
}

QCoro::Task<bool> ReceiptProvider::recordAccess(QString clientIdHash, QString recordKind, qint64 recordId,
                                                QString action, QString document)
{
    NVFields fields{{QStringLiteral("clientIdHash"), clientIdHash},
                    {QStringLiteral("recordKind"), recordKind},
                    {QStringLiteral("recordId"), QString::number(recordId)},
                    {QStringLiteral("action"), action}};
    // An empty document is left out of the request instead of being sent blank.
    if (!document.isEmpty())
        fields.append({QStringLiteral("document"), document});
    const QString path = QStringLiteral("audit/record_access.php");
    const QString reply = co_await _network->fetchData(path, fields);
    co_return RequestLog::confirmed(path, reply);
}

qint64 ReceiptProvider::suggestReceiptNumber() const
{
    // Starting at 0 means an empty list, or one with only zero or negative numbers, suggests 1.
    // Numbers 3, 7 and 5 give 8.
    qint64 largest = 0;
    for (const KVReceipt& r : _clientReceipts) {
        largest = std::max(largest, r.receiptNumber);
    }
    return largest + 1;
}
