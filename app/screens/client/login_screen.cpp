/*
 * Builds the sign-in page and runs the sign-in. The constructor lays out a 400 px form (logo,
 * e-mail, password with a visibility button, login button) centred in a scroll area on a dark blue
 * background. The login button and Enter in the password field both start _login, which validates
 * both fields and asks the client provider to sign in through ScreenRequest::run. Accepted
 * credentials go to processClientLogin, which sends an enabled client to "/HomeScreen" and refuses
 * a disabled one; an enabled client who must change a temporary password first passes through a
 * ChangePasswordWidget dialog. _passwordHidden is the one state that the echo mode, icon and
 * tooltip all follow.
 */
#include "screens/client/login_screen.h"

#include "classes/assets.h"
#include "classes/providers/provider_client.h"
#include "classes/validation/kv_email_validator.h"
#include "core/nv_network.h"
#include "main_providers.h"
#include "navigator.h"
#include "screens/main/widgets/change_password_widget.h"
#include "screens/screen_request.h"
#include "theme/input_decorations.h"
#include "theme/theme.h"
#include "widgets/dialogs.h"
#include "widgets/title_bar.h"

#include <QLabel>
#include <QLineEdit>
#include <QPixmapCache>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

namespace {
// Keyed by the asset path, so every login screen after the first reads the image from the
// process-wide pixmap cache unless it was evicted; a file that cannot be read gives a null pixmap.
QPixmap logoPixmap()
{
    const QString path = Assets::path(QStringLiteral("images/dms_logo.png"));
    QPixmap pixmap;
    // find fills pixmap only on a hit; on a miss the file is loaded and stored under the same key.
    if (!QPixmapCache::find(path, &pixmap)) {
        pixmap = QPixmap(path);
        QPixmapCache::insert(path, pixmap);
    }
    return pixmap;
}
} // namespace

// The client provider is shared application state; the screen only points at it and does not own
// it.
LoginScreen::LoginScreen(QWidget* parent) : QWidget(parent), _clientStore(&Providers::client())
{
    setObjectName(QStringLiteral("login_screen"));
    setAttribute(Qt::WA_StyledBackground);
    // The scroll area and its inner column paint their own backgrounds, so all three object names
    // get the dark blue; white line-edit text keeps typed values readable on it.
    setStyleSheet(QStringLiteral("#login_screen, #login_scroll, #login_column { background: %1; }"
                                 "QLineEdit { color: white; }")
                      .arg(Theme::darkBlue.name()));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("login_scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // A resizable widget lets the column fill the viewport height, so the stretches above and
    // below the form centre it vertically; a window shorter than the form scrolls instead.
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);

    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("login_column"));
    auto* centre = new QVBoxLayout(column);
    centre->addStretch(1);
    auto* form = new QWidget(column);
    form->setFixedWidth(400);
    auto* fields = new QVBoxLayout(form);
    fields->setSpacing(16);

    auto* logo = new QLabel(form);
    logo->setObjectName(QStringLiteral("login_logo"));
    logo->setAccessibleName(QStringLiteral("Donor Management System"));
    const QPixmap pixmap = logoPixmap();
    // A null pixmap is not scaled; the label then shows no image but still takes its place in the
    // column.
    if (!pixmap.isNull())
        logo->setPixmap(pixmap.scaledToWidth(300, Qt::SmoothTransformation));
    logo->setAlignment(Qt::AlignCenter);
    fields->addWidget(logo);
    fields->addSpacing(16);

    _email = new KVTextField(QStringLiteral("email_address_text_form_field"), QStringLiteral("Email Address"),
                             FieldDecoration::primaryTextFormFieldDecoration, form);
    _email->setRule(&KVEmailFieldValidator::validate);
    fields->addWidget(_email);

    _password = new KVTextField(QStringLiteral("password_text_form_field"), QStringLiteral("Password"),
                                FieldDecoration::primaryTextFormFieldDecoration, form);
    _password->setRule(&KVPasswordFieldValidator::validate);
    _password->lineEdit()->setEchoMode(QLineEdit::Password);
    _visibility = new QToolButton;
    _visibility->setObjectName(QStringLiteral("password_visibility_icon_button"));
    _visibility->setAutoRaise(true);
    _visibility->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    _visibility->setFocusPolicy(Qt::TabFocus);
    _visibility->setCursor(Qt::PointingHandCursor);
    _visibility->setIconSize(QSize(22, 22));
    _password->setSuffixWidget(_visibility);
    fields->addWidget(_password);

    _loginButton = new QPushButton(QStringLiteral("Login"), form);
    _loginButton->setObjectName(QStringLiteral("login_elevated_button"));
    _loginButton->setProperty("role", "raised");
    _loginButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; }").arg(Theme::green.name()));
    _loginButton->setCursor(Qt::PointingHandCursor);
    fields->addSpacing(8);
    fields->addWidget(_loginButton);

    centre->addWidget(form, 0, Qt::AlignHCenter);
    centre->addStretch(1);
    scroll->setWidget(column);

    // _passwordHidden starts true, so this call shows the password and the next hides it again,
    // leaving the echo mode, icon and tooltip all set by the one toggle method.
    _togglePasswordVisibility();
    _togglePasswordVisibility(); // back to hidden, with the icon drawn

    // Tab runs e-mail, password, eye button, login button; the eye button takes focus only by Tab
    // because of its focus policy.
    setTabOrder(_email->lineEdit(), _password->lineEdit());
    setTabOrder(_password->lineEdit(), _visibility);
    setTabOrder(_visibility, _loginButton);
    // Focusing the screen puts the caret in the e-mail field.
    setFocusProxy(_email->lineEdit());

    connect(_visibility, &QToolButton::clicked, this, &LoginScreen::_togglePasswordVisibility);
    // The returned task is dropped: each click starts its own coroutine, which runs until its
    // first suspension and then continues independently.
    connect(_loginButton, &QPushButton::clicked, this, [this] { _login(); });
    connect(_password->lineEdit(), &QLineEdit::returnPressed, this, [this] { _login(); });
}

// Flips the state first and derives everything from it: hidden gives Password echo, a white
// crossed eye and "Show password"; shown gives Normal echo, a green open eye and "Hide password".
void LoginScreen::_togglePasswordVisibility()
{
    _passwordHidden = !_passwordHidden;
    _password->lineEdit()->setEchoMode(_passwordHidden ? QLineEdit::Password : QLineEdit::Normal);
    _visibility->setIcon(_passwordHidden ? KVIcons::icon(KVIcons::Kind::eyeCrossed, Qt::white)
                                         : KVIcons::icon(KVIcons::Kind::eyeOpen, Theme::green));
    _visibility->setToolTip(_passwordHidden ? tr("Show password") : tr("Hide password"));
}

QCoro::Task<> LoginScreen::_login()
{
    // Both fields show their messages, so validate both before deciding.
    const bool emailValid = _email->validate();
    const bool passwordValid = _password->validate();
    if (!emailValid || !passwordValid)
        co_return;

    // The provider pointer is copied into a local so the request lambda captures it by value.
    ClientProvider* store = _clientStore;
    // The field texts are read when ScreenRequest::run calls the lambda, not when it is built.
    const auto request = [this, store] { return store->login(_email->text(), _password->text()); };
    const ScreenReply<bool> signedIn = co_await ScreenRequest::run(this, request);
    // An empty reply ends the attempt with no alert of its own; a reply holding false means the
    // credentials were refused and reaches the alert at the end.
    if (!signedIn)
        co_return;
    if (*signedIn) {
        // False when the provider holds no client or the client is disabled; a disabled client
        // therefore never sees the change-password dialog and is refused in processClientLogin.
        const bool enabled = store->client().has_value() && store->client()->enabled;
        if (enabled && store->client()->mustChangePassword) {
            // A temporary password opens nothing until its owner has chosen their own.
            QPointer<LoginScreen> self(this);
            auto* form = new ChangePasswordWidget;
            // The password just used to sign in is handed over as the current one.
            form->requireNewPassword(self->_password->text());
            // Shared so the flag set by the connection outlives the form; the coroutine reads it
            // after the dialog has closed.
            auto changed = std::make_shared<bool>(false);
            connect(form, &ChangePasswordWidget::passwordChanged, form, [changed] { *changed = true; });
            co_await Dialogs::content(self, QStringLiteral("Change Password"), form);
            // Closing the dialog without a password change, or losing the screen, ends the sign-in
            // with no navigation.
            if (!self || !*changed)
                co_return;
        }
        // Reached for every accepted sign-in: enabled clients with nothing to change, enabled
        // clients after the change, and disabled clients.
        co_await processClientLogin(enabled);
        co_return;
    }
    co_await Dialogs::alert(this, QString::fromLatin1("Error"),
                            QString::fromLatin1("Invalid login credentials entered. Please try again."));
}

QCoro::Task<> LoginScreen::processClientLogin(bool enabled)
{
    QPointer<LoginScreen> self(this);
    // replaceAll leaves "/HomeScreen" as the only route, so going back cannot return to this
    // screen; with no navigator found nothing happens.
    if (enabled) {
        if (Navigator* navigator = Navigator::of(this))
            navigator->replaceAll(QString::fromLatin1("/HomeScreen"));
        co_return;
    }
    co_await Dialogs::alert(self, QString::fromLatin1("Error"),
                            QString::fromLatin1("You are not permitted to log in, please contact Korvane."));
}
