#pragma once

#include "mail/mail_backend.h"
#include "mail/mail_settings.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

// The body of the drawer's "Mail settings" dialog: the organisation's mail server, sender and
// message texts as the service keeps them, "Send test message" (to the sender's own address,
// with the settings as they stand in the form) and "Save". The stored password is never shown:
// its field stays empty, and saving it empty keeps it.
class MailSettingsPanel : public QWidget {
    Q_OBJECT
public:
    explicit MailSettingsPanel(QWidget* parent = nullptr);

    // Fills the form from the service.
    QCoro::Task<> load();
    QCoro::Task<> save();
    QCoro::Task<> sendTestMessage();

Q_SIGNALS:
    // load(), save() or sendTestMessage() ended (after its message was shown).
    void finished();

private:
    // The settings as the form holds them; the password as typed (empty: keep the stored one).
    MailSettings formSettings() const;
    // Checks the form's settings as the sender will; a stored password stands in for an empty field.
    bool checkForm();
    void showProblem(const QString& text);
    void setBusy(bool busy);

    MailBackend* _backend;
    bool _passwordSet = false;
    QLineEdit* _host;
    QSpinBox* _port;
    QComboBox* _security;
    QLineEdit* _user;
    QLineEdit* _password;
    QLineEdit* _fromName;
    QLineEdit* _fromAddress;
    QLineEdit* _replyTo;
    QSpinBox* _perMinute;
    QLineEdit* _subjectEn;
    QPlainTextEdit* _bodyEn;
    QLineEdit* _subjectAf;
    QPlainTextEdit* _bodyAf;
    QLabel* _problem;
    QPushButton* _close;
    QPushButton* _test;
    QPushButton* _save;
};
