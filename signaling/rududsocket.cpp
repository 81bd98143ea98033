#include "signaling/rududsocket.h"

#include "signaling/signalinglimits.h"
#include "signaling/threadaffinity.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>

namespace nuvel {

namespace {

QByteArray compactJson(const QJsonValue& value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    return {};
}

} // namespace

RududSocket::RududSocket(QWebSocket* webSocket, QObject* parent)
    : QObject(parent)
    , socket(webSocket)
{
    qRegisterMetaType<QAbstractSocket::SocketError>("QAbstractSocket::SocketError");
    if (!socket)
        return;
    // Qt's own limit is about 2 GiB per message: one client could exhaust memory.
    const qint64 maxSize = maxSignalingMessageSize();
    socket->setMaxAllowedIncomingMessageSize(quint64(maxSize));
    socket->setMaxAllowedIncomingFrameSize(quint64(maxSize));

    connect(socket, &QWebSocket::binaryMessageReceived, this, &RududSocket::processBinaryMessage);
    connect(socket, &QWebSocket::textMessageReceived, this, &RududSocket::processTextMessage);
    connect(socket, &QWebSocket::disconnected, this, &RududSocket::onDisconnected);
    connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            &RududSocket::socketError);
    connect(socket, &QWebSocket::pong, this, [this] { Q_EMIT pong(); });
}

void RududSocket::setMaxMessageSize(qint64 bytes)
{
    if (!socket || bytes <= 0)
        return;
    socket->setMaxAllowedIncomingMessageSize(quint64(bytes));
    socket->setMaxAllowedIncomingFrameSize(quint64(bytes));
}

QHostAddress RududSocket::peerAddress() const
{
    return socket ? socket->peerAddress() : QHostAddress();
}

void RududSocket::ping()
{
    if (socket)
        socket->ping();
}

void RududSocket::close(int closeCode)
{
    if (socket)
        socket->close(QWebSocketProtocol::CloseCode(closeCode), QString());
}

RududSocket::~RududSocket()
{
    if (!socket)
        return;
    socket->disconnect(this);
    socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
    socket->deleteLater();
    socket = nullptr;
}

void RududSocket::processBinaryMessage(QByteArray message)
{
    LUMARO_ASSERT_OWN_THREAD(this);
    // Set before emitting, so a reply made while handling it uses this kind.
    m_frameKind = FrameBinary;
    Q_EMIT messageReceived(message);
}

void RududSocket::processTextMessage(QString message)
{
    LUMARO_ASSERT_OWN_THREAD(this);
    m_frameKind = FrameText;
    Q_EMIT messageReceived(message.toUtf8());
}

void RududSocket::send(const QJsonValue& message)
{
    LUMARO_ASSERT_OWN_THREAD(this);
    if (!socket)
        return;
    switch (m_frameKind) {
    case FrameBinary:
        socket->sendBinaryMessage(message.isString() ? message.toString().toUtf8() : compactJson(message));
        break;
    case FrameText:
        socket->sendTextMessage(message.isString() ? message.toString()
                                                   : QString::fromUtf8(compactJson(message)));
        break;
    default:
        // The client has not spoken yet, so its frame kind is unknown.
        break;
    }
}

void RududSocket::onDisconnected()
{
    if (socket && socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
        qWarning().noquote() << Q_FUNC_INFO << "Closed: a message was larger than"
                             << socket->maxAllowedIncomingMessageSize() << "bytes.";
    Q_EMIT socketDisconnected();
}

} // namespace nuvel
