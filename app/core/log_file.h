#pragma once

#include <QString>
#include <QStringList>

// The application's log: every message, of every category, goes to stderr and to a file in the
// user's state folder, $XDG_STATE_HOME/dms/dms.log (~/.local/state/dms/dms.log when that is not
// set). A file that reaches the limit becomes dms.log.1, the older ones move up to dms.log.3,
// and the oldest is dropped.
class LogFile {
public:
    static constexpr qint64 defaultRotateAt = 1024 * 1024;
    static constexpr int keptFiles = 3;

    // Where the log is written (read from the environment on each call).
    static QString path();

    // Sends every message through the log from now on; a file is rotated once it holds
    // `rotateAt` bytes. When the folder cannot be made, messages still reach stderr. Calling it
    // again opens the log afresh at path().
    static void install(qint64 rotateAt = defaultRotateAt);
    // Back to the handler from before install(), the file closed.
    static void uninstall();

    // The last `count` lines of the current log file (fewer when it holds fewer).
    static QStringList lastLines(int count);
};
