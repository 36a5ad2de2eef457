/*
 * An application-wide event filter. install adds at most one: it looks for an existing direct
 * child of this type on the application. eventFilter lets every event pass except a Return or
 * Enter press on a focused, enabled push or tool button. The keypad modifier is allowed; any other
 * modifier lets the press pass. Push buttons that are default or auto-default are left to Qt. A
 * press that is handled clicks the button and is consumed.
 */
#include "widgets/enter_key_activation.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

void EnterKeyActivation::install(QApplication& app)
{
    if (app.findChild<EnterKeyActivation*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    app.installEventFilter(new EnterKeyActivation(&app));
}

bool EnterKeyActivation::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
        (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!button || !button->hasFocus() || !button->isEnabled())
        return false;
    if (auto* push = qobject_cast<QPushButton*>(button)) {
        if (push->autoDefault() || push->isDefault())
            return false; // QPushButton presses these itself
    } else if (!qobject_cast<QToolButton*>(button)) {
        return false;
    }
    // Auto-repeats are consumed without a click, so holding Enter presses the button once.
    if (key->isAutoRepeat())
        return true;
    button->click();
    return true;
}
