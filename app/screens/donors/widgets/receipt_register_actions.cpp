/*
 * Offers the two changes allowed to an issued receipt: cancelling it, and cancelling it to replace
 * it with a new one. Both start with `askReason`, a modal dialog that will not accept an empty
 * reason, then call `send`, which asks the receipt store to cancel and reports any refusal itself.
 * Only a successful cancel leads to `changed`; `replace` then opens the receipt form and waits for
 * it to close first. `finished` is emitted at the end of every path on which the object still
 * exists.
 */
#include "screens/donors/widgets/receipt_register_actions.h"

#include "classes/providers/provider_client.h"
#include "classes/providers/provider_receipt.h"
#include "core/nv_network.h"
#include "main_providers.h"
#include "navigator.h"
#include "widgets/dialogs.h"
#include "widgets/floating_message.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

ReceiptRegisterActions::ReceiptRegisterActions(QWidget* host)
    : QObject(host), _host(host), _clientStore(&Providers::client()), _receiptStore(&Providers::receipt())
{
}

QCoro::Task<std::optional<QString>> ReceiptRegisterActions::askReason(QString title, QString confirmText,
                                                                      KVReceipt receipt)
{
    // Shared with the confirm lambda, because the dialog's widgets and their connections may
    // outlive this frame's locals. It stays empty unless a valid reason was confirmed.
    auto answer = std::make_shared<std::optional<QString>>();
    // Has no parent here; `Dialogs::content` takes it into the dialog it shows.
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    auto* text =
        new QLabel(QStringLiteral("Receipt %1 stays in the register, struck through, with the reason you give. "
                                  "Its number is not used again.")
                       .arg(receipt.receiptNumber),
                   body);
    text->setWordWrap(true);
    auto* label = new QLabel(QStringLiteral("Reason"), body);
    auto* field = new QLineEdit(body);
    field->setObjectName(QStringLiteral("cancel_reason_field"));
    field->setAccessibleName(QStringLiteral("Reason"));
    label->setBuddy(field);
    auto* fault = new QLabel(body);
    fault->setObjectName(QStringLiteral("cancel_reason_error"));
    fault->setStyleSheet(QStringLiteral("color: #b00020;"));
    fault->hide();
    auto* buttons = new QHBoxLayout;
    auto* keep = new QPushButton(QStringLiteral("Keep receipt"), body);
    keep->setObjectName(QStringLiteral("cancel_reason_keep"));
    auto* confirm = new QPushButton(confirmText, body);
    confirm->setObjectName(QStringLiteral("cancel_reason_confirm"));
    buttons->addStretch(1);
    buttons->addWidget(keep);
    buttons->addWidget(confirm);
    column->addWidget(text);
    column->addWidget(label);
    column->addWidget(field);
    column->addWidget(fault);
    column->addLayout(buttons);
    // Bound to both the button and Enter in the field, so both paths apply the same empty-reason
    // check. A reason of only spaces counts as empty, because the text is trimmed first.
    const auto tryConfirm = [body, field, fault, answer] {
        const QString reason = field->text().trimmed();
        if (reason.isEmpty()) {
            // Nothing is lost: the dialog stays, and says what is missing.
            fault->setText(QStringLiteral("Enter the reason for cancelling the receipt."));
            fault->show();
            // The accessible name follows the message, so screen readers announce what is missing.
            fault->setAccessibleName(fault->text());
            field->setFocus();
            return;
        }
        *answer = reason;
        // The dialog is closed only when the body sits in a QDialog; otherwise the click does
        // nothing further.
        if (auto* dialog = qobject_cast<QDialog*>(body->window()))
            dialog->accept();
    };
    // `body` as the context object ends these connections when the dialog's content is destroyed.
    QObject::connect(confirm, &QPushButton::clicked, body, tryConfirm);
    QObject::connect(field, &QLineEdit::returnPressed, body, tryConfirm);
    QObject::connect(keep, &QPushButton::clicked, body, [body] {
        if (auto* dialog = qobject_cast<QDialog*>(body->window()))
            dialog->reject();
    });
    field->setFocus();
    // Returns after the dialog closes by any route. Closing it other than by confirm leaves
    // `answer` empty, which callers treat as "keep".
    co_await Dialogs::content(_host, title, body);
    co_return *answer;
}

// Returns true only when the store confirms the cancel and this object still exists. Every failure
// is reported to the user here, so callers only decide what follows.
QCoro::Task<bool> ReceiptRegisterActions::send(qint64 receiptId, QString reason)
{
    const auto& client = _clientStore->client();
    if (!client || !client->clientIdHash)
        co_return false;
    QPointer<ReceiptRegisterActions> self(this);
    bool cancelled = false;
    QString refusal;
    try {
        // A receipt without an id reaches this call as 0 (see `cancel` and `replace`).
        cancelled = co_await _receiptStore->cancelReceipt(*client->clientIdHash, receiptId, reason);
    } catch (const NVNetworkException& e) {
        // The service says why it refused (already cancelled); other failures get the usual text.
        refusal = e.statusCode() == 409 ? e.body().trimmed() : RequestFailure::message(std::current_exception());
    } catch (...) {
        refusal = RequestFailure::message(std::current_exception());
    }
    if (!self)
        co_return false;
    // A refusal gets a passing message; a plain false answer with no exception gets a modal alert
    // instead.
    if (!refusal.isEmpty()) {
        FloatingMessage::show(_host, refusal);
    } else if (!cancelled) {
        co_await Dialogs::alert(_host, QStringLiteral("Error"),
                                QStringLiteral("The receipt could not be cancelled. Please try again."));
    }
    co_return cancelled&& self;
}

QCoro::Task<> ReceiptRegisterActions::cancel(KVReceipt receipt)
{
    QPointer<ReceiptRegisterActions> self(this);
    const auto reason = co_await askReason(QStringLiteral("Cancel receipt %1").arg(receipt.receiptNumber),
                                           QStringLiteral("Cancel receipt"), receipt);
    if (!self)
        co_return;
    // `send` runs only when a reason was given. Short-circuiting keeps a dismissed dialog from
    // sending anything.
    if (reason && co_await send(receipt.receiptId.value_or(0), *reason) && self)
        Q_EMIT changed();
    if (self)
        Q_EMIT finished();
}

QCoro::Task<> ReceiptRegisterActions::replace(KVDonor donor, KVReceipt receipt)
{
    QPointer<ReceiptRegisterActions> self(this);
    const auto reason = co_await askReason(QStringLiteral("Replace receipt %1").arg(receipt.receiptNumber),
                                           QStringLiteral("Cancel and replace"), receipt);
    if (!self)
        co_return;
    // The new receipt's form opens only after the old one is confirmed cancelled; a failed cancel
    // leaves the receipt as it was.
    if (reason && co_await send(receipt.receiptId.value_or(0), *reason) && self) {
        // The rows are reloaded once the form is closed: a reload now would empty the list the
        // form suggests its new number from.
        if (Navigator* navigator = Navigator::of(_host)) {
            // `replaces` passes the cancelled receipt to the form, alongside the donor.
            const QVariantMap arguments{{QStringLiteral("donor"), QVariant::fromValue(donor)},
                                        {QStringLiteral("replaces"), QVariant::fromValue(receipt)}};
            co_await navigator->push(QStringLiteral("/ReceiptEditScreen"), arguments);
        }
        if (self)
            Q_EMIT changed();
    }
    if (self)
        Q_EMIT finished();
}
