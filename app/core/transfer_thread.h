#pragma once

#include <QByteArray>
#include <QFuture>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QVariant>

// A finished POST as plain values, safe to hand from one thread to another.
struct TransferResult {
    QVariant status; // the HTTP status; invalid when none arrived
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;
    QByteArray body;
    QByteArray contentType;
    QByteArray etag;

    static TransferResult of(QNetworkReply* reply, QByteArray body);
};

// Long replies (the donor and receipt lists, tens of megabytes for a large register) are read on
// this one thread of the process with a connection manager of its own: read on the window's
// thread, their socket reads held up its event loop for a tenth of a second and more at a time.
// The thread starts on first use and stops when the application object goes.
namespace TransferThread {
QFuture<TransferResult> post(QNetworkRequest request, QByteArray body);
} // namespace TransferThread
