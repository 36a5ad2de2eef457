/*
 * Validates three masked password fields and sends a password change through ClientProvider for
 * the held client. submit checks every field, focuses the first failing one and, through _busy,
 * drops a second run while changeClientPassword awaits. That asks for confirmation unless
 * requireNewPassword set _required, sends the request through ScreenRequest::forClient and decides
 * by the reply: success emits passwordChanged and accepts the dialog, a refusal with a reason
 * keeps it open, anything else closes it with a red message. In required mode an event filter on
 * the enclosing window swallows Close and Escape until _changed is set.
 */
#include "screens/main/widgets/change_password_widget.h"

#include "classes/providers/provider_client.h"
#include "classes/validation/kv_email_validator.h"
#include "core/nv_network.h"
#include "main_providers.h"
#include "screens/screen_request.h"
#include "theme/input_decorations.h"
#include "theme/theme.h"
#include "widgets/dialogs.h"
#include "widgets/floating_message.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

const QString ChangePasswordWidget::successText = QStringLiteral("Successfully changed your password");
const QString ChangePasswordWidget::failureText = QStringLiteral("Failed to change your password");
const QString ChangePasswordWidget::mismatchText = QStringLiteral("The two new passwords differ: type the same twice");

namespace {
// Every floating message of the form stays for five seconds.
constexpr int messageShownForMs = 5000;
}

ChangePasswordWidget::ChangePasswordWidget(QWidget* parent) : QWidget(parent), _clientStore(&Providers::client())
{
    setObjectName(QStringLiteral("change_password_widget"));
    setFixedWidth(360);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // Each field is masked, named for screen readers by its label and appended to the column, so
    // the order of the calls is the order on screen.
    const auto masked = [this, column](const char* identifier, const char* label) {
        auto* field = new KVTextField(QString::fromLatin1(identifier), QString::fromLatin1(label),
                                      FieldDecoration::secondaryTextFormFieldDecoration, this);
        field->lineEdit()->setEchoMode(QLineEdit::Password);
        field->lineEdit()->setAccessibleName(QString::fromLatin1(label));
        column->addWidget(field);
        return field;
    };
    _current = masked("current_password_text_form_field", "Current Password");
    _current->setRule(&KVRequiredFieldValidator::validate);
    _password = masked("new_password_text_form_field", "New Password");
    _password->setRule(&KVPasswordFieldValidator::validate);
    // The minimum, said before anyone runs into it.
    auto* hint = new QLabel(QStringLiteral("At least 6 characters."), this);
    hint->setObjectName(QStringLiteral("new_password_hint"));
    hint->setProperty("role", "fieldLabel");
    hint->setStyleSheet(QStringLiteral("font-size: 12px;"));
    // Placed directly under New Password.
    column->insertWidget(column->indexOf(_password) + 1, hint);
    // The spacing of the whole column drops from 16 to 12 once the hint is in.
    column->setSpacing(12);
    _password->lineEdit()->setAccessibleDescription(hint->text());
    _confirm = masked("confirm_password_text_form_field", "Confirm New Password");
    // Required first, then equality with New Password at the time of validation: "secret1" against
    // "secret2" gives mismatchText.
    _confirm->setRule([this](const QString& text) -> std::optional<QString> {
        if (auto required = KVRequiredFieldValidator::validate(text))
            return required;
        if (text != _password->text())
            return mismatchText;
        return std::nullopt;
    });
    // Editing New Password re-runs Confirm's check, so an earlier mismatch message clears once the
    // two match again without Confirm being touched.
    connect(_password->lineEdit(), &QLineEdit::textChanged, _confirm, &KVTextField::revalidate);

    _refusal = makeErrorLabel(this, QStringLiteral("change_password_refusal"));
    column->addWidget(_refusal);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    _close = new QPushButton(QStringLiteral("Close"), this);
    _close->setObjectName(QStringLiteral("change_password_close_button"));
    _close->setProperty("role", "text");
    // Neither button is auto-default, so Enter in a field reaches submit only through the
    // returnPressed connections below, not also as a click on a default button of the dialog.
    _close->setAutoDefault(false);
    buttons->addWidget(_close);
    _change = new QPushButton(QStringLiteral("Change Password"), this);
    _change->setObjectName(QStringLiteral("change_password_button"));
    _change->setProperty("role", "raised");
    _change->setAutoDefault(false);
    _change->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(_change);
    column->addLayout(buttons);

    setTabOrder(_current->lineEdit(), _password->lineEdit());
    setTabOrder(_password->lineEdit(), _confirm->lineEdit());
    setTabOrder(_confirm->lineEdit(), _close);
    setTabOrder(_close, _change);
    // Focusing the form focuses Current Password; requireNewPassword moves this to New Password.
    setFocusProxy(_current->lineEdit());

    connect(_change, &QPushButton::clicked, this, [this] { submit(); });
    for (KVTextField* field : {_current, _password, _confirm})
        connect(field->lineEdit(), &QLineEdit::returnPressed, this, [this] { submit(); });
    connect(_close, &QPushButton::clicked, this, [this] {
        if (auto* dialog = qobject_cast<QDialog*>(window()))
            dialog->reject();
    });
}

void ChangePasswordWidget::requireNewPassword(const QString& temporaryPassword)
{
    // The temporary password fills the hidden Current field, so validation and the request use it
    // unchanged.
    _required = true;
    _current->lineEdit()->setText(temporaryPassword);
    _current->hide();
    _close->hide();
    setFocusProxy(_password->lineEdit());
}

bool ChangePasswordWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Acts only while a change is required and not yet done, and only on the enclosing window that
    // showEvent hooked.
    if (_required && watched == window() && !_changed) {
        if (event->type() == QEvent::Close) {
            // Ignoring and consuming the close event keeps the window open.
            event->ignore();
            return true;
        }
        // Escape is consumed so the QDialog does not reject on it.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ChangePasswordWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // When the form is its own window there is no dialog to hold open, so no filter is installed.
    if (_required && window() != this)
        window()->installEventFilter(this);
    QPointer<QLineEdit> edit(_required ? _password->lineEdit() : _current->lineEdit());
    // Deferred to after the show; the QPointer skips it when the field is gone by then.
    QTimer::singleShot(0, this, [edit] {
        if (edit)
            edit->setFocus(Qt::OtherFocusReason);
    });
}

QCoro::Task<> ChangePasswordWidget::submit()
{
    // A second Enter or click while a change is in flight is dropped.
    if (_busy)
        co_return;
    KVTextField* firstFault = nullptr;
    // Every field is validated, not just up to the first fault, so each shows its own message; the
    // focus goes to the first faulty one in form order.
    for (KVTextField* field : {_current, _password, _confirm}) {
        if (!field->validate() && !firstFault)
            firstFault = field;
    }
    if (firstFault) {
        revealFault(firstFault, firstFault->lineEdit());
        co_return;
    }
    _busy = true;
    QPointer<ChangePasswordWidget> self(this);
    co_await changeClientPassword();
    // The form may be destroyed while the request runs, so _busy is reset only through the guard.
    if (self)
        self->_busy = false;
}

void ChangePasswordWidget::closeDialog()
{
    if (auto* dialog = qobject_cast<QDialog*>(window()))
        dialog->accept();
}

QCoro::Task<> ChangePasswordWidget::changeClientPassword()
{
    QPointer<ChangePasswordWidget> self(this);
    // At the first sign-in there is nothing to be unsure about: the change is the only way on.
    bool yes = true;
    if (!_required)
        yes = co_await Dialogs::confirm(this, QStringLiteral("Change password?"),
                                        QStringLiteral("Are you sure you want to change your password?"));
    // Also stops when the form was destroyed while the confirmation was open.
    if (!yes || !self)
        co_return;
    // The message belongs to the main window, which outlives the dialog.
    QPointer<QWidget> host(window()->parentWidget() ? window()->parentWidget()->window() : window());
    const std::optional<KVClient>& client = _clientStore->client();
    // No held client or no id: there is nothing to send, so only the red message.
    if (!client || !client->clientId) {
        FloatingMessage::show(host, failureText, Theme::red, messageShownForMs);
        co_return;
    }
    // Copied before the await so the request lambda does not reach into the form, which may be
    // gone when it runs.
    ClientProvider* store = _clientStore;
    const qint64 clientId = *client->clientId;
    const QString password = _password->text();
    const QString current = _current->text();
    // A refusal from an earlier attempt is hidden before the new one.
    _refusal->hide();
    const auto request = [store, clientId, password, current](const QString& clientIdHash) {
        return store->changePassword(clientIdHash, clientId, password, current);
    };
    // No reply or a failed request: the dialog stays open with the typed password, and the
    // message is the widget's own, on the main window.
    const ScreenReply<bool> reply =
        co_await ScreenRequest::forClient(this, request, ScreenRequest::Failure::leftToCaller);
    // screenGone means the form is gone and no message is shown; any other failure shows the red
    // message and keeps the dialog.
    if (!reply) {
        if (reply.outcome() != ScreenReply<bool>::Outcome::screenGone)
            FloatingMessage::show(host, failureText, Theme::red, messageShownForMs);
        co_return;
    }
    const bool changed = *reply;
    // In required mode a refusal always keeps the dialog, showing the service's reason or
    // failureText when it gives none.
    if (!changed && _required) {
        // The dialog cannot be left without a new password: say why and stay.
        showRefusal(RequestFailure::reason(store->lastRefusal()).value_or(failureText));
        co_return;
    }
    if (!changed) {
        // A reason the user can act on (the current password is wrong): keep what was typed.
        if (const std::optional<QString> reason = RequestFailure::reason(store->lastRefusal())) {
            showRefusal(*reason);
            co_return;
        }
    }
    // Reached on success, or on a refusal without a reason outside required mode; _changed is set
    // before closeDialog so the event filter no longer holds the window.
    _changed = changed;
    if (changed)
        Q_EMIT passwordChanged();
    closeDialog();
    FloatingMessage::show(host, changed ? successText : failureText, changed ? Theme::green : Theme::red,
                          messageShownForMs);
}

void ChangePasswordWidget::showRefusal(const QString& reason)
{
    _refusal->setText(reason);
    _refusal->show();
    // The label's accessible name follows the reason it shows.
    _refusal->setAccessibleName(reason);
    // The field to retype is selected: Current normally, New in required mode, where Current is
    // hidden.
    QLineEdit* retry = _required ? _password->lineEdit() : _current->lineEdit();
    retry->selectAll();
    retry->setFocus(Qt::OtherFocusReason);
}
