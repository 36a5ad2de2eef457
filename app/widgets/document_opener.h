#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

class QWidget;

// Opening a saved document from a screen, with the dialogs that go with it.
class DocumentOpener {
public:
    // Opens the saved PDF with the desktop's default application, or, when the client has no
    // logo, tells the user so instead ("No logo found"). Shows "Error" when opening fails and
    // `context` is still shown.
    static QCoro::Task<> openFileWithLogo(QWidget* context, QString file, bool hasLogo);
    // Opens the file without the logo condition (spreadsheets).
    static QCoro::Task<> openFileNoLogo(QWidget* context, QString file);
};
