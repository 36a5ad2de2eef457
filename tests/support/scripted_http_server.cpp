/*
 * Serves scripted HTTP replies on a loopback port that the OS picks. Each accepted socket is read
 * bit by bit into its own buffer. Once the blank line after the headers and the whole announced
 * body have arrived, the request is parsed and recorded, the next queued reply is written, and the
 * connection is closed. When no reply is queued, the client gets a 500.
 */
#include "scripted_http_server.h"

#include <QHostAddress>

ScriptedHttpServer::ScriptedHttpServer(QObject* parent) : QObject(parent)
{
    // Port 0 lets the OS choose a free port, and port() reads it back. baseUrl means something
    // only after this succeeds.
    if (!_server.listen(QHostAddress::LocalHost, 0)) {
        qFatal("cannot listen on 127.0.0.1: %s", qPrintable(_server.errorString()));
    }
    connect(&_server, &QTcpServer::newConnection, this, &ScriptedHttpServer::onConnection);
}

QString ScriptedHttpServer::baseUrl(const QString& suffix) const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port()) + suffix;
}

void ScriptedHttpServer::enqueue(int status, const QByteArray& contentType, const QByteArray& body)
{
    Reply reply;
    reply.status = status;
    reply.contentType = contentType;
    reply.body = body;
    reply.reason = status == 200 ? "OK" : "Scripted";
    _replies.append(reply);
}

void ScriptedHttpServer::onConnection()
{
    while (QTcpSocket* socket = _server.nextPendingConnection()) {
        // With the server as parent, any socket still open is deleted along with the server. The
        // disconnected handler also removes the socket's buffer.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            _buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void ScriptedHttpServer::onReadable(QTcpSocket* socket)
{
    QByteArray& buffer = _buffers[socket];
    buffer += socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        return;
    }
    Request request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
    request.method = start.value(0);
    request.target = start.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0) {
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    // Example: if the headers end at offset 100 and Content-Length is 5, the request is complete
    // once the buffer holds 109 bytes (100, plus 4 for the blank line, plus 5).
    if (buffer.size() < headerEnd + 4 + length) {
        return; // wait for the rest of the body
    }
    request.body = buffer.mid(headerEnd + 4, length);
    request.raw = buffer.left(headerEnd + 4 + length);
    _requests.append(request);
    buffer.clear();

    // Replies are used in the order they were queued, one per request.
    const Reply reply =
        _replies.isEmpty() ? Reply{500, "text/plain", "no scripted reply", "Error"} : _replies.takeFirst();
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reply.reason + "\r\n";
    if (!reply.contentType.isEmpty()) {
        out += "Content-Type: " + reply.contentType + "\r\n";
    }
    if (reply.status != 204) {
        // With announcedLength a reply can claim more bytes than it sends, so the client sees the
        // connection close before the body is complete.
        const qsizetype length = reply.announcedLength >= 0 ? reply.announcedLength : reply.body.size();
        out += "Content-Length: " + QByteArray::number(length) + "\r\n";
    }
    out += "Connection: close\r\n\r\n";
    // 204 and 304 carry no body by definition.
    if (reply.status != 204 && reply.status != 304) {
        out += reply.body;
    }
    socket->write(out);
    socket->disconnectFromHost();
}
