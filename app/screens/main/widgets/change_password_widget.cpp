#include "screens/main/widgets/change_password_widget.h"

#include "classes/providers/provider_client.h"
#include "classes/validation/kv_email_validator.h"
#include "main_providers.h"
#include "theme/input_decorations.h"
#include "theme/theme.h"
#include "widgets/dialogs.h"
#include "widgets/floating_message.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

const QString ChangePasswordWidget::successText = QStringLiteral("Successfully changed your password");
const QString ChangePasswordWidget::failureText = QStringLiteral("Failed to change your password");

namespace {
constexpr int messageShownForMs = 5000;
}

ChangePasswordWidget::ChangePasswordWidget(QWidget* parent) : QWidget(parent), _clientStore(&Providers::client())
{
    setObjectName(QStringLiteral("change_password_widget"));
    setFixedWidth(360);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    _password = new KVTextField(QStringLiteral("new_password_text_form_field"), QStringLiteral("New Password"),
                                FieldDecoration::secondaryTextFormFieldDecoration, this);
    _password->lineEdit()->setEchoMode(QLineEdit::Password);
    _password->setRule(&KVPasswordFieldValidator::validate);
    column->addWidget(_password);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    _close = new QPushButton(QStringLiteral("Close"), this);
    _close->setObjectName(QStringLiteral("change_password_close_button"));
    _close->setProperty("role", "text");
    _close->setAutoDefault(false);
    buttons->addWidget(_close);
    _change = new QPushButton(QStringLiteral("Change Password"), this);
    _change->setObjectName(QStringLiteral("change_password_button"));
    _change->setProperty("role", "raised");
    _change->setAutoDefault(false);
    _change->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(_change);
    column->addLayout(buttons);

    setTabOrder(_password->lineEdit(), _close);
    setTabOrder(_close, _change);
    setFocusProxy(_password->lineEdit());

    connect(_change, &QPushButton::clicked, this, [this] { submit(); });
    connect(_password->lineEdit(), &QLineEdit::returnPressed, this, [this] { submit(); });
    connect(_close, &QPushButton::clicked, this, [this] {
        if (auto* dialog = qobject_cast<QDialog*>(window()))
            dialog->reject();
    });
}

void ChangePasswordWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    QPointer<QLineEdit> edit(_password->lineEdit());
    QTimer::singleShot(0, this, [edit] {
        if (edit)
            edit->setFocus(Qt::OtherFocusReason);
    });
}

QCoro::Task<> ChangePasswordWidget::submit()
{
    if (_busy || !_password->validate())
        co_return;
    _busy = true;
    QPointer<ChangePasswordWidget> self(this);
    co_await changeClientPassword();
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
    const bool yes = co_await Dialogs::confirm(this, QStringLiteral("Change password?"),
                                               QStringLiteral("Are you sure you want to change your password?"));
    if (!yes || !self)
        co_return;
    // The message belongs to the main window, which outlives the dialog.
    QPointer<QWidget> host(window()->parentWidget() ? window()->parentWidget()->window() : window());
    const std::optional<KVClient>& client = _clientStore->client();
    if (!client || !client->clientIdHash || !client->clientId) {
        FloatingMessage::show(host, failureText, Theme::red, messageShownForMs);
        co_return;
    }
    bool changed = false;
    try {
        changed = co_await _clientStore->changePassword(*client->clientIdHash, *client->clientId, _password->text());
    } catch (...) {
        // No reply or a failed request: the dialog stays open with the typed password.
        if (self)
            FloatingMessage::show(host, failureText, Theme::red, messageShownForMs);
        co_return;
    }
    if (self)
        self->closeDialog();
    FloatingMessage::show(host, changed ? successText : failureText, changed ? Theme::green : Theme::red,
                          messageShownForMs);
}
