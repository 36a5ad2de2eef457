#pragma once

#include <QPixmap>
#include <QWidget>

// The modal spinner shown while a document or a workbook is produced, as a route of its own
// ("/LoadingSpinner") on top of the caller's screen: the screen as it was, dimmed, with a light
// blue circular indicator over it. Escape, keys and clicks do nothing; the caller removes it by
// closing the top-most route once (Navigator::pop()) when its work has ended, successfully or
// not.
class LoadingSpinner : public QWidget {
    Q_OBJECT
public:
    static const QString routeName;

    explicit LoadingSpinner(QWidget* parent = nullptr);

    // Opens the spinner route over the screen that holds `screen` at once. Outside a navigated
    // window nothing is shown.
    static void show(QWidget* screen);
    // For tests: whether the top-most route of the window that holds `anyWidgetInWindow` is a
    // spinner.
    static bool isShownOver(QWidget* anyWidgetInWindow);

    void setBackdrop(const QPixmap& backdrop);

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    QPixmap _backdrop;
};
