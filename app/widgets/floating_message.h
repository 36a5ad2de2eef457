#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <exception>

class QWidget;

// A short message that floats at the bottom of the window for a few seconds (a toast).
class FloatingMessage {
public:
    static const QString transportFailureText; // "Could not reach the server. ..."
    static const QString requestFailureText;   // "The server could not complete the request. ..."

    // Shows `text` at the bottom of the window that holds `anyWidgetInWindow`; a message still
    // on show is replaced.
    static void show(QWidget* anyWidgetInWindow, const QString& text);
    // The same on a background of its own (green for a success, red for a failure), with
    // rounded ends, for `shownForMs` milliseconds.
    static void show(QWidget* anyWidgetInWindow, const QString& text, const QColor& background, int shownForMs);

    // The message for a failed request: transportFailureText when the request never got an
    // HTTP reply, requestFailureText for anything else (a refusal status, an undecodable reply).
    static void showRequestFailure(QWidget* anyWidgetInWindow, std::exception_ptr error);
    static QString requestFailureMessage(std::exception_ptr error);

    // For tests: every message shown in this process, oldest first.
    static QStringList messages();
    static QString lastMessage();
    static void clearMessages();
};
