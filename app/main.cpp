#include "core/local_time_zone.h"
#include "core/log_categories.h"
#include "core/log_file.h"
#include "kv_pleo_donor.h"
#include "theme/theme.h"

#include <QApplication>
#include <QScreen>
#include <QSysInfo>

int main(int argc, char** argv)
{
    LocalTimeZone::readOnce();
    // Before anything else, so that even the toolkit's start-up messages reach the log.
    LogFile::install();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Donor Management System"));
    Theme::apply(app);
    qCInfo(lcUi).noquote() << "started; Qt" << qVersion() << "on" << QSysInfo::prettyProductName();

    // The stores are created on first use, after the splash screen has loaded the settings.
    KVPLEODonor root;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        root.resize(KVPLEODonor::initialSize(screen->availableGeometry().size()));
    root.show();
    root.start();
    return QApplication::exec();
}
