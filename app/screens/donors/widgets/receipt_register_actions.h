#pragma once

#include "kv_donor.h"
#include "kv_receipt.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <optional>

class ClientProvider;
class ReceiptProvider;
class QWidget;

// What the receipts table offers for a receipt that has been issued: "Cancel receipt" (a reason
// is required; the number stays taken) and "Replace receipt" (cancel with a reason, then the
// form opens prefilled for a new receipt with a new number, linked to the cancelled one).
// The reason is asked in a dialog whose field is "cancel_reason_field" and whose buttons are
// "cancel_reason_confirm" and "cancel_reason_keep".
class ReceiptRegisterActions : public QObject {
    Q_OBJECT
public:
    explicit ReceiptRegisterActions(QWidget* host);

    QCoro::Task<> cancel(KVReceipt receipt);
    QCoro::Task<> replace(KVDonor donor, KVReceipt receipt);

Q_SIGNALS:
    // A receipt was cancelled or replaced: the rows are stale.
    void changed();
    // The action ended, after its last dialog.
    void finished();

private:
    // The reason typed, trimmed; nothing when the user kept the receipt.
    QCoro::Task<std::optional<QString>> askReason(QString title, QString confirmText, KVReceipt receipt);
    QCoro::Task<bool> send(qint64 receiptId, QString reason);

    QWidget* _host;
    ClientProvider* _clientStore;
    ReceiptProvider* _receiptStore;
};
