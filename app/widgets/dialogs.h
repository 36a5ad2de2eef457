#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

// Modal alert and confirmation dialogs, opened window-modal and awaited without a nested event
// loop. A click outside never closes them.
namespace Dialogs {

// Title, text and one button (default "Ok"). Completes when the dialog is closed.
QCoro::Task<> alert(QWidget* parent, QString title, QString text, QString button = QStringLiteral("Ok"));

// Title, text and the buttons "No" and "Yes" ("Yes" drawn as the destructive action).
// Yields true for "Yes"; "No" and the escape key yield false.
QCoro::Task<bool> confirm(QWidget* parent, QString title, QString text);
// The same with other labels on the two buttons ("Close", "Open folder"); true for the second.
QCoro::Task<bool> choose(QWidget* parent, QString title, QString text, QString noText, QString yesText);

// A dialog with a title above a content widget (which it takes over). The content closes it by
// calling accept() or reject() on its window(). Completes when it is closed.
QCoro::Task<> content(QWidget* parent, QString title, QWidget* body);

// What tests see of the dialogs: every dialog opened in this process is recorded, and queued
// answers are given to the next dialogs (true presses "Yes"/the one button, false "No").
// Without a queued answer a dialog stays open until its button is pressed; its buttons carry
// the object names "dialog_ok_button", "dialog_yes_button" and "dialog_no_button".
struct ShownDialog {
    QString title;
    QString text;
    QStringList buttons;
};

class Seam {
public:
    static void answerNext(bool yes);
    static QList<ShownDialog> shown();
    static void clear(); // forgets the record and any answers still queued
};

} // namespace Dialogs
