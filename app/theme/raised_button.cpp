/*
 * Creates a push button with the theme's "raised" role, its object name set for lookup, and a
 * pointing-hand cursor.
 */
#include "theme/raised_button.h"

#include <QPushButton>

namespace Theme {

QPushButton* raisedButton(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setProperty("role", "raised");
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace Theme
