#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <memory>

// A small HTTP/1.1 origin on 127.0.0.1: /ok answers 200, /slow answers after
// 5 s, /never never answers, /redirect sends a 302 to /ok, /endless sends a
// body without length that goes on while the client reads (up to 256 MiB),
// anything else 404.
class HttpTestServer : public QTcpServer
{
public:
    HttpTestServer()
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    m_buffers.remove(socket);
                    socket->deleteLater();
                });
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onData(socket); });
            }
        });
    }

    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path);
    }

    int requests = 0;
    // Extra paths with the body they answer with 200.
    QHash<QByteArray, QByteArray> bodies;

private:
    void onData(QTcpSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        while (handleOne(socket, buffer)) {
        }
    }

    // Answers the first complete request of the buffer; false when there is none.
    bool handleOne(QTcpSocket* socket, QByteArray& buffer)
    {
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        // Through a proxy the request line carries the absolute URL.
        const QByteArray path = QUrl(QString::fromLatin1(requestLine.value(1))).path().toLatin1();
        const bool head = requestLine.value(0) == "HEAD";
        buffer.remove(0, end + 4);
        ++requests;
        if (bodies.contains(path)) {
            answer(socket, head, "200 OK", "", bodies.value(path));
        } else if (path == "/ok") {
            answer(socket, head, "200 OK", "", "hello");
        } else if (path == "/redirect") {
            answer(socket, head, "302 Found", "Location: /ok\r\n", "moved");
        } else if (path == "/endless") {
            stream(socket);
        } else if (path == "/never") {
            // Keeps the connection open without an answer.
        } else if (path == "/slow") {
            QTimer::singleShot(5000, socket, [socket, head] { answer(socket, head, "200 OK", "", "late"); });
        } else {
            answer(socket, head, "404 Not Found", "", "missing");
        }
        return true;
    }

    static void stream(QTcpSocket* socket)
    {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\nConnection: close\r\n\r\n");
        const QByteArray chunk = QByteArray("// filler\n").repeated(6554);
        auto sent = std::make_shared<qint64>(0);
        auto more = [socket, chunk, sent] {
            while (socket->bytesToWrite() < 4 * chunk.size() && *sent < 256LL * 1024 * 1024) {
                socket->write(chunk);
                *sent += chunk.size();
            }
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
        more();
    }

    static void answer(QTcpSocket* socket, bool head, const QByteArray& status, const QByteArray& headers,
                       const QByteArray& body)
    {
        socket->write("HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + QByteArray::number(body.size())
                      + "\r\n\r\n" + (head ? QByteArray() : body));
    }

    QHash<QTcpSocket*, QByteArray> m_buffers;
};
