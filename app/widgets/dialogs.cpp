/*
 * Builds every modal dialog from one skeleton and awaits it. makeDialog gives a titled column,
 * addText and addButtonRow extend it, addButton adds buttons that are never default, and run opens
 * the dialog and waits for its finished signal. Each public entry records its title, text and
 * button labels in a process-wide log before calling run. If a test answer is queued and the
 * dialog has buttons, run takes one answer and clicks the matching button. Buttons must be listed
 * with "No" at index 0 and "Yes" at index 1. The log and the answer queue are function-local
 * statics, shared by all dialogs until Seam::clear empties them.
 */
#include "widgets/dialogs.h"

#include "theme/theme.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QQueue>
#include <QTimer>
#include <QVBoxLayout>

namespace Dialogs {

namespace {

// Built on first use and kept for the whole process; Seam::shown returns it by value.
QList<ShownDialog>& shownLog()
{
    static QList<ShownDialog> log;
    return log;
}

// Filled by Seam::answerNext and read by run, oldest answer first, one answer per dialog that has
// buttons.
QQueue<bool>& answers()
{
    static QQueue<bool> queue;
    return queue;
}

QDialog* makeDialog(QWidget* parent, const QString& title)
{
    // The dialog's parent is the top-level window of `parent`, not `parent` itself. A null parent
    // gives a dialog with no parent, which run makes application-modal.
    auto* dialog = new QDialog(parent ? parent->window() : nullptr);
    dialog->setObjectName(QStringLiteral("kv_dialog"));
    dialog->setWindowTitle(title);
    // The dialog is not deleted when it closes; run deletes it after the finished signal has given
    // its result.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setModal(true);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(16);
    auto* heading = new QLabel(title, dialog);
    heading->setObjectName(QStringLiteral("dialog_title"));
    QFont font = heading->font();
    // The heading is 1.4 times the default size, so a 10 pt font becomes 14 pt.
    font.setPointSizeF(font.pointSizeF() * 1.4);
    heading->setFont(font);
    column->addWidget(heading);
    return dialog;
}

QPushButton* addButton(QDialog* dialog, QHBoxLayout* row, const QString& text, const QString& name, bool destructive)
{
    auto* button = new QPushButton(text, dialog);
    button->setObjectName(name);
    button->setProperty("role", "text");
    // Never a default button: a dialog opened by Enter in a field of another dialog would take
    // that same key press. Enter presses the focused button (EnterKeyActivation).
    button->setAutoDefault(false);
    if (destructive)
        button->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::red.name()));
    row->addWidget(button);
    return button;
}

// Opens the dialog window-modal (application-modal without a parent) and waits for it to close;
// focus then goes back to the control that had it, if that is still there to take it.
QCoro::Task<int> run(QDialog* dialog, QList<QPushButton*> buttonsByAnswer)
{
    QPointer<QDialog> guard(dialog);
    // Read before open() moves the focus into the dialog.
    QPointer<QWidget> opener(QApplication::focusWidget());
    if (dialog->parentWidget())
        dialog->setWindowModality(Qt::WindowModal);
    else
        dialog->setWindowModality(Qt::ApplicationModal);
    dialog->open();
    // content passes an empty button list, so its dialogs never use up a queued answer.
    if (!answers().isEmpty() && !buttonsByAnswer.isEmpty()) {
        const bool yes = answers().dequeue();
        // Index 1 is "Yes" and index 0 is "No". With a one-element list, value(1) falls back to
        // element 0.
        QPushButton* target = buttonsByAnswer.value(yes ? 1 : 0, buttonsByAnswer.value(0));
        QPointer<QPushButton> button(target);
        // The zero timer runs on a later turn of the event loop, after the co_await below is
        // already waiting for finished. The QPointer skips a button that has been deleted in the
        // meantime.
        QTimer::singleShot(0, dialog, [button] {
            if (button)
                button->click();
        });
    }
    const int result = co_await qCoro(dialog, &QDialog::finished);
    // The guard is needed because the dialog may already be gone, for example when its parent
    // window was destroyed.
    if (guard)
        guard->deleteLater();
    // Focus goes back only to an opener that still exists, is visible and enabled, and is not
    // inside this dialog.
    if (opener && opener->isVisible() && opener->isEnabled() && opener->window() != dialog)
        opener->setFocus(Qt::OtherFocusReason);
    co_return result;
}

QLabel* addText(QDialog* dialog, const QString& text)
{
    auto* label = new QLabel(text, dialog);
    label->setObjectName(QStringLiteral("dialog_text"));
    label->setWordWrap(true);
    label->setMinimumWidth(320);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The static_cast relies on makeDialog having given the dialog a QVBoxLayout.
    static_cast<QVBoxLayout*>(dialog->layout())->addWidget(label);
    return label;
}

void record(const QString& title, const QString& text, const QStringList& buttons)
{
    shownLog().append(ShownDialog{title, text, buttons});
}

QHBoxLayout* addButtonRow(QDialog* dialog)
{
    auto* row = new QHBoxLayout;
    // The leading stretch pushes the buttons to the right edge.
    row->addStretch(1);
    static_cast<QVBoxLayout*>(dialog->layout())->addLayout(row);
    return row;
}

} // namespace

QCoro::Task<> alert(QWidget* parent, QString title, QString text, QString button)
{
    QDialog* dialog = makeDialog(parent, title);
    addText(dialog, text);
    QHBoxLayout* row = addButtonRow(dialog);
    QPushButton* ok = addButton(dialog, row, button, QString::fromLatin1("dialog_ok_button"), false);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    ok->setFocus();
    record(title, text, QStringList(button));
    QList<QPushButton*> byAnswer;
    // The one button is listed twice, so a queued true or false both press it.
    byAnswer << ok << ok;
    co_await run(dialog, byAnswer);
}

namespace {
QCoro::Task<bool> twoButtons(QWidget* parent, QString title, QString text, QString noText, QString yesText,
                             bool yesDestructive)
{
    QDialog* dialog = makeDialog(parent, title);
    addText(dialog, text);
    QHBoxLayout* row = addButtonRow(dialog);
    QPushButton* no = addButton(dialog, row, noText, QString::fromLatin1("dialog_no_button"), false);
    QPushButton* yes = addButton(dialog, row, yesText, QString::fromLatin1("dialog_yes_button"), yesDestructive);
    QObject::connect(no, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(yes, &QPushButton::clicked, dialog, &QDialog::accept);
    // Focus starts on "No", so Enter pressed without moving the focus answers false.
    no->setFocus();
    QStringList labels;
    labels << no->text() << yes->text();
    record(title, text, labels);
    QList<QPushButton*> byAnswer;
    byAnswer << no << yes;
    const int result = co_await run(dialog, byAnswer);
    // Any result other than Accepted yields false, including the reject that Escape triggers in a
    // QDialog.
    co_return result == QDialog::Accepted;
}
} // namespace

QCoro::Task<bool> confirm(QWidget* parent, QString title, QString text)
{
    // The final true draws "Yes" in the theme's red.
    return twoButtons(parent, std::move(title), std::move(text), QString::fromLatin1("No"), QString::fromLatin1("Yes"),
                      true);
}

QCoro::Task<bool> choose(QWidget* parent, QString title, QString text, QString noText, QString yesText)
{
    return twoButtons(parent, std::move(title), std::move(text), std::move(noText), std::move(yesText), false);
}

QCoro::Task<> content(QWidget* parent, QString title, QWidget* body)
{
    QDialog* dialog = makeDialog(parent, title);
    // The dialog takes over the body, which is deleted when run deletes the dialog.
    body->setParent(dialog);
    static_cast<QVBoxLayout*>(dialog->layout())->addWidget(body);
    record(title, QString(), QStringList());
    // With no buttons, no queued answer is used; the dialog stays open until the body closes it.
    co_await run(dialog, QList<QPushButton*>());
}

void Seam::answerNext(bool yes)
{
    answers().enqueue(yes);
}

QList<ShownDialog> Seam::shown()
{
    return shownLog();
}

void Seam::clear()
{
    shownLog().clear();
    answers().clear();
}

} // namespace Dialogs
