/*
 * Wraps a WebSocket so that incoming text and binary frames both leave as bytes through
 * messageReceived, and remembers the kind of the latest frame for replies. send checks the bytes
 * still queued before handing over a message, whose serialised forms OutgoingMessage caches for
 * reuse across sockets. The wrapper owns the WebSocket, while the transport below it is only
 * borrowed to measure the queue and force a reset.
 */
#include "signaling/rududsocket.h"

#include "signaling/signalinglimits.h"
#include "signaling/threadaffinity.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslSocket>
#include <QWebSocket>

#include <sys/socket.h>

namespace nuvel {

namespace {

QByteArray compactJson(const QJsonValue& value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // Numbers, booleans and null have no document form here and become an empty message.
    return {};
}

} // namespace

// Filled on first use. A string value goes out as its bare UTF-8 text, without JSON quotes, so
// text that is already serialised is not encoded twice.
const QByteArray& OutgoingMessage::bytes() const
{
    if (!m_bytes)
        m_bytes = value.isString() ? value.toString().toUtf8() : compactJson(value);
    return *m_bytes;
}

const QString& OutgoingMessage::text() const
{
    if (!m_text)
        m_text = value.isString() ? value.toString() : QString::fromUtf8(bytes());
    return *m_text;
}

RududSocket::RududSocket(QWebSocket* webSocket, QObject* parent, QAbstractSocket* tcp)
    : QObject(parent)
    , socket(webSocket)
    , transport(tcp)
{
    // Lets socketError carry its argument through queued connections.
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
    // A negative value cast to quint64 would become a huge cap, so non-positive values leave the
    // present cap in place.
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

void RududSocket::abort()
{
    if (!socket)
        return;
    // Without a known transport, or with a descriptor of -1, the reset option is skipped and the
    // connection is still aborted below.
    if (transport && transport->socketDescriptor() >= 0) {
        // Without a zero linger the kernel would go on trying to deliver the queue.
        const struct linger reset {1, 0};
        ::setsockopt(int(transport->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    socket->abort();
}

qint64 RududSocket::queuedBytes() const
{
    if (!socket)
        return 0;
    qint64 bytes = socket->bytesToWrite();
    // Under TLS, data already encrypted waits in a second buffer: 300 plain and 500 encrypted
    // bytes count as 800.
    if (auto* tls = qobject_cast<QSslSocket*>(transport))
        bytes += tls->encryptedBytesToWrite();
    return bytes;
}

RududSocket::~RududSocket()
{
    if (!socket)
        return;
    // Disconnected first, so that closing cannot call back into an object being destroyed.
    socket->disconnect(this);
    if (socket->state() == QAbstractSocket::ConnectedState)
        socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
    // Deletion is deferred because the destructor may run inside one of this socket's own signals.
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

// False is kept for a full queue; a message dropped for lack of a socket or frame kind counts as
// true.
bool RududSocket::send(const OutgoingMessage& message)
{
    LUMARO_ASSERT_OWN_THREAD(this);
    if (!socket)
        return true;
    // The client has not spoken yet, so its frame kind is unknown.
    if (m_frameKind == FrameNone)
        return true;
    const qint64 queued = queuedBytes();
    // With a limit of 1000 and 900 bytes queued, a message of 100 is sent and one of 101 refused.
    // The size is that of the UTF-8 form, also for text frames.
    if (sendQueueLimit > 0 && queued > 0 && queued + message.bytes().size() > sendQueueLimit)
        return false;
    if (m_frameKind == FrameBinary)
        socket->sendBinaryMessage(message.bytes());
    else
        socket->sendTextMessage(message.text());
    return true;
}

void RududSocket::onDisconnected()
{
    // This close code follows from the caps set in the constructor or by setMaxMessageSize; the
    // log names the one in force.
    if (socket && socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
        qWarning().noquote() << Q_FUNC_INFO << "Closed: a message was larger than"
                             << socket->maxAllowedIncomingMessageSize() << "bytes.";
    Q_EMIT socketDisconnected();
}

} // namespace nuvel
