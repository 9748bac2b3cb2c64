/*
 * Serves canned HTTP responses on the loopback interface for tests. Each accepted socket feeds
 * readFrom, which buffers that socket's bytes and cuts out every complete request. For each one it
 * records the request, emits requestReceived and passes it to answer. answer picks a response by
 * exact target, then by query-free path, then the default. It then writes the response at once,
 * after a delay, paced, endlessly, or drops the connection. A socket's buffer stays in m_buffers
 * until the peer disconnects.
 */
#include "LocalHttpServer.h"

#include <memory>

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace vesk::test {

namespace {

// Only the phrase depends on this switch; unlisted codes still go out with their own number and
// the phrase "Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

bool hasHeader(const LocalHttpServer::Headers& headers, const QByteArray& name)
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

LocalHttpServer::Response LocalHttpServer::Response::json(const QByteArray& body, int status)
{
    Response response;
    response.status = status;
    response.headers = {{"Content-Type", "application/json"}};
    response.body = body;
    return response;
}

LocalHttpServer::Response LocalHttpServer::Response::text(const QByteArray& body, int status)
{
    Response response;
    response.status = status;
    response.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    response.body = body;
    return response;
}

QByteArray LocalHttpServer::Request::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

LocalHttpServer::LocalHttpServer(QObject* parent)
    : QObject(parent), m_server(new QTcpServer(this)), m_default(Response::text("not found\n", 404))
{
    connect(m_server, &QTcpServer::newConnection, this, &LocalHttpServer::acceptConnections);
}

LocalHttpServer::~LocalHttpServer() = default;

bool LocalHttpServer::listen(quint16 port)
{
    return m_server->listen(QHostAddress::LocalHost, port);
}

void LocalHttpServer::close()
{
    m_server->close();
}

quint16 LocalHttpServer::port() const
{
    return m_server->serverPort();
}

QUrl LocalHttpServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()) + path);
}

void LocalHttpServer::setResponse(const QString& path, const Response& response)
{
    // A later setting for the same key replaces the earlier one; a key containing a query matches
    // only a request with exactly that target.
    m_responses.insert(path, response);
}

void LocalHttpServer::setDefaultResponse(const Response& response)
{
    m_default = response;
}

QList<LocalHttpServer::Request> LocalHttpServer::requestsFor(const QString& path) const
{
    QList<Request> found;
    for (const Request& request : m_requests) {
        if (request.path == path)
            found.append(request);
    }
    return found;
}

void LocalHttpServer::acceptConnections()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        // The server becomes the parent, so open sockets end with it; on disconnect the buffer is
        // dropped and the socket is deleted later, outside its own signal.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void LocalHttpServer::readFrom(QTcpSocket* socket)
{
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    // Several requests may arrive on one connection; answer each complete one.
    for (;;) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        Request request;
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        request.path = QString::fromUtf8(request.target.left(
            request.target.contains('?') ? request.target.indexOf('?') : request.target.size()));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        // A missing or non-numeric Content-Length reads as 0, so such a request has no body.
        const qsizetype length = request.header("Content-Length").toLongLong();
        // Example: headers ending at offset 40 with a length of 10 need 54 bytes buffered (40 + 4
        // for the blank line + 10). With fewer, parsing starts over on the next readyRead.
        if (buffer.size() < headerEnd + 4 + length)
            return;
        request.body = buffer.mid(headerEnd + 4, length);
        // Only this request's bytes are removed, so a following pipelined request moves to the
        // front for the next pass.
        buffer.remove(0, headerEnd + 4 + length);
        m_requests.append(request);
        Q_EMIT requestReceived(request);
        answer(socket, request);
    }
}

void LocalHttpServer::answer(QTcpSocket* socket, const Request& request)
{
    Response response = m_default;
    if (m_responses.contains(QString::fromUtf8(request.target)))
        response = m_responses.value(QString::fromUtf8(request.target));
    else if (m_responses.contains(request.path))
        response = m_responses.value(request.path);

    // The answer may be sent later from a timer, by which time the socket may be gone; the
    // QPointer makes that case do nothing.
    QPointer<QTcpSocket> target(socket);
    const bool head = request.method == "HEAD";
    // The response is captured by value, so a setResponse made while a delayed answer waits does
    // not change that answer.
    auto send = [target, response, head, sent = m_endlessSent] {
        if (!target)
            return;
        if (response.dropConnection) {
            target->abort();
            return;
        }
        QByteArray bytes = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                           reasonPhrase(response.status) + "\r\n";
        for (const auto& [name, value] : response.headers)
            bytes += name + ": " + value + "\r\n";
        if (response.endless) {
            // No length: the body ends when the connection does, which the client decides.
            target->write(bytes + "Connection: close\r\n\r\n");
            const QByteArray piece =
                response.body.isEmpty() ? QByteArray(64 * 1024, 'x') : response.body;
            auto more = [target, piece, sent] {
                // Tops up until four pieces are queued (256 KiB for the default piece) and runs
                // again on every bytesWritten. It stops once the client closes and the socket
                // leaves the connected state.
                while (target && target->state() == QAbstractSocket::ConnectedState &&
                       target->bytesToWrite() < 4 * piece.size()) {
                    target->write(piece);
                    *sent += piece.size();
                }
            };
            QObject::connect(target, &QTcpSocket::bytesWritten, target, more);
            more();
            return;
        }
        // A Content-Length given in the response headers is kept as is; otherwise the body size is
        // added, and HEAD answers carry that size too.
        if (!hasHeader(response.headers, "Content-Length"))
            bytes += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        // One request per connection keeps the fixture simple; clients open a new one.
        bytes += "Connection: close\r\n\r\n";
        if (head || response.bytesPerSecond <= 0) {
            if (!head)
                bytes += response.body;
            target->write(bytes);
            target->disconnectFromHost();
            return;
        }
        // A slow line: a tenth of the rate every tenth of a second.
        target->write(bytes);
        auto sent = std::make_shared<qsizetype>(0);
        auto* pace = new QTimer(target);
        // Example: 1000 bytes per second gives 100-byte pieces every 100 ms; rates below 10 still
        // send one byte per tick.
        const qsizetype step = std::max(1, response.bytesPerSecond / 10);
        QObject::connect(pace, &QTimer::timeout, target, [target, pace, sent, step, response] {
            const QByteArray piece = response.body.mid(*sent, step);
            *sent += piece.size();
            target->write(piece);
            // Once the whole body has gone, the timer stops and the connection closes.
            if (*sent >= response.body.size()) {
                pace->stop();
                target->disconnectFromHost();
            }
        });
        pace->start(100);
    };
    // The timer's context is the socket, so destroying the socket during the delay cancels the
    // answer.
    if (response.delayMs > 0)
        QTimer::singleShot(response.delayMs, socket, send);
    else
        send();
}

} // namespace vesk::test
