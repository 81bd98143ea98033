/*
 * Accepts the engine's connections on loopback, reads one request head from each, checks where it
 * leads and then relays bytes both ways. WebProxyServer takes a socket once its other end is found
 * to be in this process and wraps it in a WebProxyConnection, which is driven by socket signals
 * and one timer: parseHead, connectTo, connectNext, onUpstreamConnected, then pump until onClosed.
 * A refused or failed request is answered through reply, and finish ends the connection. Server,
 * connections and sockets live on the WebProxy's thread; its constructor and destructor reach them
 * by blocking calls, so they need no locks.
 */
#include "app/webproxy.h"

#include "services/remotetargetpolicy.h"

#include <QDebug>
#include <QFile>
#include <QHostInfo>
#include <QNetworkProxyFactory>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <list>

namespace nuvel {
namespace {

using Clock = std::chrono::steady_clock;

// Bytes moved at once, and held unsent for the other side before reading stops.
constexpr qint64 kChunk = 64 * 1024;
constexpr qint64 kMaxBuffered = 256 * 1024;

QByteArray procAddress(quint16 port)
{
    return "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
}

// The kernel's inode of the loopback socket from port `from` to port `to`, 0 if none.
quint64 loopbackSocketInode(quint16 from, quint16 to)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray local = procAddress(from);
    const QByteArray remote = procAddress(to);
    // Each end of a loopback connection has its own row, so the order of the ports picks the end:
    // from 50000 to 40000 looks for local 0100007F:C350 and remote 0100007F:9C40. Field 9 is the
    // inode.
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 9 && fields[1] == local && fields[2] == remote)
            return fields[9].toULongLong();
    }
    return 0;
}

bool isSocketOfThisProcess(quint64 inode)
{
    // 0 means that no row was found, so it must fail before the search.
    if (inode == 0)
        return false;
    const QByteArray wanted = "socket:[" + QByteArray::number(inode) + ']';
    DIR* fds = opendir("/proc/self/fd");
    if (!fds)
        return false;
    bool found = false;
    char target[64];
    while (const dirent* entry = readdir(fds)) {
        const QByteArray path = QByteArray("/proc/self/fd/") + entry->d_name;
        const ssize_t length = readlink(path.constData(), target, sizeof target);
        // readlink adds no terminating zero, so the comparison uses the length it returned.
        if (length > 0 && QByteArray(target, int(length)) == wanted) {
            found = true;
            break;
        }
    }
    closedir(fds);
    return found;
}

// Request headers that belong to the hop to this proxy, not to the origin.
bool isHopHeader(const QByteArray& line)
{
    const QByteArray name = line.left(line.indexOf(':')).trimmed().toLower();
    return name == "proxy-connection" || name == "proxy-authorization" || name == "connection" || name == "keep-alive";
}

} // namespace

class WebProxyConnection;

class WebProxyServer : public QTcpServer
{
public:
    void remove(WebProxyConnection* connection);

protected:
    void incomingConnection(qintptr handle) override;

private:
    // The server owns the connections as their QObject parent; the list is for counting them and
    // finding the oldest. finish takes a connection out before its deletion.
    std::list<WebProxyConnection*> m_connections;
    bool m_foreignLogged = false;
};

// One client connection: its request head, the lookup, then the tunnel.
class WebProxyConnection : public QObject
{
public:
    WebProxyConnection(WebProxyServer* server, QTcpSocket* client)
        : QObject(server)
        , m_server(server)
        , m_client(client)
    {
        client->setParent(this);
        // A full read buffer stops the socket reading, so TCP itself slows a sender that outruns
        // the other side.
        client->setReadBufferSize(kMaxBuffered);
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] { onTimeout(); });
        connect(client, &QTcpSocket::readyRead, this, [this] { onClientData(); });
        // Bytes leaving for the client make room again, which resumes a relay that pump had
        // paused.
        connect(client, &QTcpSocket::bytesWritten, this, [this] { pump(m_upstream, m_client); });
        connect(client, &QTcpSocket::disconnected, this, [this] { onClosed(m_client, m_upstream); });
        m_timer.start(WebProxy::kHeadTimeout);
    }

    ~WebProxyConnection() override
    {
        if (m_lookup >= 0)
            QHostInfo::abortHostLookup(m_lookup);
    }

    Clock::time_point lastActive() const { return m_lastActive; }

    // Ends at once, both sides.
    void finish()
    {
        if (m_finished)
            return;
        // Set before the aborts: they can emit disconnected at once, and onClosed then comes back
        // here. Deletion is deferred because the caller may be a slot run by one of these sockets.
        m_finished = true;
        m_timer.stop();
        m_client->abort();
        if (m_upstream)
            m_upstream->abort();
        m_server->remove(this);
        deleteLater();
    }

private:
    // The stage only moves forward. It decides what client data, a closed socket and a timeout
    // mean; Connecting includes the host lookup.
    enum class Stage { Head, Connecting, Piping, Closing };

    void onClientData()
    {
        if (m_stage == Stage::Piping) {
            pump(m_client, m_upstream);
            return;
        }
        if (m_stage == Stage::Closing) {
            m_client->readAll();
            return;
        }
        if (m_stage != Stage::Head)
            return; // read once connected
        // One byte over the limit is enough to tell that a head is too long. With 16000 bytes
        // held, at most 385 more are read; the remainder waits in the socket.
        m_head += m_client->read(WebProxy::kMaxHeadBytes + 1 - m_head.size());
        const int end = m_head.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_head.size() > WebProxy::kMaxHeadBytes)
                reply("431 Request Header Fields Too Large");
            return;
        }
        // Bytes past the blank line are body or early tunnel data and are kept for the upstream.
        // The head keeps the first CRLF of the four bytes, so its last header line still ends like
        // the others.
        m_rest = m_head.mid(end + 4);
        m_head.truncate(end + 2);
        parseHead();
    }

    void parseHead()
    {
        const int lineEnd = m_head.indexOf("\r\n");
        const QList<QByteArray> request = m_head.left(lineEnd).split(' ');
        if (request.size() != 3 || !request[2].startsWith("HTTP/1.")) {
            reply("400 Bad Request");
            return;
        }
        const QByteArray& target = request[1];
        m_tunnel = request[0] == "CONNECT";
        QUrl url;
        if (m_tunnel) {
            // The prefix lets QUrl split the target: example.com:443 gives that host and port 443.
            // Without a port the default below is -1, which is refused.
            url = QUrl(QStringLiteral("https://") + QString::fromLatin1(target), QUrl::StrictMode);
        } else {
            url = QUrl(QString::fromLatin1(target), QUrl::StrictMode);
            if (url.scheme() != QLatin1String("http")) {
                reply("400 Bad Request");
                return;
            }
            // The origin gets the path alone, and closes after its answer: a
            // later request on this connection may be for another host.
            const int slash = target.indexOf('/', int(qstrlen("http://")));
            QByteArray head = request[0] + ' ' + (slash < 0 ? QByteArray("/") : target.mid(slash)) + ' ' + request[2]
                              + "\r\n";
            for (const QByteArray& line : m_head.mid(lineEnd + 2).split('\n')) {
                if (!line.trimmed().isEmpty() && !isHopHeader(line))
                    head += line + '\n';
            }
            m_rest.prepend(head + "Connection: close\r\n\r\n");
            m_answerHead = true;
        }
        m_head.clear();
        m_host = url.host();
        m_port = url.port(m_tunnel ? -1 : 80);
        if (!url.isValid() || m_host.isEmpty() || m_port <= 0 || (m_tunnel && !url.path().isEmpty())) {
            reply("400 Bad Request");
            return;
        }
        m_url = url;
        m_stage = Stage::Connecting;
        // Started once for the lookup and all connection attempts together, so more addresses do
        // not mean more time.
        m_timer.start(WebProxy::kConnectTimeout);
        const QHostAddress literal(m_host);
        if (!literal.isNull()) {
            connectTo({literal});
            return;
        }
        m_lookup = QHostInfo::lookupHost(m_host, this, [this](const QHostInfo& info) {
            m_lookup = -1;
            connectTo(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>());
        });
    }

    // The one answer of the lookup decides, and is where the connection goes.
    void connectTo(const QList<QHostAddress>& addresses)
    {
        if (addresses.isEmpty()) {
            qWarning().noquote() << "[Web view] Request failed:" << m_host << "- host did not resolve";
            reply("502 Bad Gateway");
            return;
        }
        const QString why = RemoteTargetPolicy::refuseAddresses(addresses);
        if (!why.isEmpty()) {
            qWarning().noquote() << "[Web view] Request refused:" << m_host << "-" << why;
            reply("403 Forbidden");
            return;
        }
        m_upstream = new QTcpSocket(this);
        m_upstream->setProxy(upstreamProxy());
        m_upstream->setReadBufferSize(kMaxBuffered);
        connect(m_upstream, &QTcpSocket::connected, this, [this] { onUpstreamConnected(); });
        connect(m_upstream, &QTcpSocket::readyRead, this, [this] { pump(m_upstream, m_client); });
        connect(m_upstream, &QTcpSocket::bytesWritten, this, [this] { pump(m_client, m_upstream); });
        connect(m_upstream, &QTcpSocket::disconnected, this, [this] { onClosed(m_upstream, m_client); });
        // Once the relay runs, errors are left to the disconnected signal, whose handler still
        // forwards what was received.
        connect(m_upstream, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
            if (m_stage != Stage::Connecting)
                return;
            // m_next is the index of the next untried address. With two addresses the first
            // failure finds 1 < 2 and tries again; the second finds 2 and answers 502.
            if (m_next < m_addresses.size()) {
                // The socket takes a new connect once it has left this one.
                QMetaObject::invokeMethod(this, [this] { connectNext(); }, Qt::QueuedConnection);
                return;
            }
            qWarning().noquote() << "[Web view] Request failed:" << m_host << "-" << m_upstream->errorString();
            reply("502 Bad Gateway");
        });
        m_addresses = addresses;
        connectNext();
    }

    // The next address of the checked answer, and only those.
    void connectNext()
    {
        // The queued call may arrive after a timeout has moved the stage on. Connecting by
        // address, not by name, keeps a second lookup from giving another answer.
        if (m_stage == Stage::Connecting)
            m_upstream->connectToHost(m_addresses.at(m_next++), quint16(m_port));
    }

    // The configured proxy for this destination, by its name; none for a direct one.
    QNetworkProxy upstreamProxy() const
    {
        // The first HTTP or SOCKS5 entry wins, a direct entry ends the search and other kinds are
        // skipped. The explicit NoProxy keeps the socket from falling back to the application's
        // default proxy.
        for (const QNetworkProxy& proxy : QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(m_url))) {
            if (proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::Socks5Proxy)
                return proxy;
            if (proxy.type() == QNetworkProxy::NoProxy)
                break;
        }
        return QNetworkProxy(QNetworkProxy::NoProxy);
    }

    void onUpstreamConnected()
    {
        // The stage comes first, as pump does nothing outside Piping. The last pump fetches what
        // the client sent during the connect, for which no new readyRead may come.
        m_stage = Stage::Piping;
        if (m_tunnel)
            m_client->write("HTTP/1.1 200 Connection established\r\n\r\n");
        m_upstream->write(m_rest);
        m_rest.clear();
        touch();
        pump(m_client, m_upstream);
    }

    void pump(QTcpSocket* from, QTcpSocket* to)
    {
        if (m_stage != Stage::Piping || !from || !to)
            return;
        bool moved = false;
        // The limit is tested before each chunk, so it can be passed by less than one chunk: with
        // 200 KB unsent another 64 KB goes in, and at 264 KB the loop waits for bytesWritten.
        while (from->bytesAvailable() > 0 && to->bytesToWrite() < kMaxBuffered) {
            QByteArray bytes = from->read(kChunk);
            if (from == m_upstream && m_answerHead && !answerHead(&bytes))
                return;
            to->write(bytes);
            moved = true;
        }
        if (moved)
            touch();
    }

    // Puts "Connection: close" first in the origin's answer, so the engine
    // does not send this connection another request; false while the status
    // line is not yet whole.
    bool answerHead(QByteArray* bytes)
    {
        // Pieces gather in m_status until the first CRLF, then the whole replaces bytes. "HTTP/1.1
        // 200 OK", CRLF, "Server: x" gets the new header between the two lines; later chunks pass
        // unchanged.
        m_status += *bytes;
        const int end = m_status.indexOf("\r\n");
        if (end < 0) {
            if (m_status.size() > WebProxy::kMaxHeadBytes)
                finish();
            return false;
        }
        *bytes = m_status.left(end + 2) + "Connection: close\r\n" + m_status.mid(end + 2);
        m_status.clear();
        m_answerHead = false;
        return true;
    }

    void onClosed(QTcpSocket* side, QTcpSocket* other)
    {
        if (m_stage == Stage::Piping && other && other->state() == QAbstractSocket::ConnectedState) {
            // What the closed side still sent goes through before the other side closes.
            while (side->bytesAvailable() > 0) {
                const QByteArray bytes = side->read(kChunk);
                if (side == m_upstream && m_answerHead)
                    break;
                other->write(bytes);
            }
            // Closes only after the pending writes are sent; the timer bounds that wait, and
            // either way finish follows.
            other->disconnectFromHost();
            m_stage = Stage::Closing;
            m_timer.start(WebProxy::kHeadTimeout);
            return;
        }
        finish();
    }

    void reply(const char* status)
    {
        if (m_finished)
            return;
        // In this stage further client data is discarded, and the client's disconnect or the timer
        // leads to finish.
        m_stage = Stage::Closing;
        m_client->write(QByteArray("HTTP/1.1 ") + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        m_client->disconnectFromHost();
        m_timer.start(WebProxy::kHeadTimeout);
    }

    void touch()
    {
        // Runs only when bytes have moved, so a silent connection both times out and is first to
        // be displaced.
        m_lastActive = Clock::now();
        m_timer.start(WebProxy::kIdleTimeout);
    }

    void onTimeout()
    {
        // Only here is the client still owed an answer; a timeout in the other stages just ends
        // the connection.
        if (m_stage == Stage::Connecting) {
            qWarning().noquote() << "[Web view] Request failed:" << m_host << "- no answer in time";
            QHostInfo::abortHostLookup(m_lookup);
            m_lookup = -1;
            if (m_upstream)
                m_upstream->abort();
            reply("504 Gateway Timeout");
            return;
        }
        finish();
    }

    WebProxyServer* const m_server;
    QTcpSocket* const m_client;
    QTcpSocket* m_upstream = nullptr;
    QTimer m_timer;
    Stage m_stage = Stage::Head;
    QByteArray m_head;
    QByteArray m_rest;
    QByteArray m_status;
    QUrl m_url;
    QString m_host;
    int m_port = -1;
    QList<QHostAddress> m_addresses;
    int m_next = 0;
    int m_lookup = -1;
    bool m_tunnel = false;
    bool m_answerHead = false;
    bool m_finished = false;
    Clock::time_point m_lastActive = Clock::now();
};

void WebProxyServer::remove(WebProxyConnection* connection)
{
    m_connections.remove(connection);
}

void WebProxyServer::incomingConnection(qintptr handle)
{
    auto* socket = new QTcpSocket;
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    // Only the engine, inside this process, may use it: not another program
    // or user of this machine. A client gone already is refused as well.
    if (!isSocketOfThisProcess(loopbackSocketInode(socket->peerPort(), serverPort()))) {
        if (!m_foreignLogged)
            qWarning() << "[Web view] Proxy connection refused: not from a socket of this process";
        m_foreignLogged = true;
        socket->abort();
        delete socket;
        return;
    }
    if (int(m_connections.size()) >= WebProxy::kMaxConnections) {
        // finish removes the oldest from the list at once, so 96 connections become 95 before the
        // new one is added.
        const auto oldest = std::min_element(m_connections.begin(), m_connections.end(),
                                             [](const WebProxyConnection* a, const WebProxyConnection* b) {
                                                 return a->lastActive() < b->lastActive();
                                             });
        (*oldest)->finish();
    }
    m_connections.push_back(new WebProxyConnection(this, socket));
}

WebProxy::WebProxy(QObject* parent)
    : QObject(parent)
{
    m_thread.setObjectName(QStringLiteral("webproxy"));
    m_thread.start();
    // Has no parent, because an object with one cannot be moved to another thread.
    m_server = new WebProxyServer;
    m_server->moveToThread(&m_thread);
    quint16 port = 0;
    // Listening must happen on the server's own thread. Blocking keeps the reference to port valid
    // and has proxy() ready when the constructor returns.
    QMetaObject::invokeMethod(
        m_server,
        [this, &port] {
            m_server->setMaxPendingConnections(WebProxy::kMaxConnections);
            if (m_server->listen(QHostAddress::LocalHost, 0))
                port = m_server->serverPort();
        },
        Qt::BlockingQueuedConnection);
    // m_proxy then stays NoProxy, which WebProfileGuard takes as the sign to refuse all pages.
    if (port == 0) {
        qCritical().noquote() << "[Web view] Cannot start the proxy:" << m_server->errorString();
        return;
    }
    m_proxy = QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port);
}

WebProxy::~WebProxy()
{
    // The sockets and timers must be destroyed on their own thread, and while its event loop still
    // runs, so quit comes after.
    QMetaObject::invokeMethod(m_server, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

} // namespace nuvel
