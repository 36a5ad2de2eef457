#pragma once

#include "core/nv_network.h"
#include "kv_receipt.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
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
    // Every failure is raised (the list then stays empty). True on success.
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
};
