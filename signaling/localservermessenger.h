#pragma once

#include "signaling/messengerinterface.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QNetworkInterface>
#include <QSslError>
#include <QString>
#include <QTimer>

class QWebSocketServer;

namespace qtbonjour {
class BonjourServiceRegister;
}

namespace nuvel {

class LocalTlsServer;
class RududSocket;

// The messenger of the signalling thread: the receiver's secure WebSocket
// server for local clients, routing by "to" between them and the receiver's
// signalling objects, and the receiver's DNS-SD advertisement. Everything here
// (server, client sockets, registrations' owner side) lives on the thread that
// owns this object, the signalling thread in the program; every slot runs there.
//
// A local client's socket goes through three stages: connected (it may only
// register or ask for capabilities, and receives no broadcast), registering
// (its registration waits for the meeting's answer) and admitted (its uid is
// fixed, and its later messages carry that uid as "from" and "source").
class LocalServerMessenger : public MessengerInterface
{
    Q_OBJECT
public:
    explicit LocalServerMessenger(QObject* parent = nullptr);
    ~LocalServerMessenger() override;

    // Local-only mode (no cloud) or the parameters' own choice.
    bool init(bool localConnection, QJsonObject params);
    bool startLocalServer();
    void stopLocalServer();
    // The first open socket carrying that uid, admitted sockets first; null when none.
    RududSocket* findClient(const QString& uid) const;
    bool isReceiverAddress(const QString& address) const;
    static QString getIP(const QNetworkInterface& networkInterface);

    bool isListening() const;
    quint16 serverPort() const;

public Q_SLOTS:
    bool init(QJsonObject params) override;
    bool logout() override;
    void send(QJsonValue message) override;

    void onSendMessage(QJsonValue message);
    void onInitLocalServerMessenger(bool localConnection, QJsonObject params);
    void onTerminate(QString meetingID);
    void onLogout();
    void removeLocalClient(QString uid);
    // Written by the meeting (queued) when its identifier changes.
    void setMeetingId(QString meetingId);
    // Written by the meeting's signalling objects (queued): false in lobby mode.
    void setBroadcastAllowed(bool allowed);
    // Re-publishes the advertisement on the given interfaces (a copy made on
    // the GUI thread, where the system manager keeps the list).
    void onPublishMarquelService(QList<QNetworkInterface> interfaces);
    void onInternetChanged(bool internet);

    void onNewConnection();
    void onSslErrors(QList<QSslError> errors);
    void processLocalMessage(QByteArray message);
    void processRemoteMessage(QJsonValue message);
    void onSocketDisconnected();
    void socketError(QAbstractSocket::SocketError error);

Q_SIGNALS:
    void meetingCreated(QString meetingId, QString meetingUuid, QString mucJid, QString branding, int lobbySize);
    void meetingTerminated(QString meetingId);
    void loginFail();
    void disconnected();
    void userDisconnected(QString id);
    void socketDisconnected();
    // The advertisement of one interface is registered (or refused) with the mDNS daemon.
    void serviceRegistered(QString interfaceName);
    void serviceRegistrationFailed(QString interfaceName, int error);

private:
    enum class Stage { Connected, Registering, Admitted, Closing };
    struct ClientState
    {
        Stage stage = Stage::Connected;
        int failures = 0;
        int missedPongs = 0;
        bool awaitingPong = false;
        bool userDisconnectedSent = false;
        QHostAddress address;
    };
    struct Backoff
    {
        QDeadlineTimer until;
        int seconds = 0;
    };

    void handleRegistration(RududSocket* socket, ClientState& state, QJsonObject& message);
    void applyRegistrationAnswer(RududSocket* socket, ClientState& state, const QJsonObject& message);
    void countFailure(RududSocket* socket, ClientState& state);
    void refuseRegistration(RududSocket* socket, ClientState& state, const QString& uid, int reason);
    // Why the uid may not name a new client; empty when it may.
    QString uidRefusal(const QString& uid, const RududSocket* requester) const;
    void closeClient(RududSocket* socket, int closeCode);
    void deliver(RududSocket* socket, const QJsonObject& message);
    void emitUserDisconnected(RududSocket* socket);
    void withdrawAdvertisement();
    void onKeepAliveTimeout();

    // Children of this object: the TLS listener, and the WebSocket server
    // (without TLS of its own) that takes its encrypted connections.
    LocalTlsServer* tlsServer = nullptr;
    QWebSocketServer* server = nullptr;
    // Owned, in order of acceptance; deleted (later) when they disconnect.
    QList<RududSocket*> clients;
    QHash<RududSocket*, ClientState> states;
    // Peer addresses whose next connections are refused until the deadline.
    QHash<QString, Backoff> backoffs;
    QTimer keepAlive;
    QString pin;
    QString meetingId;
    bool localConnection = false;
    bool broadcastAllowed = true;
    const qint64 maxMessageBytes;
    const int maxConnections;
    // Owned: each is deleted through deleteLater on its own thread when withdrawn.
    QList<qtbonjour::BonjourServiceRegister*> registrations;
};

} // namespace nuvel
