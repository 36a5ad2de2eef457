#pragma once

#include "kv_donor.h"
#include "kv_donor_redacted.h"
#include "kv_receipt.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>

class ClientProvider;
class ReceiptProvider;
class QWidget;

// The documents the receipts table makes for one donor: a receipt in English or Afrikaans, a
// tax certificate for one receipt or a tax year, and the receipts as a workbook. Each shows the
// spinner over `host`'s screen while it works, opens the file, and says what went wrong in a
// dialog; `finished` follows the last dialog. A receipt or certificate is recorded with the
// service as issued before it is opened, so none goes out that the register does not know of.
class ReceiptDocuments : public QObject {
    Q_OBJECT
public:
    enum class Document { english, afrikaans, certificate, annualCertificate };

    explicit ReceiptDocuments(QWidget* host);

    QCoro::Task<> make(Document document, KVDonor donor, QList<KVReceipt> receipts);
    QCoro::Task<> exportToExcel(QList<KVDonorRedacted> donors, QList<KVReceipt> receipts);

Q_SIGNALS:
    void finished();
    // The service recorded a document: the receipts' status may have changed.
    void recorded();

private:
    void closeSpinner();
    QCoro::Task<> record(Document document, QList<KVReceipt> receipts);

    QWidget* _host;
    ClientProvider* _clientStore;
    ReceiptProvider* _receiptStore;
};
