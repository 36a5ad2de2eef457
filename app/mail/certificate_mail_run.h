#pragma once

#include "kv_client.h"
#include "kv_donor.h"
#include "mail/mail_settings.h"
#include "mail/sent_mail_log.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>

#include <qcoro/qcorotask.h>

// Sends each donor the certificate of a year-end run by e-mail, on a worker thread, paced by the
// settings' messages per minute. Every successful send is written to "sent-mail.json" in the
// folder before the next message goes out, and donors recorded there for the tax year are
// skipped, unless everyone is to be sent again.
class CertificateMailRun : public QObject {
    Q_OBJECT
public:
    enum class Status {
        sent,
        alreadySent, // recorded in sent-mail.json: skipped
        noAddress,   // to be printed and posted
        failed,
        notDone, // cancelled, or the run stopped before this donor
    };

    // One certificate of the year-end run.
    struct Item {
        KVDonor donor;
        QString certificatePath;
        QString receiptNumber; // the certificate's "RECEIPT NO:", for {receiptNumber}
    };

    struct Row {
        KVDonor donor;
        QString certificatePath;
        Status status = Status::notDone;
        QString reply;  // the server's answer
        QString reason; // why it failed
    };

    struct Result {
        QList<Row> rows; // one per item, in the items' order
        int sent = 0;
        int alreadySent = 0;
        int noAddress = 0;
        int failed = 0;
        int notDone = 0;
        bool cancelled = false;
        QString stopReason; // why the run stopped early (no server, wrong password); empty otherwise
    };

    // "Mailed 10, mail failed 1, already mailed 19, without an address 2, not sent 0."
    static QString summaryText(const Result& result);

    CertificateMailRun(MailSettings settings, KVClient client, QList<Item> items, int taxYear, QString folder,
                       bool sendAgain, QObject* parent = nullptr);
    ~CertificateMailRun() override;

    // Sends the certificates. Emits progress() after each donor. Throws MailError when the
    // record of sent mail cannot be read (nothing is sent then).
    QCoro::Task<Result> run();
    // The message going out is finished; no other is sent. Any thread.
    void cancel();
    // Donors (numbers) recorded elsewhere as sent for the tax year (the service's record of
    // sent mail): skipped like those in sent-mail.json. Before run().
    void setAlreadySent(QSet<qint64> donorNumbers) { _alreadySent = std::move(donorNumbers); }

Q_SIGNALS:
    void progress(int done, int total);
    // A certificate went out (item: its index in the items), after it was written to
    // sent-mail.json; on the run's thread.
    void sent(int item, SentMailLog::Entry entry);

private:
    struct Shared;

    MailSettings _settings;
    KVClient _client;
    QList<Item> _items;
    int _taxYear;
    QString _folder;
    bool _sendAgain;
    QSet<qint64> _alreadySent;
    std::shared_ptr<Shared> _shared;
};
