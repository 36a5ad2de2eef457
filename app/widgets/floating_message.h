#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

class QWidget;

// A short message that floats at the bottom of the window for a few seconds (a toast).
class FloatingMessage {
public:
    // Shows `text` at the bottom of the window that holds `anyWidgetInWindow`; a message still
    // on show is replaced.
    static void show(QWidget* anyWidgetInWindow, const QString& text);
    // The same on a background of its own (green for a success, red for a failure), with
    // rounded ends, for `shownForMs` milliseconds.
    static void show(QWidget* anyWidgetInWindow, const QString& text, const QColor& background, int shownForMs);

    // For tests: every message shown in this process, oldest first.
    static QStringList messages();
    static QString lastMessage();
    static void clearMessages();
};
