#pragma once

#include "kv_receipt.h"
#include "mail/certificate_mail_run.h"
#include "pdf/tax_certificate_run.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// The body of the drawer's "Tax certificates for a tax year" dialog: choose a tax year and a
// folder, then make every donor's yearly certificate of that year in one run, with progress
// and cancel, ending with the run's register and a summary. With "E-mail certificates to donors
// with an e-mail address" the certificates then go out by e-mail on a worker thread (progress
// and Cancel as before); the service's record of sent mail (and sent-mail.json in the folder)
// keeps a second run from sending anyone's certificate twice, unless "Send again to everyone".
class TaxCertificatesPanel : public QWidget {
    Q_OBJECT
public:
    explicit TaxCertificatesPanel(QWidget* parent = nullptr);
    // Closing the dialog during a run cancels the certificates not yet begun.
    ~TaxCertificatesPanel() override;

    // The tax years offered, from the client's receipt list as last loaded.
    void setReceipts(QList<KVReceipt> receipts);
    // Starts the run for the chosen year and folder; completes when it has ended.
    QCoro::Task<> createCertificates();
    // True while a run is going.
    bool isRunning() const { return _run != nullptr || _mailRun != nullptr; }

Q_SIGNALS:
    void runFinished();

private:
    // Tells the service which receipts the certificates just made were issued for.
    static QCoro::Task<bool> recordIssued(const TaxCertificateRun::Result& result);
    int selectedYear() const;
    void yearChanged();
    void chooseFolder();
    void setRunning(bool running);
    // Mails the certificates of `made`; the summary's text, or a failure that stopped it all.
    QCoro::Task<QString> mailCertificates(KVClient client, TaxCertificateRun::Result made, int taxYear, QString folder);

    QList<KVReceipt> _receipts;
    QComboBox* _year;
    QLabel* _summary;
    QLineEdit* _folder;
    QPushButton* _change;
    QCheckBox* _replace;
    QCheckBox* _mail;
    QCheckBox* _sendAgain;
    QPushButton* _create;
    QProgressBar* _progress;
    QPushButton* _cancel;
    QPointer<TaxCertificateRun> _run;
    QPointer<CertificateMailRun> _mailRun;
};
