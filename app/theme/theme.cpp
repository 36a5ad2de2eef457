#include "theme/theme.h"

#include "widgets/enter_key_activation.h"

#include <QApplication>
#include <QLocale>
#include <QStyle>

namespace Theme {

namespace {
QString hex(const QColor& c)
{
    return c.name(QColor::HexRgb);
}

// Decorated drop-downs: a style sheet background on a QComboBox also paints its list's rows, so
// the current row needs colours of its own or it is white on white; the arrow gets a flat area
// inside the rounded border instead of the style's bevel.
QString dropDownStyle()
{
    return QStringLiteral(R"(
QComboBox[decoration]::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 20px;
    border: none; background: transparent; }
QComboBox[decoration]::down-arrow { image: url(:/theme/arrow_down.png); width: 12px; height: 12px; }
QComboBox[decoration]::down-arrow:on { image: url(:/theme/arrow_up.png); }
QComboBox[decoration] QAbstractItemView { background: white; color: #212121; border: 1px solid %1; outline: 0;
    selection-background-color: %1; selection-color: white; padding: 2px; }
QComboBox[decoration]::item { color: #212121; background: white; }
QComboBox[decoration]::item:selected { background: %1; color: white; }
)")
        .arg(hex(darkBlue));
}

// Check boxes: a box that shows in every state (unticked ones vanished on white), filled dark
// blue with a white tick when ticked; grey when disabled.
QString checkBoxStyle()
{
    return QStringLiteral(R"(
QCheckBox { spacing: 8px; padding: 2px; border: 2px solid transparent; border-radius: 4px; }
QCheckBox::indicator { width: 16px; height: 16px; border: 2px solid %1; border-radius: 3px; background: white; }
QCheckBox::indicator:hover { border-color: %2; }
QCheckBox::indicator:checked { background: %2; border-color: %2; image: url(:/theme/check.png); }
QCheckBox::indicator:disabled { border-color: %3; background: #f5f5f5; }
QCheckBox::indicator:checked:disabled { background: %3; border-color: %3; }
QCheckBox:disabled { color: %3; }
)")
        .arg(hex(grey800), hex(darkBlue), hex(grey));
}

// Keyboard focus: every control the Tab key reaches shows a ring (the style's own focus frame
// is gone wherever a style sheet draws the border). Padding shrinks by the ring's width so
// nothing moves when focus arrives.
QString focusStyle()
{
    return QStringLiteral(R"(
QToolButton[role="titleBarButton"]:focus { border: 2px solid white; border-radius: 18px; padding: 4px; }
QPushButton[role="raised"]:focus { border: 2px solid %1; padding: 6px 22px; }
QPushButton[role="text"]:focus { border: 2px solid %1; border-radius: 4px; padding: 4px 10px; }
QCheckBox:focus { border-color: %1; }
)")
        .arg(hex(darkBlue));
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
    data.styleSheet += dropDownStyle() + checkBoxStyle() + focusStyle();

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
    EnterKeyActivation::install(app);
}

} // namespace Theme
