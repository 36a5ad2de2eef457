#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QHBoxLayout;
class QPlainTextEdit;

// The three input decorations: an outlined border (radius 5, width 1) that turns green under
// focus, a label above that turns green under focus, a red message below and a red outline
// while the field is in error. A field's message goes as soon as an edit satisfies its rule.
enum class FieldDecoration {
    primaryTextFormFieldDecoration,   // dark backgrounds: white border, white label and text
    secondaryTextFormFieldDecoration, // light backgrounds: dark blue border, grey label
    dropdownFormFieldDecoration,      // drop-down fields on light backgrounds
};

using FieldRule = std::function<std::optional<QString>(const QString&)>;

// Marks a bare editor with a decoration (for editors a screen lays out itself).
void applyDecoration(QWidget* editor, FieldDecoration decoration);
// A hidden, word-wrapped message in the fields' error look (shown when there is something to say).
QLabel* makeErrorLabel(QWidget* parent, const QString& objectName = QStringLiteral("field_error_text"));
// Turns the error look of a decorated editor on or off.
void setDecorationError(QWidget* editor, bool error);
// After a refused save: scrolls every scroll area around `field` so that it shows, message
// included, and gives `editor` the focus.
void revealFault(QWidget* field, QWidget* editor);

// A labelled, decorated, validated line edit. The control identifier is given to both this
// container and its QLineEdit, so a test finds the editor with findChild<QLineEdit*>(id).
class KVTextField : public QWidget {
    Q_OBJECT
public:
    KVTextField(const QString& identifier, const QString& label, FieldDecoration decoration, QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return _edit; }
    QLabel* labelWidget() const { return _label; }
    QLabel* errorLabel() const { return _error; }
    QString text() const;
    void setText(const QString& text);
    void setRule(FieldRule rule) { _rule = std::move(rule); }
    // Runs the rule and shows or clears its message; true when valid (or no rule).
    bool validate();
    // Runs the rule again only while its message shows (a rule that reads other fields).
    void revalidate();
    // The message on show, empty when none.
    QString errorText() const;
    // A widget at the end of the field, inside its border (e.g. a visibility toggle).
    void setSuffixWidget(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showError(const std::optional<QString>& message);

    QLabel* _label;
    QLineEdit* _edit;
    QLabel* _error;
    QHBoxLayout* _editRow;
    FieldRule _rule;
};

// A labelled, decorated drop-down with the same error look.
class KVDropdownField : public QWidget {
    Q_OBJECT
public:
    KVDropdownField(const QString& identifier, const QString& label, QWidget* parent = nullptr);

    QComboBox* comboBox() const { return _combo; }
    QLabel* errorLabel() const { return _error; }
    void setRule(FieldRule rule) { _rule = std::move(rule); }
    bool validate();
    void revalidate();
    QString errorText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* _label;
    QComboBox* _combo;
    QLabel* _error;
    FieldRule _rule;
};

// A labelled, decorated, validated multi-line field (addresses): it grows with its text up to
// `maxLines` lines and scrolls beyond. Tab leaves the field; Enter starts a new line.
class KVTextAreaField : public QWidget {
    Q_OBJECT
public:
    KVTextAreaField(const QString& identifier, const QString& label, int maxLines, QWidget* parent = nullptr);

    QPlainTextEdit* textEdit() const { return _edit; }
    QLabel* labelWidget() const { return _label; }
    QString text() const;
    void setText(const QString& text);
    void setRule(FieldRule rule) { _rule = std::move(rule); }
    bool validate();
    void revalidate();
    QString errorText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitHeight();

    QLabel* _label;
    QPlainTextEdit* _edit;
    QLabel* _error;
    FieldRule _rule;
    int _maxLines;
};
