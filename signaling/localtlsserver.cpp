#include "signaling/localtlsserver.h"

#include "signaling/tlsclienthello.h"

#include <QDebug>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QSslSocket>
#include <QTimer>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace nuvel {

namespace {
// A ClientHello larger than this is judged by the TLS library.
constexpr int kMaxHelloBytes = 16384;
// A client that has not sent its ClientHello, or has not finished the
// handshake after it, within this time is closed.
constexpr int kHelloDeadlineMs = 10000;
// When only part of a ClientHello has arrived, look again after this pause
// (the bytes stay readable, so the notifier would fire without pause).
constexpr int kRetryMs = 20;

QString peerOf(qintptr descriptor)
{
    sockaddr_storage address {};
    socklen_t length = sizeof(address);
    if (::getpeername(int(descriptor), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return QString();
    return QHostAddress(reinterpret_cast<sockaddr*>(&address)).toString();
}
} // namespace

LocalTlsServer::LocalTlsServer(QObject* parent)
    : QTcpServer(parent)
{
}

LocalTlsServer::~LocalTlsServer()
{
    const QList<qintptr> descriptors = waiting.keys();
    for (qintptr descriptor : descriptors) {
        release(descriptor);
        ::close(int(descriptor));
    }
}

void LocalTlsServer::incomingConnection(qintptr descriptor)
{
    Waiting entry;
    entry.notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    entry.deadline = new QTimer(this);
    entry.deadline->setSingleShot(true);
    connect(entry.notifier, &QSocketNotifier::activated, this, [this, descriptor] { inspect(descriptor); });
    connect(entry.deadline, &QTimer::timeout, this, [this, descriptor] {
        qWarning().noquote() << Q_FUNC_INFO << "Closed a local connection from" << peerOf(descriptor)
                             << ": no TLS handshake within" << kHelloDeadlineMs / 1000 << "s";
        release(descriptor);
        ::close(int(descriptor));
    });
    entry.deadline->start(kHelloDeadlineMs);
    waiting.insert(descriptor, entry);
}

void LocalTlsServer::release(qintptr descriptor)
{
    const Waiting entry = waiting.take(descriptor);
    delete entry.notifier;
    delete entry.deadline;
}

void LocalTlsServer::inspect(qintptr descriptor)
{
    auto it = waiting.find(descriptor);
    if (it == waiting.end())
        return;
    unsigned char buffer[kMaxHelloBytes];
    const ssize_t got = ::recv(int(descriptor), buffer, sizeof(buffer), MSG_PEEK | MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    if (got <= 0) {
        release(descriptor);
        ::close(int(descriptor));
        return;
    }
    switch (inspectClientHello(buffer, std::size_t(got))) {
    case ClientHelloVerdict::NeedMore:
        if (got < kMaxHelloBytes) {
            it->notifier->setEnabled(false);
            QSocketNotifier* notifier = it->notifier;
            QTimer::singleShot(kRetryMs, notifier, [notifier] { notifier->setEnabled(true); });
            return;
        }
        encrypt(descriptor);
        return;
    case ClientHelloVerdict::Accept:
        encrypt(descriptor);
        return;
    case ClientHelloVerdict::RefuseVersion:
        qWarning().noquote() << Q_FUNC_INFO << "Refused a local connection from" << peerOf(descriptor)
                             << ": the client offers no TLS version of 1.2 or later";
        release(descriptor);
        ::send(int(descriptor), kProtocolVersionAlert, sizeof(kProtocolVersionAlert), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::shutdown(int(descriptor), SHUT_RDWR);
        ::close(int(descriptor));
        return;
    }
}

void LocalTlsServer::encrypt(qintptr descriptor)
{
    release(descriptor);
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(int(descriptor));
        delete socket;
        return;
    }
    socket->setSslConfiguration(ssl);
    connect(socket, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), this,
            [this](const QList<QSslError>& errors) { Q_EMIT sslErrors(errors); });
    // A handshake that fails ends the connection; nothing else refers to the socket then.
    const QMetaObject::Connection cleanup =
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    // A client that stops halfway through the handshake would hold the socket for good.
    QTimer::singleShot(kHelloDeadlineMs, socket, [socket] {
        if (socket->isEncrypted())
            return;
        qWarning().noquote() << Q_FUNC_INFO << "Closed a local connection from" << socket->peerAddress().toString()
                             << ": TLS handshake not finished within" << kHelloDeadlineMs / 1000 << "s";
        socket->abort();
        socket->deleteLater();
    });
    connect(socket, &QSslSocket::encrypted, this, [this, socket, cleanup] {
        QObject::disconnect(cleanup);
        socket->disconnect(this);
        socket->setParent(nullptr);
        Q_EMIT encryptedConnection(socket);
    });
    socket->startServerEncryption();
}

} // namespace nuvel
