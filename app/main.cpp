#include "kv_pleo_donor.h"
#include "theme/theme.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Donor Management System"));
    Theme::apply(app);

    // The stores are created on first use, after the splash screen has loaded the settings.
    KVPLEODonor root;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        root.resize(KVPLEODonor::initialSize(screen->availableGeometry().size()));
    root.show();
    root.start();
    return QApplication::exec();
}
