/*
 * Shows the startup page and moves the app on once the deployment settings are in. The constructor
 * builds the spinner and the version line, puts the sign-in logo into the pixmap cache, and
 * schedules initialize for after the first show. initialize awaits ConstantsNetwork::loadEnvVars,
 * rewrites the version line from the loaded settings and replaces the route with "/LoginScreen". A
 * failed load is logged and ends the coroutine, so the page keeps spinning.
 */
#include "screens/main/splash_screen.h"

#include "classes/assets.h"
#include "constants_network.h"
#include "core/log_categories.h"
#include "navigator.h"
#include "theme/theme.h"
#include "widgets/circular_progress.h"
#include "widgets/first_show.h"

#include <QLabel>
#include <QPixmapCache>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Before the settings are loaded envVars is empty and the line reads "App Version: " with nothing
// after it; initialize calls this again once they are in.
QString versionLine()
{
    const auto& envVars = ConstantsNetwork::instance().envVars;
    return QStringLiteral("App Version: ") + (envVars ? envVars->version : QString());
}
} // namespace

SplashScreen::SplashScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("splash_screen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#splash_screen { background: %1; }").arg(Theme::darkBlue.name()));
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    column->addWidget(new CircularProgress(Theme::green, this), 0, Qt::AlignCenter);
    column->addStretch(1);
    _version = new QLabel(versionLine(), this);
    _version->setObjectName(QStringLiteral("splash_version_text"));
    _version->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::grey.name()));
    column->addWidget(_version, 0, Qt::AlignHCenter | Qt::AlignBottom);

    // Warm the image cache so the sign-in screen shows the logo without delay.
    const QString logo = Assets::path(QStringLiteral("images/dms_logo.png"));
    QPixmap cached;
    // find fills the pixmap only on a hit; on a miss the file is decoded once and stored with its
    // path as key, so a later splash does not decode it again.
    if (!QPixmapCache::find(logo, &cached))
        QPixmapCache::insert(logo, QPixmap(logo));

    // After the first frame: the settings load must not delay the splash itself.
    afterFirstShow(this, [this] { initialize(); });
}

QCoro::Task<> SplashScreen::initialize()
{
    // The guard notices the splash being destroyed during the await, after which the raw this
    // would dangle.
    QPointer<SplashScreen> self(this);
    try {
        co_await ConstantsNetwork::instance().loadEnvVars();
    } catch (const std::exception& e) {
        // Without settings nothing can work; the splash stays with its spinner.
        qCCritical(lcUi).noquote() << "the settings could not be loaded:" << e.what();
        co_return;
    } catch (...) {
        qCCritical(lcUi) << "the settings could not be loaded";
        co_return;
    }
    // A splash deleted or hidden while the load ran does not navigate, so it cannot replace a
    // route shown in the meantime.
    if (!self || !self->isVisible())
        co_return;
    self->_version->setText(versionLine());
    // With no navigator above it the splash stays where it is.
    if (Navigator* navigator = Navigator::of(self))
        navigator->pushReplacement(QString::fromLatin1("/LoginScreen"));
}
