#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

class QLabel;

// The initial route "/": a dark blue page with a green spinner and the version line. After its
// first frame it loads the deployment settings and gives way to "/LoginScreen". Settings that
// cannot be loaded leave it on show, without a message.
class SplashScreen : public QWidget {
    Q_OBJECT
public:
    explicit SplashScreen(QWidget* parent = nullptr);

    QCoro::Task<> initialize();

private:
    QLabel* _version;
};
