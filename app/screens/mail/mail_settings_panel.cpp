/*
 * Builds the mail settings form and moves its contents to and from the service through
 * MailBackend, using the current client's id hash as the token for every request. load() fills the
 * widgets from the stored settings, save() checks the form and sends it, and sendTestMessage()
 * sends one message with the form's settings through MailSender on a worker. All three coroutines
 * follow one pattern: disable Test and Save, await, return quietly if the panel was destroyed
 * meanwhile, re-enable, then show either the problem label or a floating message and emit
 * finished(). _passwordSet records whether the service holds a password, because the field itself
 * is emptied after every load and save.
 */
#include "screens/mail/mail_settings_panel.h"

#include "classes/providers/provider_client.h"
#include "core/nv_network.h"
#include "mail/mail_error.h"
#include "mail/mail_message.h"
#include "mail/mail_sender.h"
#include "main_providers.h"
#include "theme/input_decorations.h"
#include "theme/theme.h"
#include "widgets/floating_message.h"

#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Ties the label to its field: the buddy link lets a mnemonic in the text move focus to the field,
// and the field takes the same text as its accessible name.
QLabel* fieldLabel(const QString& text, QWidget* buddy, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    buddy->setAccessibleName(text);
    return label;
}

// The current client's id hash, or nullopt when no client is loaded or it has no hash; load(),
// save() and sendTestMessage() then return early and make no request.
std::optional<QString> currentToken()
{
    const auto& client = Providers::client().client();
    if (!client || !client->clientIdHash)
        return std::nullopt;
    return *client->clientIdHash;
}

} // namespace

MailSettingsPanel::MailSettingsPanel(QWidget* parent) : QWidget(parent), _backend(new MailBackend(this))
{
    setObjectName(QStringLiteral("mail_settings_panel"));
    setMinimumWidth(560);
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    layout->addLayout(grid);
    int row = 0;
    // Adds one labelled row: the label goes in column 0, top-aligned so it lines up with the first
    // line of the taller text boxes, and the field goes in column 1; row then advances for the
    // next call.
    const auto add = [&](QWidget* field, const char* identifier, const QString& label) {
        field->setObjectName(QString::fromLatin1(identifier));
        grid->addWidget(fieldLabel(label, field, this), row, 0, Qt::AlignTop);
        grid->addWidget(field, row, 1);
        ++row;
    };
    const auto line = [this] { return new QLineEdit(this); };
    // Tab moves focus on instead of inserting a tab character, and the fixed height keeps the two
    // body boxes from stretching the form.
    const auto text = [this] {
        auto* edit = new QPlainTextEdit(this);
        edit->setTabChangesFocus(true);
        edit->setFixedHeight(90);
        return edit;
    };

    add(_host = line(), "mail_host", QStringLiteral("Mail server"));
    _port = new QSpinBox(this);
    _port->setRange(1, 65535);
    _port->setValue(587);
    add(_port, "mail_port", QStringLiteral("Port"));
    _security = new QComboBox(this);
    // Each item carries its Security value as data, so formSettings() and load() convert through
    // that data and do not depend on the item order.
    _security->addItem(QStringLiteral("STARTTLS"), int(MailSettings::Security::starttls));
    _security->addItem(QStringLiteral("TLS"), int(MailSettings::Security::tls));
    _security->addItem(QStringLiteral("None (a mail server on this computer only)"), int(MailSettings::Security::none));
    add(_security, "mail_security", QStringLiteral("Security"));
    add(_user = line(), "mail_user", QStringLiteral("User"));
    add(_password = line(), "mail_password", QStringLiteral("Password"));
    _password->setEchoMode(QLineEdit::Password);
    add(_fromName = line(), "mail_from_name", QStringLiteral("Sender name"));
    add(_fromAddress = line(), "mail_from_address", QStringLiteral("Sender address"));
    add(_replyTo = line(), "mail_reply_to", QStringLiteral("Reply-to"));
    _perMinute = new QSpinBox(this);
    // The minimum 0 is displayed with the special text, so a rate of 0 means messages go out
    // without pausing.
    _perMinute->setRange(0, 6000);
    _perMinute->setSpecialValueText(QStringLiteral("No pause"));
    add(_perMinute, "mail_per_minute", QStringLiteral("Messages per minute"));
    add(_subjectEn = line(), "mail_subject_en", QStringLiteral("Subject (English)"));
    add(_bodyEn = text(), "mail_body_en", QStringLiteral("Text (English)"));
    add(_subjectAf = line(), "mail_subject_af", QStringLiteral("Subject (Afrikaans)"));
    add(_bodyAf = text(), "mail_body_af", QStringLiteral("Text (Afrikaans)"));
    auto* placeholders = new QLabel(
        QStringLiteral("The texts may use {donorName}, {organisation}, {taxYear} and {receiptNumber}."), this);
    placeholders->setObjectName(QStringLiteral("mail_placeholders_hint"));
    placeholders->setWordWrap(true);
    grid->addWidget(placeholders, row++, 1);
    grid->setColumnStretch(1, 1);

    _problem = makeErrorLabel(this, QStringLiteral("mail_settings_problem"));
    _problem->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(_problem);

    auto* buttons = new QHBoxLayout;
    _close = new QPushButton(QStringLiteral("Close"), this);
    _close->setObjectName(QStringLiteral("mail_settings_close"));
    _close->setProperty("role", "text");
    _test = new QPushButton(QStringLiteral("Send test message"), this);
    _test->setObjectName(QStringLiteral("mail_send_test"));
    _save = new QPushButton(QStringLiteral("Save"), this);
    _save->setObjectName(QStringLiteral("mail_settings_save"));
    _save->setProperty("role", "raised");
    // Without this, pressing Enter in a line edit inside a QDialog could press one of these
    // buttons as the auto-default.
    for (QPushButton* b : {_close, _test, _save})
        b->setAutoDefault(false);
    buttons->addWidget(_close);
    buttons->addStretch(1);
    buttons->addWidget(_test);
    buttons->addWidget(_save);
    layout->addLayout(buttons);

    // Only a QDialog window is rejected; if the panel sits in any other window, Close does
    // nothing.
    connect(_close, &QPushButton::clicked, this, [this] {
        if (auto* dialog = qobject_cast<QDialog*>(window()))
            dialog->reject();
    });
    connect(_test, &QPushButton::clicked, this, [this] { sendTestMessage(); });
    connect(_save, &QPushButton::clicked, this, [this] { save(); });
}

MailSettings MailSettingsPanel::formSettings() const
{
    MailSettings s;
    s.host = _host->text().trimmed();
    s.port = _port->value();
    s.security = MailSettings::Security(_security->currentData().toInt());
    s.user = _user->text().trimmed();
    s.password = _password->text();
    s.fromName = _fromName->text().trimmed();
    s.fromAddress = _fromAddress->text().trimmed();
    s.replyTo = _replyTo->text().trimmed();
    s.perMinute = _perMinute->value();
    s.subjectEn = _subjectEn->text();
    s.bodyEn = _bodyEn->toPlainText();
    s.subjectAf = _subjectAf->text();
    s.bodyAf = _bodyAf->toPlainText();
    return s;
}

bool MailSettingsPanel::checkForm()
{
    MailSettings s = formSettings();
    // Only this local copy changes before check(); save() and sendTestMessage() call
    // formSettings() again, so what they send keeps the field as typed.
    if (s.password.isEmpty() && _passwordSet && !s.user.isEmpty())
        s.password = QStringLiteral("stored");
    try {
        s.check();
    } catch (const MailError& e) {
        showProblem(e.message());
        return false;
    }
    _problem->hide();
    return true;
}

void MailSettingsPanel::showProblem(const QString& text)
{
    _problem->setText(text);
    _problem->setAccessibleName(text);
    _problem->show();
}

void MailSettingsPanel::setBusy(bool busy)
{
    // Close stays enabled during a request so the dialog can still be dismissed; each coroutine
    // checks its QPointer before touching the widgets again.
    _test->setEnabled(!busy);
    _save->setEnabled(!busy);
}

QCoro::Task<> MailSettingsPanel::load()
{
    // Tracks the panel across the await, because the dialog may be closed and the panel deleted
    // before the service answers.
    QPointer<MailSettingsPanel> self(this);
    const auto token = currentToken();
    if (!token)
        co_return;
    setBusy(true);
    MailBackend::Stored stored;
    QString failure;
    try {
        stored = co_await _backend->getSettings(*token);
    } catch (...) {
        failure = RequestFailure::message(std::current_exception());
    }
    if (!self)
        co_return;
    setBusy(false);
    if (!failure.isEmpty()) {
        showProblem(failure);
        Q_EMIT finished();
        co_return;
    }
    const MailSettings& s = stored.settings;
    _passwordSet = stored.passwordSet;
    _host->setText(s.host);
    _port->setValue(s.port);
    // findData returns -1 for a value that matches no item; clamping that to 0 selects the first
    // item, STARTTLS.
    _security->setCurrentIndex(std::max(0, _security->findData(int(s.security))));
    _user->setText(s.user);
    // The password is never put back into the field; only the placeholder tells the user whether
    // one is stored.
    _password->clear();
    _password->setPlaceholderText(_passwordSet ? QStringLiteral("Stored: leave empty to keep it") : QString());
    _fromName->setText(s.fromName);
    _fromAddress->setText(s.fromAddress);
    _replyTo->setText(s.replyTo);
    _perMinute->setValue(s.perMinute);
    _subjectEn->setText(s.subjectEn);
    _bodyEn->setPlainText(s.bodyEn);
    _subjectAf->setText(s.subjectAf);
    _bodyAf->setPlainText(s.bodyAf);
    Q_EMIT finished();
}

QCoro::Task<> MailSettingsPanel::save()
{
    QPointer<MailSettingsPanel> self(this);
    const auto token = currentToken();
    if (!token || !checkForm()) {
        Q_EMIT finished();
        co_return;
    }
    setBusy(true);
    QString failure;
    try {
        co_await _backend->updateSettings(*token, formSettings());
    } catch (...) {
        failure = RequestFailure::message(std::current_exception());
    }
    if (!self)
        co_return;
    setBusy(false);
    if (!failure.isEmpty()) {
        // The form keeps what was typed, so nothing is lost.
        showProblem(failure);
        Q_EMIT finished();
        co_return;
    }
    // If the field was non-empty, the service now holds that password; if it was empty, the old
    // one was kept, so the flag stays as it was.
    _passwordSet = _passwordSet || !_password->text().isEmpty();
    _password->clear();
    _password->setPlaceholderText(_passwordSet ? QStringLiteral("Stored: leave empty to keep it") : QString());
    FloatingMessage::show(this, QStringLiteral("Mail settings saved"), Theme::green, 4000);
    Q_EMIT finished();
}

QCoro::Task<> MailSettingsPanel::sendTestMessage()
{
    QPointer<MailSettingsPanel> self(this);
    const auto token = currentToken();
    if (!token || !checkForm()) {
        Q_EMIT finished();
        co_return;
    }
    setBusy(true);
    MailSettings settings = formSettings();
    QString failure;
    MailSender::Outcome outcome;
    try {
        // This is the same condition checkForm() uses: the field is empty, a user is set and a
        // password is stored, so the real password is fetched for this send.
        if (settings.password.isEmpty() && _passwordSet && !settings.user.isEmpty()) {
            // The stored password, read for this one message and kept nowhere else.
            settings.password = (co_await _backend->getSendSettings(*token)).password;
        }
        // Set here because formSettings() never fills caFile.
        settings.caFile = MailBackend::caFile();
        // The panel may have been deleted during the getSendSettings await; in that case nothing
        // is sent.
        if (self) {
            outcome = co_await MailSender::sendOnWorker(settings, MailMessage::testMessage(settings));
            // A failed delivery comes back as an outcome instead of an exception; its message
            // takes the same failure path as a MailError or a failed request.
            if (!outcome.ok())
                failure = outcome.message;
        }
    } catch (const MailError& e) {
        failure = e.message();
    } catch (...) {
        failure = RequestFailure::message(std::current_exception());
    }
    if (!self)
        co_return;
    setBusy(false);
    // On success, any problem text from an earlier attempt is hidden. On failure, the reason stays
    // in the selectable label, and the floating message only reports that the send failed.
    if (failure.isEmpty()) {
        _problem->hide();
        FloatingMessage::show(this, QStringLiteral("Test message sent to %1").arg(settings.fromAddress), Theme::green,
                              5000);
    } else {
        showProblem(QStringLiteral("The test message was not sent: %1").arg(failure));
        FloatingMessage::show(this, QStringLiteral("The test message was not sent"));
    }
    Q_EMIT finished();
}
