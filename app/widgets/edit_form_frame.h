#pragma once

#include <QList>
#include <QWidget>

class KVTitleBar;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The frame the edit screens share (donor, receipt, the organisation's details): a title bar
// with a back button, a scroll area, a centred column that holds the screen's own fields, and
// the "Save" / "Cancel" row under them. The back button, Escape (which presses it) and "Cancel"
// emit cancelled(); "Save", and Enter in a line field handed to saveOnEnter, emit saveRequested().
// The screen adds its fields to column(), parented to form().
class EditFormFrame : public QWidget {
    Q_OBJECT
public:
    // How the two buttons sit under the column: a centred pair, or sharing the column's width.
    enum class Buttons { centred, fullWidth };

    struct Names {
        QString form;   // objectName of the widget that holds the fields
        QString save;   // objectName of "Save"
        QString cancel; // objectName of "Cancel"
    };

    EditFormFrame(const QString& title, const Names& names, Buttons buttons, QWidget* parent = nullptr);

    KVTitleBar* titleBar() const { return _bar; }
    QScrollArea* scrollArea() const { return _scroll; }
    // The parent of the screen's fields, and the column they go into (above the buttons).
    QWidget* form() const { return _form; }
    QVBoxLayout* column() const { return _column; }
    QPushButton* saveButton() const { return _save; }
    QPushButton* cancelButton() const { return _cancel; }

    // Puts `side` at the left of the scroll area, sharing the width sideStretch : formStretch.
    void setSide(QWidget* side, int sideStretch, int formStretch);
    // Enter (Return) in these line fields saves, as "Save" is the form's default action.
    void saveOnEnter(const QList<QLineEdit*>& fields);

Q_SIGNALS:
    void saveRequested();
    void cancelled();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool _buttonsLast = false;
    KVTitleBar* _bar;
    QHBoxLayout* _body;
    QScrollArea* _scroll;
    QWidget* _form;
    QVBoxLayout* _column;
    QPushButton* _save;
    QPushButton* _cancel;
};
