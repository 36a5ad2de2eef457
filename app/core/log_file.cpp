/*
 * Routes every Qt message to stderr and to a rotating file, through one shared State guarded by a
 * mutex. install points the file at path() and installs the handler once. The handler writes,
 * flushes and rotates under the lock, and uninstall restores the earlier handler and closes the
 * file. lastLines reads the current file back.
 */
#include "core/log_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QtGlobal>
#include <cstdio>

namespace {

// The mutex guards file and rotateAt; previous and installed are touched only by install and
// uninstall.
struct State {
    QMutex mutex;
    QFile file;
    qint64 rotateAt = LogFile::defaultRotateAt;
    QtMessageHandler previous = nullptr;
    bool installed = false;
};

State& state()
{
    static State s;
    return s;
}

const char* levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    return "message";
}

QString rotated(const QString& path, int n)
{
    return path + u'.' + QString::number(n);
}

// dms.log -> dms.log.1 -> ... -> dms.log.<keptFiles>; the oldest goes. Called with the lock held.
void rotate(State& s)
{
    const QString path = s.file.fileName();
    s.file.close();
    // With three kept files, .3 is deleted, .2 becomes .3, .1 becomes .2, and the live file
    // becomes .1 before a fresh file is opened under the old name.
    QFile::remove(rotated(path, LogFile::keptFiles));
    for (int n = LogFile::keptFiles - 1; n >= 1; --n) {
        QFile::rename(rotated(path, n), rotated(path, n + 1));
    }
    QFile::rename(path, rotated(path, 1));
    s.file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
}

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QByteArray line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8() + ' ' +
                            levelName(type) + ' ' + (context.category ? context.category : "default") + ": " +
                            message.toUtf8() + '\n';
    State& s = state();
    const QMutexLocker lock(&s.mutex);
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
    if (!s.file.isOpen()) {
        return;
    }
    // Written through at once: the line must be there when the program ends abruptly.
    s.file.write(line);
    s.file.flush();
    // The size is checked after the write, so a file can pass the limit by up to one line before
    // it is rotated.
    if (s.file.size() >= s.rotateAt) {
        rotate(s);
    }
}

} // namespace

QString LogFile::path()
{
    // The XDG base directory rules: a relative $XDG_STATE_HOME is ignored.
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base)) {
        base = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return base + QStringLiteral("/dms/dms.log");
}

void LogFile::install(qint64 rotateAt)
{
    State& s = state();
    {
        const QMutexLocker lock(&s.mutex);
        s.rotateAt = rotateAt;
        s.file.close();
        const QString file = path();
        s.file.setFileName(file);
        if (QDir().mkpath(QFileInfo(file).absolutePath())) {
            s.file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
        }
        // A file that is already at the limit from an earlier run is rotated at once.
        if (s.file.isOpen() && s.file.size() >= s.rotateAt) {
            rotate(s);
        }
    }
    // The handler is installed only once, so previous stays the handler from before the first
    // install.
    if (!s.installed) {
        s.previous = qInstallMessageHandler(handler);
        s.installed = true;
    }
    // This sits outside the locked block because qWarning reaches handler, which takes the same
    // non-recursive mutex.
    if (!s.file.isOpen()) {
        qWarning().noquote() << "cannot write the log file" << path() << "-" << s.file.errorString();
    }
}

void LogFile::uninstall()
{
    State& s = state();
    if (s.installed) {
        qInstallMessageHandler(s.previous);
        s.installed = false;
    }
    const QMutexLocker lock(&s.mutex);
    s.file.close();
}

QStringList LogFile::lastLines(int count)
{
    QFile file(path());
    // Only the current file is read, never the rotated ones; a zero or negative count, or a file
    // that cannot be opened, gives an empty list.
    if (count <= 0 || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    // The file is at most a little over the rotation limit: read it whole.
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    if (lines.size() > count) {
        lines = lines.mid(lines.size() - count);
    }
    return lines;
}
