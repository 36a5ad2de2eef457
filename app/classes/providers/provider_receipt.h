#pragma once

#include "core/nv_network.h"
#include "kv_receipt.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <optional>

// The receipts of one donor and all receipts of the client; adds, updates and deletes.
// Emits changed() when a list is replaced.
class ReceiptProvider : public QObject {
    Q_OBJECT
public:
    explicit ReceiptProvider(QObject* parent = nullptr);
    ReceiptProvider(const QString& baseAddress, QObject* parent);

    // The donor last refreshed, in reply order.
    const QList<KVReceipt>& donorReceipts() const { return _donorReceipts; }
    // All of the client's receipts, ascending by receiptDate.
    const QList<KVReceipt>& clientReceipts() const { return _clientReceipts; }
    NVNetwork& network() { return *_network; }

    // Transport errors and non-200 replies are raised; a reply that does not decode is false
    // with donorReceipts() unchanged and no notification.
    QCoro::Task<bool> refreshDonorReceipts(QString clientIdHash, qint64 donorId);
    // Empties clientReceipts() and notifies, then fetches, sorts, replaces and notifies again.
    // Every failure is raised (the list then stays empty). True on success. When the service
    // answers that the list is unchanged since the last fetch (its ETag), the list decoded then
    // comes back without a decode.
    QCoro::Task<bool> getAllReceiptsForClient(QString clientIdHash);
    // The stored receipt; absent when the reply is not JSON; raises KVDecodeError when it is
    // JSON that is no receipt.
    QCoro::Task<std::optional<KVReceipt>> addReceipt(QString clientIdHash, KVReceipt receipt);
    // A receipt's kind as an update sends it; without one the service keeps the stored kind.
    struct Kind {
        QString donationKind; // "cash" or "inKind"
        QString inKindDescription;
        QString valuationBasis;
    };
    QCoro::Task<bool> updateReceipt(QString clientIdHash, qint64 receiptId, qint64 donorId, qint64 receiptNumber,
                                    QDateTime receiptDate, Money receiptAmount, QString receiptDescription,
                                    std::optional<Kind> kind = std::nullopt);
    QCoro::Task<bool> deleteReceipt(QString clientIdHash, qint64 receiptId);
    // Cancels an issued receipt with the reason said; its number stays taken. A refusal (409: it is
    // cancelled already) is raised with the service's message.
    QCoro::Task<bool> cancelReceipt(QString clientIdHash, qint64 receiptId, QString reason);
    // Tells the service a document was made for the receipts ("receipt-en", "receipt-af",
    // "certificate", "certificate-yearly" or "email"): drafts become issued, and the log keeps it.
    QCoro::Task<bool> recordIssue(QString clientIdHash, QList<qint64> receiptIds, QString document);

    // One entry of a record's log as the service keeps it.
    struct HistoryEntry {
        QDateTime at;  // local time
        QString actor; // the staff user's name, else the session's short reference
        QString action;
        QJsonObject before;
        QJsonObject after;
    };
    // The log entries of the client's record `recordKind` ("donor", "receipt", "client"), newest
    // first. Raises KVDecodeError when the reply is no list of entries.
    QCoro::Task<QList<HistoryEntry>> history(QString clientIdHash, QString recordKind, qint64 recordId);
    // Logs that personal data was seen or taken out: `action` "view" (a donor's full record) or
    // "export" with `document` ("donor-list", "donors-workbook", "access-request", ...) of the
    // record `recordKind` ("donor", or "client" for a list). True when the reply is "SUCCESS".
    QCoro::Task<bool> recordAccess(QString clientIdHash, QString recordKind, qint64 recordId, QString action,
                                   QString document = {});
    // Largest receiptNumber in clientReceipts() plus 1; 1 when there is none above 0.
    qint64 suggestReceiptNumber() const;

    // Sorts ascending by receiptDate (each date converted once, not per comparison).
    static void sortByDate(QList<KVReceipt>& receipts);

Q_SIGNALS:
    void changed();

private:
    NVNetwork* _network;
    QList<KVReceipt> _donorReceipts;
    QList<KVReceipt> _clientReceipts;
    // The last list fetched, the client it is of and the service's tag for it.
    QList<KVReceipt> _kept;
    QString _keptFor;
    QByteArray _keptTag;
};
