#include "classes/assets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
QString& overriddenRoot()
{
    static QString root;
    return root;
}
} // namespace

QString Assets::root()
{
    if (!overriddenRoot().isEmpty()) {
        return overriddenRoot();
    }
    const QString exeDir = QFileInfo(QCoreApplication::applicationFilePath()).absolutePath();
    return QDir::cleanPath(exeDir + QStringLiteral("/../share/dms/assets"));
}

QString Assets::administratorPath(const QString& name)
{
    if (!overriddenRoot().isEmpty()) {
        return QString();
    }
    // The same rule as GNUInstallDirs: the /usr prefix keeps its settings in /etc. Relative to
    // the program, so an unpacked package reads its own etc folder, not the machine's.
    QDir prefix(QCoreApplication::applicationDirPath());
    prefix.cdUp();
    const QString etc =
        prefix.dirName() == QLatin1String("usr") ? QStringLiteral("/../etc/dms/") : QStringLiteral("/etc/dms/");
    return QDir::cleanPath(prefix.absolutePath() + etc + name);
}

QString Assets::path(const QString& relative)
{
    return root() + u'/' + relative;
}

void Assets::setRootForTests(const QString& root)
{
    overriddenRoot() = root;
}
