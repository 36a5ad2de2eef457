#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

// A tiny HTTP/1.1 server on 127.0.0.1 (free port) that answers each request with the next
// scripted reply and keeps the raw bytes of every request. One request per connection.
class ScriptedHttpServer : public QObject {
    Q_OBJECT
public:
    struct Reply {
        int status = 200;
        QByteArray contentType; // empty: no Content-Type header at all
        QByteArray body;
        QByteArray reason = "OK";
        // Announce this many body bytes instead of the real count (a reply that breaks off).
        qsizetype announcedLength = -1;
    };
    struct Request {
        QByteArray raw;
        QByteArray method;
        QByteArray target;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    explicit ScriptedHttpServer(QObject* parent = nullptr);

    quint16 port() const { return _server.serverPort(); }
    // "http://127.0.0.1:<port>" followed by `suffix`.
    QString baseUrl(const QString& suffix = QString()) const;

    void enqueue(Reply reply) { _replies.append(std::move(reply)); }
    void enqueue(int status, const QByteArray& contentType, const QByteArray& body);
    // A 200 reply as the backend sends JSON and texts: application/json; charset=utf-8.
    void enqueueJson(const QByteArray& body) { enqueue(200, "application/json; charset=utf-8", body); }
    void enqueueText(const QByteArray& body) { enqueue(200, "text/plain; charset=utf-8", body); }

    const QList<Request>& requests() const { return _requests; }
    // The form body of the last request decoded to (name, value) pairs by a form decoder.
    void clear()
    {
        _requests.clear();
        _replies.clear();
    }

private:
    void onConnection();
    void onReadable(QTcpSocket* socket);

    QTcpServer _server;
    QList<Reply> _replies;
    QList<Request> _requests;
    QMap<QTcpSocket*, QByteArray> _buffers;
};
