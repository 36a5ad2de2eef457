#pragma once

#include "kv_client.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QPixmap>

class CircularProgress;
class QLabel;

// The square box of the client's logo: the logo fetched from the uploads address, a spinner
// while it loads, a grey note when it cannot be loaded, and the upload instructions when the
// client has no logo.
class LogoContainerWidget : public QFrame {
    Q_OBJECT
public:
    enum class State { noLogo, loading, loaded, failed };

    static const QString instructionText;
    static const QString failedText;

    explicit LogoContainerWidget(const KVClient& client, QWidget* parent = nullptr);

    // Shows another state of the client; the logo is fetched again only when its address changes.
    void setClient(const KVClient& client);

    State state() const { return _state; }
    // The logo as fetched (null unless loaded).
    QImage logo() const { return _logo; }

private:
    QCoro::Task<> _load(KVClient client);
    void showState(State state);
    void showLogo();

    QLabel* _text;
    QLabel* _image;
    CircularProgress* _progress;
    QString _address;
    QImage _logo;
    State _state = State::noLogo;
};
