/*
 * Builds a widget that shows one e-mail to a donor, with a receipt or tax certificate PDF
 * attached, and sends it when asked. open() creates it for the signed-in client, starts prepare()
 * and passes it to Dialogs::content. prepare() fetches the send settings, makes the PDF in the
 * message's language, composes the message and only then enables Send, emitting prepared with the
 * outcome. send() mails the composed message on a worker, records the sending with the service,
 * marks the receipt issued and closes the enclosing QDialog. _ready links the two: send does
 * nothing until prepare has set it.
 */
#include "screens/mail/email_document_dialog.h"

#include "classes/providers/provider_client.h"
#include "core/nv_network.h"
#include "mail/mail_backend.h"
#include "mail/mail_error.h"
#include "mail/mail_sender.h"
#include "main_providers.h"
#include "pdf/helper/pdf_tax_certificate_helper.h"
#include "pdf/pdf_donor_receipt_afrikaans.h"
#include "pdf/pdf_donor_receipt_english.h"
#include "pdf/pdf_tax_certificate.h"
#include "theme/input_decorations.h"
#include "theme/theme.h"
#include "widgets/dialogs.h"
#include "widgets/floating_message.h"

#include <QAccessible>
#include <QDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel* titleLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setProperty("role", "fieldLabel");
    return label;
}

// A read-only value: named by its own text, labelled by its title.
void linkValue(QLabel* title, QLabel* value)
{
    // The accessible name copies the text as it is now, so each later text change must set it
    // again, as prepare does for the attachment.
    value->setAccessibleName(value->text());
    value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    value->setFocusPolicy(Qt::StrongFocus);
    title->setBuddy(value);
}

QString documentName(EmailDocumentDialog::Document document)
{
    return document == EmailDocumentDialog::Document::receipt ? QStringLiteral("Receipt")
                                                              : QStringLiteral("Certificate");
}

} // namespace

EmailDocumentDialog::EmailDocumentDialog(Document document, KVClient client, KVDonor donor, KVReceipt receipt,
                                         QWidget* parent)
    : QWidget(parent), _document(document), _client(std::move(client)), _donor(std::move(donor)),
      _receipt(std::move(receipt)), _backend(new MailBackend(this))
{
    setObjectName(QStringLiteral("email_document_dialog"));
    setMinimumWidth(520);
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    layout->addLayout(grid);

    QLabel* toTitle = titleLabel(QStringLiteral("To"), this);
    // Trimmed, the same way as the address prepare gives to the composed message.
    _to = new QLabel(_donor.donorEmailAddress.trimmed(), this);
    _to->setObjectName(QStringLiteral("email_to"));
    linkValue(toTitle, _to);
    grid->addWidget(toTitle, 0, 0);
    grid->addWidget(_to, 0, 1);

    _subject = new QLineEdit(this);
    _subject->setObjectName(QStringLiteral("email_subject"));
    // Subject and text are read-only: they show what prepare composed from the send settings.
    _subject->setReadOnly(true);
    QLabel* subjectTitle = titleLabel(QStringLiteral("Subject"), this);
    subjectTitle->setBuddy(_subject);
    _subject->setAccessibleName(QStringLiteral("Subject"));
    grid->addWidget(subjectTitle, 1, 0);
    grid->addWidget(_subject, 1, 1);

    _text = new QPlainTextEdit(this);
    _text->setObjectName(QStringLiteral("email_text"));
    _text->setReadOnly(true);
    // Tab moves focus out of the text instead of inserting a tab character.
    _text->setTabChangesFocus(true);
    _text->setMinimumHeight(140);
    QLabel* textTitle = titleLabel(QStringLiteral("Text"), this);
    textTitle->setBuddy(_text);
    _text->setAccessibleName(QStringLiteral("Text"));
    grid->addWidget(textTitle, 2, 0, Qt::AlignTop);
    grid->addWidget(_text, 2, 1);

    QLabel* attachmentTitle = titleLabel(QStringLiteral("Attachment"), this);
    _attachment = new QLabel(QStringLiteral("Preparing the document…"), this);
    _attachment->setObjectName(QStringLiteral("email_attachment"));
    linkValue(attachmentTitle, _attachment);
    grid->addWidget(attachmentTitle, 3, 0);
    grid->addWidget(_attachment, 3, 1);
    grid->setColumnStretch(1, 1);

    _problem = makeErrorLabel(this, QStringLiteral("email_problem"));
    _problem->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(_problem);

    auto* buttons = new QHBoxLayout;
    _cancel = new QPushButton(QStringLiteral("Cancel"), this);
    _cancel->setObjectName(QStringLiteral("email_cancel"));
    _cancel->setProperty("role", "text");
    _send = new QPushButton(QStringLiteral("Send"), this);
    _send->setObjectName(QStringLiteral("email_send"));
    _send->setProperty("role", "raised");
    // Send stays off until prepare succeeds.
    _send->setEnabled(false);
    // Neither button becomes the default when focused, so Enter does not press either one.
    _cancel->setAutoDefault(false);
    _send->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(_cancel);
    buttons->addWidget(_send);
    layout->addLayout(buttons);

    connect(_cancel, &QPushButton::clicked, this, [this] { closeDialog(); });
    connect(_send, &QPushButton::clicked, this, [this] { send(); });
}

QCoro::Task<> EmailDocumentDialog::open(QWidget* parent, Document document, KVDonor donor, KVReceipt receipt)
{
    const auto& client = Providers::client().client();
    // Without a signed-in client that has a hash, nothing opens.
    if (!client || !client->clientIdHash)
        co_return;
    auto* body = new EmailDocumentDialog(document, *client, std::move(donor), std::move(receipt));
    // prepare is started but not awaited, so the dialog shows while the document is made; Send is
    // enabled when it finishes.
    body->prepare();
    // Chosen before the co_await: GCC 12 destroys a temporary of a conditional inside one twice.
    const QString title =
        document == Document::receipt ? QStringLiteral("E-mail receipt") : QStringLiteral("E-mail certificate");
    co_await Dialogs::content(parent, title, body);
}

void EmailDocumentDialog::showProblem(const QString& text)
{
    _problem->setText(text);
    _problem->setAccessibleName(text);
    _problem->show();
}

void EmailDocumentDialog::closeDialog()
{
    // Only a QDialog host is closed; in any other window this does nothing.
    if (auto* dialog = qobject_cast<QDialog*>(window()))
        dialog->reject();
}

QCoro::Task<> EmailDocumentDialog::prepare()
{
    QPointer<EmailDocumentDialog> self(this);
    const QString token = _client.clientIdHash.value_or(QString());
    QString failure;
    QString file;
    try {
        _settings = co_await _backend->getSendSettings(token);
        if (!self)
            co_return;
        // The document in the language of the message.
        const bool afrikaans = MailMessage::afrikaansFor(_settings, _donor.donorLanguage);
        // The certificate generator takes a list of receipts; this one holds only the dialog's
        // receipt, and it also builds the certificate's number text.
        QList<KVReceipt> one;
        one.append(_receipt);
        if (_document == Document::receipt) {
            if (afrikaans) {
                PDFDonorReceiptAfrikaans pdf;
                file = co_await pdf.generatePDF(_client, _donor, _receipt);
            } else {
                PDFDonorReceiptEnglish pdf;
                file = co_await pdf.generatePDF(_client, _donor, _receipt);
            }
        } else {
            PDFTaxCertificate pdf;
            file = co_await pdf.generatePDF(_client, _donor, one, false);
        }
        if (!self)
            co_return;
        _taxYear = PDFTaxCertificateHelper::getTaxYear(_receipt.receiptDate);
        // A receipt is named by its number, and a certificate by the receipts string built from
        // the donor number and its one receipt.
        const QString number = _document == Document::receipt
                                   ? QString::number(_receipt.receiptNumber)
                                   : PDFTaxCertificateHelper::buildReceiptsString(_donor.donorNumber, false, one);
        const MailMessage::Values values = MailMessage::donorValues(_settings, _client, _donor, _taxYear, number);
        _message = MailMessage::compose(_settings, values.donorName, _donor.donorEmailAddress.trimmed(),
                                        _donor.donorLanguage, values, file);
        _subject->setText(MailMessage::fillIn(afrikaans ? _settings.subjectAf : _settings.subjectEn, values));
        _subject->setCursorPosition(0);
        _text->setPlainText(_message.body);
        _attachment->setText(QFileInfo(file).fileName());
        _attachment->setAccessibleName(_attachment->text());
        // Set last, so any throw above leaves it false and the failure branch below runs.
        _ready = true;
    } catch (const MailError& e) {
        failure = e.message();
    } catch (const CertificateDataError& e) {
        failure = QString::fromStdString(e.what());
    } catch (const pdf::PdfError& e) {
        failure = QStringLiteral("The document could not be made: %1").arg(QString::fromStdString(e.what()));
    } catch (...) {
        failure = RequestFailure::message(std::current_exception());
    }
    if (!self)
        co_return;
    if (!_ready) {
        _attachment->setText(QStringLiteral("None"));
        _attachment->setAccessibleName(_attachment->text());
        showProblem(failure);
    }
    _send->setEnabled(_ready);
    if (_ready)
        _send->setFocus();
    Q_EMIT prepared(_ready);
}

QCoro::Task<> EmailDocumentDialog::send()
{
    // Sending before prepare succeeded does nothing.
    if (!_ready)
        co_return;
    QPointer<EmailDocumentDialog> self(this);
    // The widget two levels up shows the final message, because this one closes at the end;
    // without it the message shows here.
    QPointer<QWidget> host(parentWidget() ? parentWidget()->parentWidget() : nullptr);
    // Disabled during the send so it can't go twice; it is enabled again only after a failure.
    _send->setEnabled(false);
    _problem->hide();
    const MailSender::Outcome outcome = co_await MailSender::sendOnWorker(_settings, _message);
    if (!self)
        co_return;
    // On failure the dialog stays open with the problem shown, and Send can be pressed again.
    if (!outcome.ok()) {
        _send->setEnabled(true);
        showProblem(outcome.message);
        FloatingMessage::show(this, QStringLiteral("%1 not sent: %2").arg(documentName(_document), outcome.message));
        Q_EMIT finished(false);
        co_return;
    }
    // Sent: the service's record lets a later run know, and a sent receipt counts as issued.
    MailBackend::SentEntry entry;
    entry.donorId = _donor.donorId.value_or(0);
    entry.document = _document == Document::receipt ? QStringLiteral("receipt") : QStringLiteral("certificate");
    entry.receiptId = _receipt.receiptId;
    entry.taxYear = _taxYear;
    entry.address = _message.toAddress;
    entry.sentAt = QDateTime::currentDateTime();
    entry.reply = outcome.reply;
    entry.messageId = _message.messageId;
    QString unrecorded;
    const QString token = _client.clientIdHash.value_or(QString());
    try {
        // A failure to record the sending or mark the receipt issued does not undo the send; it
        // only adds a note to the message.
        co_await _backend->recordSent(token, entry);
        // A receipt or a certificate that went out is a document issued for the receipt.
        if (_receipt.receiptId)
            co_await _backend->markIssued(token, *_receipt.receiptId);
    } catch (...) {
        unrecorded = RequestFailure::message(std::current_exception());
    }
    if (!self)
        co_return;
    QString text = QStringLiteral("%1 sent to %2").arg(documentName(_document), _message.toAddress);
    if (!unrecorded.isEmpty())
        text += QStringLiteral(", but not recorded as sent: %1").arg(unrecorded);
    QWidget* shownOn = host ? host.data() : this;
    // A fully recorded send shows green for 5000 ms; a send that was not recorded uses the default
    // look.
    if (unrecorded.isEmpty())
        FloatingMessage::show(shownOn, text, Theme::green, 5000);
    else
        FloatingMessage::show(shownOn, text);
    Q_EMIT finished(true);
    closeDialog();
}
