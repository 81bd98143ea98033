#pragma once

#include "signaling/broadcastbudget.h"
#include "signaling/localadmissionpolicy.h"
#include "signaling/messengerinterface.h"
#include "signaling/xmppmessenger.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QNetworkInterface>
#include <QPointer>
#include <QSslError>
#include <QString>
#include <QTimer>

#include <atomic>

class QAbstractSocket;
class QSslSocket;
class QWebSocketServer;
class XMPPReceiverMessenger;

namespace qtbonjour {
class BonjourServiceRegister;
}

namespace nuvel {

class AppConfigurationManager;
class LocalTlsServer;
class OutgoingMessage;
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
    // The XMPP messenger reads the program's configuration unless one is given.
    explicit LocalServerMessenger(QObject* parent = nullptr, const AppConfigurationManager* xmppConfiguration = nullptr);
    ~LocalServerMessenger() override;

    // Local-only mode (no cloud) or the parameters' own choice.
    bool init(bool localConnection, QJsonObject params);
    bool startLocalServer();
    void stopLocalServer();
    // The open socket carrying that uid, admitted sockets first; null when none.
    RududSocket* findClient(const QString& uid) const;
    bool isReceiverAddress(const QString& address) const;
    // The receiver's own JID of the last XMPP login; any thread.
    QString ownJid() const;
    XMPPReceiverMessenger* remoteMessenger() const { return xmppMessenger; }
    static QString getIP(const QNetworkInterface& networkInterface);

    bool isListening() const;
    // Whether the meeting runs without the cloud; any thread.
    bool isLocalConnection() const { return localConnection.load(); }
    quint16 serverPort() const;
    // The most bytes that ever waited to be sent to one socket; read by tests.
    qint64 sendQueueHighWaterMark() const { return sendQueueHighWater; }
    int pendingCount() const { return admission.pendingCount(); }

public Q_SLOTS:
    bool init(QJsonObject params) override;
    bool logout() override;
    void closeForExit(std::function<void()> done) override;
    void send(QJsonValue message) override;

    void onSendMessage(QJsonValue message);
    void onInitLocalServerMessenger(bool localConnection, QJsonObject params);
    void onTerminate(QString meetingID);
    void onLogout();
    void onSetPresenceAttributes(QString versionTag, QString status, QString receiverPlatform,
                                 int attendantsConnected = 0);
    void onXMPPDisconnected();
    void onXMPPError(XMPPMessenger::XMPPErrorCode code);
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
    void xmppError(XMPPMessenger::XMPPErrorCode errorCode);
    void loginFail();
    void disconnected();
    void userDisconnected(QString id);
    void socketDisconnected();
    // The advertisement of one interface is registered (or refused) with the mDNS daemon.
    void serviceRegistered(QString interfaceName);
    void serviceRegistrationFailed(QString interfaceName, int error);

private:
    using Stage = LocalAdmissionPolicy::Stage;
    using Decision = LocalAdmissionPolicy::Decision;
    struct ClientState
    {
        LocalAdmissionPolicy::ConnectionId id = 0;
        int missedPongs = 0;
        bool awaitingPong = false;
        bool userDisconnectedSent = false;
        QHostAddress address;
        BroadcastBudget budget;
        qint64 budgetWarnedMs = -1;
    };
    // A capability request of a socket not yet admitted: the receiver answers
    // the handle, and the answer goes to that socket alone under the uid it claimed.
    struct CapabilityAsk
    {
        RududSocket* socket = nullptr;
        QString claimedUid;
    };

    void handleRegistration(RududSocket* socket, ClientState& state, QJsonObject& message);
    void handleCapabilityRequest(RududSocket* socket, ClientState& state, QJsonObject& message);
    void applyRegistrationAnswer(RududSocket* socket, ClientState& state, const QJsonObject& message);
    // Carries out a refusal, close or wait of the admission policy; false when the socket goes on.
    bool follow(RududSocket* socket, const ClientState& state, const QString& uid, const Decision& decision,
                const char* what);
    Stage stageOf(RududSocket* socket) const;
    void forgetClient(RududSocket* socket);
    void closeClient(RududSocket* socket, int closeCode);
    // Resets the connection and frees its slot at once.
    void abortClient(RududSocket* socket, const QString& why);
    // False when the socket was aborted for its full send queue.
    bool deliver(RududSocket* socket, const OutgoingMessage& message);
    bool deliver(RududSocket* socket, const QJsonObject& message);
    // False, with a warning at most once a minute, when the broadcast is over the client's budget.
    bool withinBudget(RududSocket* socket, ClientState& state, qint64 bytes);
    void onEncryptedConnection(QSslSocket* socket);
    // Every admitted local socket, in order of acceptance.
    void deliverToLocalClients(const QJsonObject& message);
    void logoutRemote();
    void emitUserDisconnected(RududSocket* socket);
    void withdrawAdvertisement();
    void onKeepAliveTimeout();

    // Children of this object: the TLS listener, and the WebSocket server
    // (without TLS of its own) that takes its encrypted connections.
    LocalTlsServer* tlsServer = nullptr;
    QWebSocketServer* server = nullptr;
    // TCP sockets handed to the WebSocket server and not yet upgraded, by peer address and port.
    QHash<QString, QPointer<QAbstractSocket>> upgrading;
    qint64 sendQueueHighWater = 0;
    // Children, in order of acceptance; deleted (later) when they disconnect.
    QList<RududSocket*> clients;
    QHash<RududSocket*, ClientState> states;
    LocalAdmissionPolicy admission;
    // Steady time for the admission policy.
    QElapsedTimer clock;
    LocalAdmissionPolicy::ConnectionId nextConnectionId = 1;
    // Unanswered capability requests of sockets not yet admitted, by handle.
    QHash<QString, CapabilityAsk> capabilityAsks;
    quint64 capabilityHandles = 0;
    QTimer keepAlive;
    QString pin;
    QString meetingId;
    // Written here, read by the meeting on the GUI thread.
    std::atomic<bool> localConnection {false};
    bool broadcastAllowed = true;
    const qint64 maxMessageBytes;
    // The remote messenger: a child, made by the constructor.
    XMPPReceiverMessenger* const xmppMessenger;
    // Owned: each is deleted through deleteLater on its own thread when withdrawn.
    QList<qtbonjour::BonjourServiceRegister*> registrations;
};

} // namespace nuvel
