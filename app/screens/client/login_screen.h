#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

class ClientProvider;
class KVTextField;
class QPushButton;
class QToolButton;

// "/LoginScreen": e-mail and password on a dark blue page. Enter in the password field signs
// in like the "Login" button; Enter in the e-mail field does not.
class LoginScreen : public QWidget {
    Q_OBJECT
public:
    explicit LoginScreen(QWidget* parent = nullptr);

    // Opens "/HomeScreen" as the only route for an enabled client, refuses a disabled one.
    QCoro::Task<> processClientLogin(bool enabled);

    bool passwordHidden() const { return _passwordHidden; }

private:
    // Validates the form and signs in; every press starts its own sign-in.
    QCoro::Task<> _login();
    void _togglePasswordVisibility();

    ClientProvider* _clientStore;
    KVTextField* _email;
    KVTextField* _password;
    QToolButton* _visibility;
    QPushButton* _loginButton;
    bool _passwordHidden = true;
};
