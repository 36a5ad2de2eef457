#pragma once

#include <QObject>

class QApplication;

// Enter (Return or the keypad's Enter) on a focused push or tool button presses it, as Space
// does, everywhere in the application. Qt presses only a dialog's default buttons on Enter; a
// button that is one of those is left to the dialog. Check boxes keep Space only.
class EnterKeyActivation : public QObject {
    Q_OBJECT
public:
    // Watches every key press of `app`; installed once by Theme::apply.
    static void install(QApplication& app);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
