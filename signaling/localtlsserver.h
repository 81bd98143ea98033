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
// handed on by encryptedConnection. Lives on the thread that owns it.
class LocalTlsServer : public QTcpServer
{
    Q_OBJECT
public:
    explicit LocalTlsServer(QObject* parent = nullptr);
    ~LocalTlsServer() override;

    void setSslConfiguration(const QSslConfiguration& configuration) { ssl = configuration; }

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
    void encrypt(qintptr descriptor);

    QSslConfiguration ssl;
    // Connections whose ClientHello is still awaited.
    QHash<qintptr, Waiting> waiting;
};

} // namespace nuvel
