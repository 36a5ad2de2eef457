#pragma once

#include "kv_client.h"
#include "kv_donor.h"
#include "kv_receipt.h"
#include "mail/mail_message.h"
#include "mail/mail_settings.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class MailBackend;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The body of the "E-mail receipt" and "E-mail certificate" dialogs of the receipts table: the
// document is made in the donor's language, the message composed from the mail settings, and
// the dialog shows the address, subject and text with "Cancel" and "Send". A sent message is
// recorded with the service (and a receipt marked issued), the dialog closes and a floating
// message says so; a failure keeps the dialog open with the server's answer.
class EmailDocumentDialog : public QWidget {
    Q_OBJECT
public:
    enum class Document { receipt, certificate };

    EmailDocumentDialog(Document document, KVClient client, KVDonor donor, KVReceipt receipt,
                        QWidget* parent = nullptr);

    // Opens the dialog over `parent` for one receipt of the donor; completes when it closes.
    static QCoro::Task<> open(QWidget* parent, Document document, KVDonor donor, KVReceipt receipt);

    // Makes the document and composes the message; "Send" is enabled when it is ready.
    QCoro::Task<> prepare();
    QCoro::Task<> send();
    bool isReady() const { return _ready; }

Q_SIGNALS:
    // prepare() ended: ready or not.
    void prepared(bool ready);
    // send() ended: sent or not.
    void finished(bool sent);

private:
    void showProblem(const QString& text);
    void closeDialog();

    Document _document;
    KVClient _client;
    KVDonor _donor;
    KVReceipt _receipt;
    MailBackend* _backend;
    MailSettings _settings;
    MailMessage _message;
    int _taxYear = 0;
    bool _ready = false;
    QLabel* _to;
    QLineEdit* _subject;
    QPlainTextEdit* _text;
    QLabel* _attachment;
    QLabel* _problem;
    QPushButton* _cancel;
    QPushButton* _send;
};
