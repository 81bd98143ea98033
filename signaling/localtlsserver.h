#pragma once

#include <QHash>
#include <QList>
#include <QSslConfiguration>
#include <QSslError>
#include <QTcpServer>

class QSslSocket;
class QSocketNotifier;
class QTimer;

namespace nuvel {

// The TLS side of the local server. Before a connection is handed to the TLS
// library, its ClientHello is read without consuming it: a client that offers
// only versions older than TLS 1.2 gets a "protocol_version" alert and is
// closed (Qt would end such a handshake without telling the client why).
// Every other connection is encrypted with the configured TLS settings and
// handed on by encryptedConnection. Connections still in their handshake are
// limited in total and per peer address; more are closed at accept. Lives on
// the thread that owns it.
class LocalTlsServer : public QTcpServer
{
    Q_OBJECT
public:
    explicit LocalTlsServer(QObject* parent = nullptr);
    ~LocalTlsServer() override;

    void setSslConfiguration(const QSslConfiguration& configuration) { ssl = configuration; }
    // Handshakes under way at once, in total and from one address.
    void setHandshakeLimits(int total, int perAddress);

Q_SIGNALS:
    // The receiver takes ownership of the socket.
    void encryptedConnection(QSslSocket* socket);
    void sslErrors(QList<QSslError> errors);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Waiting
    {
        QSocketNotifier* notifier = nullptr; // child
        QTimer* deadline = nullptr; // child
    };
    void inspect(qintptr descriptor);
    void release(qintptr descriptor);
    // Closes a connection whose ClientHello is awaited.
    void drop(qintptr descriptor);
    void encrypt(qintptr descriptor);
    void handshakeEnded(const QString& address);

    QSslConfiguration ssl;
    int maxHandshakes = 32;
    int maxHandshakesPerAddress = 8;
    // Connections from accept until encrypted or closed, by peer address.
    QHash<QString, int> handshakes;
    int handshakeCount = 0;
    qint64 lastFullLog = 0;
    bool fullLogged = false;
    // Peer address of each connection whose ClientHello is awaited.
    QHash<qintptr, QString> addresses;
    // Connections whose ClientHello is still awaited.
    QHash<qintptr, Waiting> waiting;
};

} // namespace nuvel
