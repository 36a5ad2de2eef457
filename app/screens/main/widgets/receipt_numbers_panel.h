#pragma once

#include "kv_donor_redacted.h"
#include "kv_receipt.h"

#include <QList>
#include <QWidget>

class QDateEdit;
class QListWidget;

// "Receipt numbers": for the dates chosen ("receipt_numbers_from", "receipt_numbers_to"), one
// line per donor number in "receipt_numbers_list" with the numbers issued, cancelled (with the
// reason), not yet issued and missing (ReceiptNumbers). Reads the receipts and donors given.
class ReceiptNumbersPanel : public QWidget {
    Q_OBJECT
public:
    ReceiptNumbersPanel(QList<KVReceipt> receipts, QList<KVDonorRedacted> donors, QWidget* parent = nullptr);

private:
    void check();

    QList<KVReceipt> _receipts;
    QList<KVDonorRedacted> _donors;
    QDateEdit* _from;
    QDateEdit* _to;
    QListWidget* _list;
};
