#include "theme/theme.h"

#include <QApplication>
#include <QLocale>
#include <QStyle>

namespace Theme {

namespace {
QString hex(const QColor& c)
{
    return c.name(QColor::HexRgb);
}
} // namespace

ThemeData themeModeData()
{
    ThemeData data;
    QPalette p = QApplication::style() ? QApplication::style()->standardPalette() : QPalette();
    p.setColor(QPalette::Window, Qt::white);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Highlight, green);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Button, lightBlue);
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::PlaceholderText, grey);
    data.palette = p;

    // Widgets opt into the roles below through their "role" (title bars, raised and text
    // buttons) or "decoration" (input fields) dynamic property.
    data.styleSheet = QStringLiteral(R"(
QWidget[role="titleBar"] { background: %1; }
QLabel[role="titleBarText"] { color: white; font-size: 20px; }
QToolButton[role="titleBarButton"] { color: white; background: transparent; border: none; padding: 6px; }
QToolButton[role="titleBarButton"]:hover { background: rgba(255,255,255,40); border-radius: 16px; }
QPushButton[role="raised"] { background: %2; color: white; border: none; border-radius: 18px;
    padding: 8px 24px; min-height: 20px; }
QPushButton[role="raised"]:hover { background: #5fa0c0; }
QPushButton[role="raised"]:pressed { background: #4f90b0; }
QPushButton[role="raised"]:disabled { background: #c8c8c8; color: #7a7a7a; }
QPushButton[role="text"] { background: transparent; color: %3; border: none; padding: 6px 12px; }
QPushButton[role="text"]:hover { background: rgba(0,0,0,20); border-radius: 4px; }
QDialog { background: white; }
QWidget[role="drawer"] { background: white; }
QLineEdit, QPlainTextEdit, QTextEdit { selection-background-color: %4; selection-color: white; }
QCheckBox { background: transparent; }
QLineEdit[decoration] { border: 1px solid %1; border-radius: 5px; padding: 10px 8px; background: transparent; }
QPlainTextEdit[decoration] { border: 1px solid %1; border-radius: 5px; padding: 6px 4px; background: transparent; }
QLineEdit[decoration="primary"] { border-color: white; color: white; }
QLineEdit[decoration]:focus, QPlainTextEdit[decoration]:focus { border-color: %4; }
QComboBox[decoration] { border: 1px solid %1; border-radius: 5px; padding: 8px; background: white; }
QComboBox[decoration]:focus { border-color: %4; }
QLabel[role="fieldLabel"] { color: %6; }
QLabel[role="fieldLabel"][focused="true"] { color: %4; }
QLabel[role="fieldLabel"][onDark="true"] { color: white; }
QLabel[role="fieldLabel"][onDark="true"][focused="true"] { color: %4; }
QLabel[role="fieldError"] { color: %5; font-size: 12px; }
QLabel[role="floatingMessage"] { background: #323232; color: white; border-radius: 4px; padding: 12px 18px; }
)")
                          .arg(hex(darkBlue), hex(lightBlue), hex(grey800), hex(green), hex(red), hex(grey));

    // A field in error keeps its box, drawn red; under focus the line doubles (the padding
    // gives way) so that the focus stays visible in red too.
    data.styleSheet += QStringLiteral(R"(
QLineEdit[decoration][error="true"], QPlainTextEdit[decoration][error="true"], QComboBox[decoration][error="true"] {
    border: 1px solid %1; border-radius: 5px; }
QLineEdit[decoration][error="true"]:focus { border-width: 2px; padding: 9px 7px; }
QPlainTextEdit[decoration][error="true"]:focus { border-width: 2px; padding: 5px 3px; }
QComboBox[decoration][error="true"]:focus { border-width: 2px; padding: 7px; }
)")
                           .arg(hex(red));
    return data;
}

void apply(QApplication& app)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const ThemeData data = themeModeData();
    app.setPalette(data.palette);
    app.setStyleSheet(data.styleSheet);
}

} // namespace Theme
