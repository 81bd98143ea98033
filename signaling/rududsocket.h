#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QJsonValue>
#include <QObject>
#include <QString>

#include <optional>

class QWebSocket;

namespace nuvel {

// A message on its way to local sockets: serialised once, in each frame kind
// at most once, however many sockets get it.
class OutgoingMessage
{
public:
    explicit OutgoingMessage(const QJsonValue& message)
        : value(message)
    {
    }
    const QByteArray& bytes() const;
    const QString& text() const;

private:
    QJsonValue value;
    mutable std::optional<QByteArray> m_bytes;
    mutable std::optional<QString> m_text;
};

// One local WebSocket client as the local messenger sees it: its messages
// arrive as bytes whatever the frame kind, and every reply goes out in the
// frame kind the client used last. Nothing is sent before the client's first
// message. Lives on the signalling thread with the messenger that made it.
class RududSocket : public QObject
{
    Q_OBJECT
public:
    enum FrameKind { FrameNone = 0, FrameBinary = 1, FrameText = 2 };

    // Takes ownership of the socket and caps its incoming messages at the
    // configured maximum signalling message size. The transport is the TCP
    // socket under it (Qt keeps it hidden), for its queue and a reset.
    explicit RududSocket(QWebSocket* socket, QObject* parent = nullptr, QAbstractSocket* transport = nullptr);
    // Closes the connection with the normal close code (1000).
    ~RududSocket() override;

    QString id() const { return m_id; }
    void setId(const QString& id) { m_id = id; }
    int frameKind() const { return m_frameKind; }

    // False, sending nothing, when the message would take the bytes waiting to
    // be sent past the send-queue limit; an empty queue takes any message.
    bool send(const OutgoingMessage& message);
    bool send(const QJsonValue& message) { return send(OutgoingMessage(message)); }
    // No limit while 0.
    void setSendQueueLimit(qint64 bytes) { sendQueueLimit = bytes; }
    // Bytes handed to the connection and not yet taken by the peer's kernel.
    qint64 queuedBytes() const;

    // Lowers or raises the incoming message cap set at construction.
    void setMaxMessageSize(qint64 bytes);
    QHostAddress peerAddress() const;
    // A keep-alive probe; the answer arrives as pong().
    void ping();
    // Ends the connection with the given close code; socketDisconnected follows.
    void close(int closeCode);
    // Drops the connection at once with a TCP reset, whatever waits to be sent.
    void abort();

public Q_SLOTS:
    void processBinaryMessage(QByteArray message);
    void processTextMessage(QString message);

Q_SIGNALS:
    void messageReceived(QByteArray data);
    void socketDisconnected();
    void socketError(QAbstractSocket::SocketError error);
    void pong();

private:
    void onDisconnected();

    QString m_id;
    int m_frameKind = FrameNone;
    qint64 sendQueueLimit = 0;
    // Owned; handed to deleteLater by the destructor.
    QWebSocket* socket = nullptr;
    // Owned by the WebSocket; null when not known.
    QAbstractSocket* transport = nullptr;
};

} // namespace nuvel
