#pragma once

#include <QString>

class QPushButton;
class QWidget;

namespace Theme {

// A push button in the raised style (the theme's "role" "raised"), with a pointing hand.
QPushButton* raisedButton(const QString& text, const QString& objectName, QWidget* parent);

} // namespace Theme
