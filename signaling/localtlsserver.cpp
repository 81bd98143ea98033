/*
 * Takes each accepted TCP descriptor from a first look at its ClientHello to a finished TLS
 * handshake, or closes it on the way. incomingConnection counts the connection and watches for its
 * bytes, inspect judges them, and encrypt passes the descriptor to a QSslSocket that is announced
 * once encrypted. The total and per-address counts rise once at accept, and either drop or the
 * handler set up in encrypt lowers them again.
 */
#include "signaling/localtlsserver.h"

#include "signaling/tlsclienthello.h"

#include <QDateTime>
#include <QDebug>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QSslSocket>
#include <QTimer>

#include <cerrno>
#include <memory>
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
// A full handshake table is logged at most this often.
constexpr qint64 kFullLogIntervalMs = 60 * 1000;

// A failed lookup gives a null string, so all such connections share one per-address count.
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

void LocalTlsServer::setHandshakeLimits(int total, int perAddress)
{
    maxHandshakes = total;
    maxHandshakesPerAddress = perAddress;
}

void LocalTlsServer::handshakeEnded(const QString& address)
{
    --handshakeCount;
    auto it = handshakes.find(address);
    // An address leaves the hash at zero, so the hash doesn't grow with every peer ever seen.
    if (it != handshakes.end() && --it.value() <= 0)
        handshakes.erase(it);
}

void LocalTlsServer::incomingConnection(qintptr descriptor)
{
    const QString address = peerOf(descriptor);
    const int fromAddress = handshakes.value(address);
    // With the limits 32 and 8, a ninth handshake from one address is refused even if the total is
    // only 8.
    if (handshakeCount >= maxHandshakes || fromAddress >= maxHandshakesPerAddress) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (!fullLogged || now - lastFullLog >= kFullLogIntervalMs) {
            fullLogged = true;
            lastFullLog = now;
            qWarning().noquote() << Q_FUNC_INFO << "Closed a local connection from" << address << ":" << handshakeCount
                                 << "TLS handshakes under way," << fromAddress << "from this address; the maximum is"
                                 << maxHandshakes << "and" << maxHandshakesPerAddress << "per address";
        }
        ::close(int(descriptor));
        return;
    }
    ++handshakeCount;
    ++handshakes[address];
    addresses.insert(descriptor, address);
    Waiting entry;
    entry.notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    entry.deadline = new QTimer(this);
    entry.deadline->setSingleShot(true);
    connect(entry.notifier, &QSocketNotifier::activated, this, [this, descriptor] { inspect(descriptor); });
    connect(entry.deadline, &QTimer::timeout, this, [this, descriptor] {
        qWarning().noquote() << Q_FUNC_INFO << "Closed a local connection from" << peerOf(descriptor)
                             << ": no TLS handshake within" << kHelloDeadlineMs / 1000 << "s";
        drop(descriptor);
    });
    entry.deadline->start(kHelloDeadlineMs);
    waiting.insert(descriptor, entry);
}

// Leaves the descriptor open but ends its watching. This must come before a close, since the
// system may reuse the number and a leftover timer would then drop the new connection.
void LocalTlsServer::release(qintptr descriptor)
{
    const Waiting entry = waiting.take(descriptor);
    delete entry.notifier;
    delete entry.deadline;
}

void LocalTlsServer::drop(qintptr descriptor)
{
    release(descriptor);
    ::close(int(descriptor));
    // The address is taken here, not in release, because encrypt calls release first and still
    // needs the address.
    handshakeEnded(addresses.take(descriptor));
}

void LocalTlsServer::inspect(qintptr descriptor)
{
    auto it = waiting.find(descriptor);
    if (it == waiting.end())
        return;
    unsigned char buffer[kMaxHelloBytes];
    // MSG_PEEK leaves the bytes in the socket, so the TLS library later reads the same ClientHello
    // from its start.
    const ssize_t got = ::recv(int(descriptor), buffer, sizeof(buffer), MSG_PEEK | MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    // Zero means the peer closed its side; the errors handled above only mean trying again later.
    if (got <= 0) {
        drop(descriptor);
        return;
    }
    switch (inspectClientHello(buffer, std::size_t(got))) {
    case ClientHelloVerdict::NeedMore:
        // After 300 bytes, for example, the notifier rests for 20 ms while the deadline keeps
        // running. A full buffer of 16384 bytes can't show more on another look, so it goes on to
        // TLS.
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
        ::send(int(descriptor), kProtocolVersionAlert, sizeof(kProtocolVersionAlert), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::shutdown(int(descriptor), SHUT_RDWR);
        drop(descriptor);
        return;
    }
}

void LocalTlsServer::encrypt(qintptr descriptor)
{
    release(descriptor);
    auto* socket = new QSslSocket(this);
    // On failure addresses still holds the entry, so drop lowers the right count; its second
    // release finds nothing to delete.
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        drop(descriptor);
        return;
    }
    // The handshake counts until the socket is encrypted or gone.
    const QString address = addresses.take(descriptor);
    // Two connections below hold their own copy of ended, so the flag is shared to let only the
    // first call lower the count.
    auto counted = std::make_shared<bool>(true);
    const auto ended = [this, address, counted] {
        if (*counted) {
            *counted = false;
            handshakeEnded(address);
        }
    };
    connect(socket, &QObject::destroyed, this, ended);
    socket->setSslConfiguration(ssl);
    connect(socket, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), this,
            [this](const QList<QSslError>& errors) { Q_EMIT sslErrors(errors); });
    // A handshake that fails ends the connection; nothing else refers to the socket then.
    const QMetaObject::Connection cleanup =
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    // A client that stops halfway through the handshake would hold the socket for good.
    QTimer::singleShot(kHelloDeadlineMs, socket, [socket] {
        // The timer also fires for a socket already handed on, if it still lives. A slow client
        // can hold its place for about 20 s: 10 for the ClientHello and 10 here.
        if (socket->isEncrypted())
            return;
        qWarning().noquote() << Q_FUNC_INFO << "Closed a local connection from" << socket->peerAddress().toString()
                             << ": TLS handshake not finished within" << kHelloDeadlineMs / 1000 << "s";
        socket->abort();
        socket->deleteLater();
    });
    connect(socket, &QSslSocket::encrypted, this, [this, socket, cleanup, ended] {
        ended();
        // The new owner decides the socket's lifetime, so the automatic deletion, the handlers
        // here and the parent all go before the signal.
        QObject::disconnect(cleanup);
        socket->disconnect(this);
        socket->setParent(nullptr);
        Q_EMIT encryptedConnection(socket);
    });
    socket->startServerEncryption();
}

} // namespace nuvel
