#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Opens a finished file with the desktop's default application.
class FileOpener {
public:
    // True when the desktop accepted the file (always true while recording).
    static bool open(const QString& path);

    // For tests: record the paths instead of launching anything.
    static void setRecording(bool recording);
    static QStringList openedPaths();
    static void clearOpenedPaths();
};

// Picks a file to read with the desktop's file dialog.
class FilePicker {
public:
    // Empty when the user cancels.
    static QString getOpenFileName(QWidget* parent, const QString& caption, const QString& filter);
    // A folder; empty when the user cancels.
    static QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& start);

    // For tests: the next pickers answer with these names (an empty one is a cancel) without
    // showing a dialog.
    static void setNextFileName(const QString& path);
    static QStringList askedCaptions();
    static void clear();
};
