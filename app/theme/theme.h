#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

class QApplication;

// The application's colours and its one (light) theme.
namespace Theme {

inline const QColor darkBlue{0x04, 0x36, 0x53};
inline const QColor green{0x87, 0xC1, 0x52};
inline const QColor lightBlue{0x6F, 0xB1, 0xD1};
inline const QColor red{0xF4, 0x43, 0x36};
inline const QColor grey{0x9E, 0x9E, 0x9E};
inline const QColor grey800{0x42, 0x42, 0x42};

struct ThemeData {
    QPalette palette;
    QString styleSheet;
};

// Palette and style sheet of the light theme; there is no dark one.
ThemeData themeModeData();

// Installs themeModeData on the application, the en_US locale as the default, and the
// keyboard convention that Enter presses the focused button (EnterKeyActivation).
void apply(QApplication& app);

} // namespace Theme
