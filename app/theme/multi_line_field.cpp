/*
 * Builds a labelled multi-line text field that styles its editor with a local style sheet rather
 * than the decoration properties, and fixes its height once from the requested line count. The
 * label recolours under editor focus through the same "focused" property the decorated fields use.
 */
#include "theme/multi_line_field.h"

#include "theme/theme.h"

#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStyle>
#include <QVBoxLayout>

KVMultiLineField::KVMultiLineField(const QString& identifier, const QString& label, int lines, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(identifier);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    _label = new QLabel(label, this);
    _label->setProperty("role", "fieldLabel");
    column->addWidget(_label);
    _edit = new QPlainTextEdit(this);
    _edit->setObjectName(identifier);
    _edit->setAccessibleName(label);
    _edit->setTabChangesFocus(true);
    // The 6px padding set here is counted again in the fixed height below.
    _edit->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 5px; padding: 6px;"
                                        " background: white; }"
                                        "QPlainTextEdit:focus { border-color: %2; }")
                             .arg(Theme::darkBlue.name(), Theme::green.name()));
    const int lineHeight = _edit->fontMetrics().lineSpacing();
    // The height is set once and never follows the text. For example, 3 lines at spacing 16 with
    // document margin 4 give 48 + 12 + 8 + 4 = 72 pixels.
    _edit->setFixedHeight(lines * lineHeight + 2 * 6 + 2 * int(_edit->document()->documentMargin()) + 4);
    _edit->installEventFilter(this);
    _label->setBuddy(_edit);
    column->addWidget(_edit);
}

QString KVMultiLineField::text() const
{
    return _edit->toPlainText();
}

void KVMultiLineField::setText(const QString& text)
{
    _edit->setPlainText(text);
}

bool KVMultiLineField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        _label->setProperty("focused", event->type() == QEvent::FocusIn);
        // Re-polishing makes the application style sheet pick up the focused-label colour.
        _label->style()->unpolish(_label);
        _label->style()->polish(_label);
    }
    return QWidget::eventFilter(watched, event);
}
