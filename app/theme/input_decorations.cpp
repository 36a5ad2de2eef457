/*
 * Builds the app's form fields and marks their editors with dynamic properties ("decoration",
 * "error", "role", "focused", "onDark") that the application style sheet matches. It re-polishes
 * after each change, because a style sheet is not re-applied when a property changes. Each of the
 * three field classes stacks a label, its editor and a hidden error label in a column. validate
 * runs the field's rule and shows or hides the message. revalidate, wired to the editor's change
 * signal, reruns the rule only while a message shows: no error appears before the first validate,
 * yet a shown message clears as soon as an edit passes. revealFault scrolls to and focuses a field
 * after a failed validation.
 */
#include "theme/input_decorations.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Maps a decoration to the value of the editors' "decoration" property; a value outside the three
// cases falls back to "secondary".
const char* decorationName(FieldDecoration decoration)
{
    switch (decoration) {
    case FieldDecoration::primaryTextFormFieldDecoration:
        return "primary";
    case FieldDecoration::secondaryTextFormFieldDecoration:
        return "secondary";
    case FieldDecoration::dropdownFormFieldDecoration:
        return "dropdown";
    }
    return "secondary";
}

// Unpolish then polish makes the style evaluate the style sheet's property selectors for w again;
// update repaints it with the new look.
void repolish(QWidget* w)
{
    w->style()->unpolish(w);
    w->style()->polish(w);
    w->update();
}

} // namespace

QLabel* makeErrorLabel(QWidget* parent, const QString& objectName)
{
    // The label starts hidden, so errorText reports nothing until a validate shows a message; word
    // wrap lets a long message take several lines instead of widening the field.
    auto* error = new QLabel(parent);
    error->setProperty("role", "fieldError");
    error->setObjectName(objectName);
    error->setWordWrap(true);
    error->hide();
    return error;
}

void applyDecoration(QWidget* editor, FieldDecoration decoration)
{
    // Sets the selector value and always starts out of error, so a re-decorated editor loses any
    // red outline.
    editor->setProperty("decoration", decorationName(decoration));
    editor->setProperty("error", false);
    repolish(editor);
}

void setDecorationError(QWidget* editor, bool error)
{
    // Skips the repolish when the state is unchanged, which is the usual case since revalidate
    // runs on every edit while a message shows.
    if (editor->property("error").toBool() == error)
        return;
    editor->setProperty("error", error);
    repolish(editor);
}

void revealFault(QWidget* field, QWidget* editor)
{
    // The messages just shown move the fields below them: lay out before measuring.
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Walks every ancestor, not just the nearest, so nested scroll areas each scroll their part;
    // the 24-pixel vertical margin leaves room around the field, whose error label lies inside it.
    for (QWidget* w = field->parentWidget(); w; w = w->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(w))
            scroll->ensureWidgetVisible(field, 0, 24);
    }
    // Focus goes to the editor, not the container, so typing can resume at once.
    editor->setFocus(Qt::OtherFocusReason);
}

KVTextField::KVTextField(const QString& identifier, const QString& label, FieldDecoration decoration, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(identifier);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    _label = new QLabel(label, this);
    _label->setProperty("role", "fieldLabel");
    // Only the primary decoration marks its label onDark, matching the white-on-dark selectors;
    // the other decorations keep the light-background label.
    _label->setProperty("onDark", decoration == FieldDecoration::primaryTextFormFieldDecoration);
    column->addWidget(_label);

    _edit = new QLineEdit(this);
    _edit->setObjectName(identifier);
    applyDecoration(_edit, decoration);
    // The container filters its own editor's focus events to colour the label; see eventFilter.
    _edit->installEventFilter(this);
    // The buddy lets a mnemonic in the label text move focus to the editor.
    _label->setBuddy(_edit);

    // The editor sits alone in a row of its own with no margins or spacing.
    _editRow = new QHBoxLayout;
    _editRow->setContentsMargins(0, 0, 0, 0);
    _editRow->setSpacing(0);
    _editRow->addWidget(_edit);
    column->addLayout(_editRow);

    _error = makeErrorLabel(this);
    column->addWidget(_error);
    // Every text change, including one made by setText, reruns the rule, but only while a message
    // already shows.
    connect(_edit, &QLineEdit::textChanged, this, &KVTextField::revalidate);
}

QString KVTextField::text() const
{
    return _edit->text();
}

void KVTextField::setText(const QString& text)
{
    _edit->setText(text);
}

bool KVTextField::validate()
{
    // No rule counts as valid; the empty optional then also clears any message shown earlier.
    const std::optional<QString> message = _rule ? _rule(_edit->text()) : std::nullopt;
    showError(message);
    return !message.has_value();
}

void KVTextField::revalidate()
{
    // A hidden message means the field has not been marked in error, or was cleared, so edits stay
    // quiet until the next explicit validate.
    if (!_error->isHidden())
        validate();
}

QString KVTextField::errorText() const
{
    // A hidden label reports empty even if text is left in it.
    return _error->isHidden() ? QString() : _error->text();
}

void KVTextField::setSuffixWidget(QWidget* widget)
{
    // The suffix sits inside the field's border: the editor keeps room for it on the right.
    widget->setParent(_edit);
    // A layout on the line edit itself places the widget over the editor's right end: the stretch
    // pushes it right, 6 pixels from the edge.
    auto* inner = new QHBoxLayout(_edit);
    inner->setContentsMargins(0, 0, 6, 0);
    inner->addStretch(1);
    inner->addWidget(widget);
    // The text margin keeps typed text from running under the widget: a suffix 24 pixels wide
    // reserves 24 + 6 = 30 pixels on the right.
    _edit->setTextMargins(0, 0, widget->sizeHint().width() + 6, 0);
}

bool KVTextField::eventFilter(QObject* watched, QEvent* event)
{
    // Focus in sets "focused" true and focus out sets it false, so the focused-label selector
    // colours the label only while the editor has focus.
    if (watched == _edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        _label->setProperty("focused", event->type() == QEvent::FocusIn);
        repolish(_label);
    }
    // Returns the base result, so the focus event still reaches the editor.
    return QWidget::eventFilter(watched, event);
}

void KVTextField::showError(const std::optional<QString>& message)
{
    // An empty optional empties and hides the label and turns the red outline off.
    _error->setText(message.value_or(QString()));
    _error->setVisible(message.has_value());
    setDecorationError(_edit, message.has_value());
}

KVDropdownField::KVDropdownField(const QString& identifier, const QString& label, QWidget* parent) : QWidget(parent)
{
    setObjectName(identifier);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    _label = new QLabel(label, this);
    // No onDark property is set, so this label always takes the light-background colour.
    _label->setProperty("role", "fieldLabel");
    column->addWidget(_label);
    _combo = new QComboBox(this);
    _combo->setObjectName(identifier);
    applyDecoration(_combo, FieldDecoration::dropdownFormFieldDecoration);
    _combo->installEventFilter(this);
    _label->setBuddy(_combo); // screen readers on Linux read a combo box's label by this relation
    column->addWidget(_combo);
    _error = makeErrorLabel(this);
    column->addWidget(_error);
    // A new selection reruns the rule, only while a message shows.
    connect(_combo, &QComboBox::currentIndexChanged, this, &KVDropdownField::revalidate);
}

bool KVDropdownField::validate()
{
    // Same flow as the text field's validate and showError, with the combo's current text as the
    // rule's input.
    const std::optional<QString> message = _rule ? _rule(_combo->currentText()) : std::nullopt;
    _error->setText(message.value_or(QString()));
    _error->setVisible(message.has_value());
    setDecorationError(_combo, message.has_value());
    return !message.has_value();
}

void KVDropdownField::revalidate()
{
    if (!_error->isHidden())
        validate();
}

QString KVDropdownField::errorText() const
{
    return _error->isHidden() ? QString() : _error->text();
}

bool KVDropdownField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _combo && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        _label->setProperty("focused", event->type() == QEvent::FocusIn);
        repolish(_label);
    }
    return QWidget::eventFilter(watched, event);
}

// _maxLines is at least 1, so a zero or negative maxLines still gives a one-line field.
KVTextAreaField::KVTextAreaField(const QString& identifier, const QString& label, int maxLines, QWidget* parent)
    : QWidget(parent), _maxLines(qMax(1, maxLines))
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
    // Tab moves focus instead of typing a tab; the fixed vertical policy leaves the height to
    // fitHeight alone.
    _edit->setTabChangesFocus(true);
    _edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    applyDecoration(_edit, FieldDecoration::secondaryTextFormFieldDecoration);
    _edit->installEventFilter(this);
    _label->setBuddy(_edit);
    column->addWidget(_edit);
    _error = makeErrorLabel(this);
    column->addWidget(_error);
    // Whenever the document's size changes, wrapped lines included, fitHeight resizes the editor.
    connect(_edit->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &KVTextAreaField::fitHeight);
    connect(_edit, &QPlainTextEdit::textChanged, this, &KVTextAreaField::revalidate);
    // Called once here so the empty field starts at one line.
    fitHeight();
}

QString KVTextAreaField::text() const
{
    return _edit->toPlainText();
}

void KVTextAreaField::setText(const QString& text)
{
    _edit->setPlainText(text);
}

bool KVTextAreaField::validate()
{
    const std::optional<QString> message = _rule ? _rule(text()) : std::nullopt;
    _error->setText(message.value_or(QString()));
    _error->setVisible(message.has_value());
    setDecorationError(_edit, message.has_value());
    return !message.has_value();
}

void KVTextAreaField::revalidate()
{
    if (!_error->isHidden())
        validate();
}

QString KVTextAreaField::errorText() const
{
    return _error->isHidden() ? QString() : _error->text();
}

void KVTextAreaField::fitHeight()
{
    // The plain text layout measures its document in lines (wrapped lines included).
    const int lines = qBound(1, int(_edit->document()->documentLayout()->documentSize().height()), _maxLines);
    // Adds document margin, contents margins and frame on both sides. With 5 lines of text,
    // maxLines 3, line spacing 16, document margin 4, zero contents margins and frame 1, the
    // height is 3 × 16 + 8 + 0 + 2 = 58 pixels.
    const int margins = int(2 * _edit->document()->documentMargin()) + _edit->contentsMargins().top() +
                        _edit->contentsMargins().bottom() + 2 * _edit->frameWidth();
    _edit->setFixedHeight(lines * _edit->fontMetrics().lineSpacing() + margins);
}

bool KVTextAreaField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        _label->setProperty("focused", event->type() == QEvent::FocusIn);
        repolish(_label);
    }
    // The style sheet's padding arrives with the polish.
    if (watched == _edit && (event->type() == QEvent::StyleChange || event->type() == QEvent::Polish))
        QMetaObject::invokeMethod(this, &KVTextAreaField::fitHeight, Qt::QueuedConnection);
    // The refit is queued because a filter sees the event before the editor applies it, so
    // measuring at once would use the old margins; no event is swallowed.
    return QWidget::eventFilter(watched, event);
}
