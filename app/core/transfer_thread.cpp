#include "core/transfer_thread.h"

#include <QCoreApplication>
#include <QFutureInterface>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QThread>
#include <algorithm>
#include <memory>

TransferResult TransferResult::of(QNetworkReply* reply, QByteArray body)
{
    return TransferResult{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute),
                          reply->error(),
                          reply->errorString(),
                          std::move(body),
                          reply->rawHeader("Content-Type"),
                          reply->rawHeader("ETag")};
}

namespace {

struct Worker {
    QThread thread;
    QObject anchor;                           // lives on the thread: the context of the work posted there
    QNetworkAccessManager* manager = nullptr; // made and deleted on the thread
};

QMutex workerLock;
Worker* worker = nullptr;

void stopWorker()
{
    const QMutexLocker locker(&workerLock);
    if (!worker)
        return;
    // Unfinished transfers end with their manager; nobody waits for them any more.
    QMetaObject::invokeMethod(
        &worker->anchor,
        [] {
            delete worker->manager;
            worker->manager = nullptr;
        },
        Qt::BlockingQueuedConnection);
    worker->thread.quit();
    worker->thread.wait();
    delete worker;
    worker = nullptr;
}

Worker* startedWorker()
{
    const QMutexLocker locker(&workerLock);
    if (!worker) {
        worker = new Worker;
        worker->thread.setObjectName(QStringLiteral("transfers"));
        worker->anchor.moveToThread(&worker->thread);
        worker->thread.start();
        // Before the application object's own teardown, while its event loop can still answer.
        qAddPostRoutine(stopWorker);
    }
    return worker;
}

} // namespace

QFuture<TransferResult> TransferThread::post(QNetworkRequest request, QByteArray body)
{
    auto promise = std::make_shared<QFutureInterface<TransferResult>>();
    promise->reportStarted();
    QFuture<TransferResult> future = promise->future();
    Worker* const w = startedWorker();
    QMetaObject::invokeMethod(
        &w->anchor,
        [w, promise, request = std::move(request), body = std::move(body)] {
            if (!w->manager)
                w->manager = new QNetworkAccessManager;
            QNetworkReply* reply = w->manager->post(request, body);
            // Taken in as it arrives, into room reserved from the announced length (plus a JSON
            // reader's padding, so that it reads the body without a copy).
            auto received = std::make_shared<QByteArray>();
            QObject::connect(reply, &QIODevice::readyRead, reply, [reply, received] {
                if (received->isEmpty()) {
                    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
                    received->reserve(qsizetype(std::clamp<qint64>(announced, 0, qint64(1) << 30) + 64));
                }
                received->append(reply->readAll());
            });
            QObject::connect(reply, &QNetworkReply::finished, reply, [reply, received, promise] {
                received->append(reply->readAll());
                promise->reportResult(TransferResult::of(reply, std::move(*received)));
                promise->reportFinished();
                reply->deleteLater();
            });
            // A reply deleted with its manager before it finished ends as one cancelled.
            QObject::connect(reply, &QObject::destroyed, [promise] {
                if (!promise->isFinished()) {
                    TransferResult cancelled;
                    cancelled.error = QNetworkReply::OperationCanceledError;
                    cancelled.errorString = QStringLiteral("the application closed");
                    promise->reportResult(cancelled);
                    promise->reportFinished();
                }
            });
        },
        Qt::QueuedConnection);
    return future;
}
