#pragma once

#include <QWidget>

class QLabel;
class QPlainTextEdit;

// A labelled text field of several lines with the secondary decoration (dark blue outline,
// green under focus). Tab moves on instead of typing a tab. The identifier is given to both
// this container and its editor; the label is the editor's accessible name.
class KVMultiLineField : public QWidget {
    Q_OBJECT
public:
    KVMultiLineField(const QString& identifier, const QString& label, int lines, QWidget* parent = nullptr);

    QPlainTextEdit* editor() const { return _edit; }
    QString text() const;
    void setText(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* _label;
    QPlainTextEdit* _edit;
};
