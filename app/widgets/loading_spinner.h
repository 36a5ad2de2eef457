#pragma once

#include <QPointer>
#include <QWidget>

// The modal spinner shown while a document or a workbook is produced: a dimmed barrier over the
// whole window with a light blue circular indicator. Escape and clicks do nothing; the caller
// removes it with one pop() when its work has ended, successfully or not.
class LoadingSpinner {
public:
    LoadingSpinner() = default;
    // Shows the spinner over the window that holds `parent` at once.
    static LoadingSpinner show(QWidget* parent);
    // Removes the spinner; later pops do nothing.
    void pop();
    bool isShown() const { return !_overlay.isNull(); }

    // For tests: whether a spinner covers the window that holds `anyWidgetInWindow`.
    static bool isShownOver(QWidget* anyWidgetInWindow);

private:
    QPointer<QWidget> _overlay;
};
