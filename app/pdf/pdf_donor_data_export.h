#pragma once

#include "classes/providers/provider_receipt.h"
#include "kv_client.h"
#include "kv_donor.h"
#include "kv_receipt.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include "pdf/layout/pdf_fonts.h"
#include "pdf/layout/pdf_layout.h"

// Everything the organisation holds about one donor, for the donor's access request (POPIA
// section 23): the record with its consent, every receipt and the log entries about them,
// as one PDF and one JSON file in the documents folder.
class PDFDonorDataExport {
public:
    // One log entry and the record it is about ("donor", "receipt").
    struct LogLine {
        QString recordKind;
        qint64 recordId = 0;
        ReceiptProvider::HistoryEntry entry;
    };
    struct Contents {
        KVClient client;
        KVDonor donor;
        QList<KVReceipt> receipts;
        QList<LogLine> log;
    };

    // "DonorData-<donor number>-<today as yyyyMMdd>.pdf"; yields the written path.
    QCoro::Task<QString> generatePDF(Contents contents);
    // The same contents as JSON, written as "DonorData-<donor number>-<yyyyMMdd>.json".
    static QCoro::Task<QString> saveJson(Contents contents);
    // The JSON text: "donor" (the record as the service holds it, consent included),
    // "receipts", "log"; with "organisation" and "generatedOn".
    static QByteArray json(const Contents& contents);

private:
    static QString fileName(const Contents& contents, const QString& extension);
    pdf::NodePtr _heading(const QString& text) const;
    pdf::NodePtr _recordTable() const;
    pdf::NodePtr _receiptTable() const;
    pdf::NodePtr _logTable() const;
    pdf::NodePtr _table(const QStringList& header, const QList<QStringList>& rows) const;

    Contents _contents;
    pdf::FontFace _bold;
    pdf::FontFace _regular;
};
