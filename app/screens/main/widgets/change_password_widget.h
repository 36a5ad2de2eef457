#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

class ClientProvider;
class KVTextField;
class QLabel;
class QPushButton;

// The password change form inside the drawer's "Change Password" dialog: "Current Password"
// (focused when the dialog opens), "New Password" with its minimum, "Confirm New Password",
// all masked, then "Close" and "Change Password". A completed change closes the dialog with a
// green floating message. A refusal for which the service gives its reason (a wrong current
// password) keeps the dialog and its entries and shows the reason; any other refusal closes
// it with a red message; a request that fails on the way keeps the dialog open with the red
// message.
class ChangePasswordWidget : public QWidget {
    Q_OBJECT
public:
    static const QString successText;  // "Successfully changed your password"
    static const QString failureText;  // "Failed to change your password"
    static const QString mismatchText; // under "Confirm New Password" when the two differ

    explicit ChangePasswordWidget(QWidget* parent = nullptr);

    // At the first sign-in with a temporary password: the current password is the one just
    // typed (its field hidden), there is no "Close", and neither Escape nor closing the window
    // dismisses the dialog; only a completed change does.
    void requireNewPassword(const QString& temporaryPassword);

Q_SIGNALS:
    // The service took the new password (just before the dialog closes).
    void passwordChanged();

public:
    // Validates the fields and, when valid, runs changeClientPassword.
    QCoro::Task<> submit();
    QCoro::Task<> changeClientPassword();

    KVTextField* passwordField() const { return _password; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Closes the dialog that holds the form (nothing when it stands alone).
    void closeDialog();
    void showRefusal(const QString& reason);

    ClientProvider* _clientStore;
    KVTextField* _current;
    KVTextField* _password;
    KVTextField* _confirm;
    QLabel* _refusal;
    QPushButton* _change;
    QPushButton* _close;
    bool _busy = false;
    bool _required = false;
    bool _changed = false;
};
