#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QJsonValue>
#include <QObject>
#include <QString>

class QWebSocket;

namespace nuvel {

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
    // configured maximum signalling message size.
    explicit RududSocket(QWebSocket* socket, QObject* parent = nullptr);
    // Closes the connection with the normal close code (1000).
    ~RududSocket() override;

    QString id() const { return m_id; }
    void setId(const QString& id) { m_id = id; }
    int frameKind() const { return m_frameKind; }

    void send(const QJsonValue& message);

    // Lowers or raises the incoming message cap set at construction.
    void setMaxMessageSize(qint64 bytes);
    QHostAddress peerAddress() const;
    // A keep-alive probe; the answer arrives as pong().
    void ping();
    // Ends the connection with the given close code; socketDisconnected follows.
    void close(int closeCode);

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
    // Owned; handed to deleteLater by the destructor.
    QWebSocket* socket = nullptr;
};

} // namespace nuvel
