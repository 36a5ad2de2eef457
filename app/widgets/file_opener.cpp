/*
 * Wraps the desktop open call and the file dialogs with test seams. FileOpener either records
 * paths or asks QDesktopServices. FilePicker records every caption and answers from a queue of
 * names before it falls back to QFileDialog. All this state lives in function-local statics for
 * the whole process; the recording flag stays set until it is changed.
 */
#include "widgets/file_opener.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QQueue>
#include <QStandardPaths>
#include <QUrl>

namespace {
bool& recording()
{
    static bool value = false;
    return value;
}
QStringList& opened()
{
    static QStringList paths;
    return paths;
}
QQueue<QString>& nextNames()
{
    static QQueue<QString> names;
    return names;
}
QStringList& captions()
{
    static QStringList list;
    return list;
}
} // namespace

bool FileOpener::open(const QString& path)
{
    // While recording, nothing is launched and the call always reports success.
    if (recording()) {
        opened().append(path);
        return true;
    }
    // Returns false when the desktop cannot open the local-file URL.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void FileOpener::setRecording(bool value)
{
    recording() = value;
}

QStringList FileOpener::openedPaths()
{
    return opened();
}

void FileOpener::clearOpenedPaths()
{
    opened().clear();
}

QString FilePicker::getOpenFileName(QWidget* parent, const QString& caption, const QString& filter)
{
    // The caption is recorded even when a queued name answers.
    captions().append(caption);
    if (!nextNames().isEmpty())
        return nextNames().dequeue();
    // The dialog starts in the user's pictures folder.
    return QFileDialog::getOpenFileName(parent, caption,
                                        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation), filter);
}

QString FilePicker::getExistingDirectory(QWidget* parent, const QString& caption, const QString& start)
{
    captions().append(caption);
    if (!nextNames().isEmpty())
        return nextNames().dequeue();
    return QFileDialog::getExistingDirectory(parent, caption, start);
}

// Either picker takes the next queued name, in queue order.
void FilePicker::setNextFileName(const QString& path)
{
    nextNames().enqueue(path);
}

QStringList FilePicker::askedCaptions()
{
    return captions();
}

void FilePicker::clear()
{
    nextNames().clear();
    captions().clear();
}
