#include "classes/assets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
QString& overriddenRoot() {
    static QString root;
    return root;
}
} // namespace

QString Assets::root() {
    if (!overriddenRoot().isEmpty()) {
        return overriddenRoot();
    }
    const QString exeDir = QFileInfo(QCoreApplication::applicationFilePath()).absolutePath();
    return QDir::cleanPath(exeDir + QStringLiteral("/../share/dms/assets"));
}

QString Assets::path(const QString& relative) {
    return root() + u'/' + relative;
}

void Assets::setRootForTests(const QString& root) {
    overriddenRoot() = root;
}
