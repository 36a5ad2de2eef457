#pragma once

#include "kv_client.h"
#include "kv_donor.h"
#include "kv_receipt.h"
#include "money.h"

#include <QDate>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

// Every donor's yearly section 18A certificate of one tax year, made in one run into one
// folder, and the register of the run ("18A register 2025-2026.xlsx") beside them. The
// certificates are the very documents of PDFTaxCertificate; they are built on worker threads,
// as many at once as the machine has cores, and each file is written whole or not at all.
// Cancelled receipts count in no certificate; the register says which certificates are first
// issues and which copies.
class TaxCertificateRun : public QObject {
    Q_OBJECT
public:
    enum class Status { created, skipped, failed, notDone };

    struct Row {
        KVDonor donor;
        int receiptCount = 0;
        Money total;
        QString fileName; // empty when no name can be made
        Status status = Status::notDone;
        QString reason;           // why it failed
        QList<qint64> receiptIds; // the certificate's receipts
        // Every receipt was issued before: the certificate is marked "COPY".
        bool copy = false;
    };

    struct Result {
        QList<Row> rows; // one per donor of the year, by donor number
        QString registerPath;
        int created = 0;
        int skipped = 0;
        int failed = 0;
        bool cancelled = false;
    };

    struct YearSummary {
        int donorCount = 0;
        Money total;
    };

    // The tax years that have receipts, newest first.
    static QList<int> taxYears(const QList<KVReceipt>& receipts);
    // How many donors gave how much in the tax year.
    static YearSummary summary(const QList<KVReceipt>& receipts, int taxYear);
    // "2025 / 2026".
    static QString yearLabel(int taxYear);
    // "<documents folder>/18A certificates 2025-2026".
    static QString defaultFolder(int taxYear);
    // "18A register 2025-2026.xlsx".
    static QString registerFileName(int taxYear);
    // "Created N, skipped M, failed K."
    static QString summaryText(const Result& result);
    // One line per failed donor with its reason ("Donor 4 (Company): the trading name is empty
    // — add it in the donor's details"), at most `limit` of them and then how many more the
    // register lists; empty when none failed.
    static QStringList failureLines(const Result& result, int limit = 20);

    // A certificate of the run that is in the folder (made now or kept from before), with the
    // "RECEIPT NO:" it carries: what a mail run sends.
    struct Certificate {
        KVDonor donor;
        QString path;
        QString receiptNumber;
    };
    static QList<Certificate> certificatesInFolder(const Result& result, const QList<KVReceipt>& receipts, int taxYear,
                                                   const QString& folder);

    TaxCertificateRun(KVClient client, QList<KVDonor> donors, QList<KVReceipt> receipts, int taxYear, QString folder,
                      bool replace, QObject* parent = nullptr);

    // Fetches the logo once, makes the certificates and writes the register. Emits progress()
    // after each donor. Throws pdf::PdfError when the folder or the register cannot be
    // written; a donor whose certificate cannot be made is a failed row, and the run goes on.
    QCoro::Task<Result> run();
    // Certificates already being made are finished; the others are "Not done (cancelled)".
    void cancel();

Q_SIGNALS:
    void progress(int done, int total);

private:
    KVClient _client;
    QList<KVDonor> _donors;
    QList<KVReceipt> _receipts;
    int _taxYear;
    QString _folder;
    bool _replace;
    std::shared_ptr<std::atomic_bool> _cancelled = std::make_shared<std::atomic_bool>(false);
};
