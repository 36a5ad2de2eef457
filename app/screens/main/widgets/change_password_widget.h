#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

class ClientProvider;
class KVTextField;
class QPushButton;

// The password change form inside the drawer's "Change Password" dialog: "New Password"
// (masked, focused when the dialog opens), "Change Password" and "Close". A completed change
// closes the dialog with a green floating message, a refusal with a red one; a request that
// fails on the way keeps the dialog open with the red message.
class ChangePasswordWidget : public QWidget {
    Q_OBJECT
public:
    static const QString successText; // "Successfully changed your password"
    static const QString failureText; // "Failed to change your password"

    explicit ChangePasswordWidget(QWidget* parent = nullptr);

    // Validates the field and, when valid, runs changeClientPassword.
    QCoro::Task<> submit();
    QCoro::Task<> changeClientPassword();

    KVTextField* passwordField() const { return _password; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Closes the dialog that holds the form (nothing when it stands alone).
    void closeDialog();

    ClientProvider* _clientStore;
    KVTextField* _password;
    QPushButton* _change;
    QPushButton* _close;
    bool _busy = false;
};
