/*
 * Runs the local WebSocket server and joins it with the XMPP messenger, so that the meeting
 * reaches local and remote clients through one messenger. A TLS socket is upgraded to a WebSocket,
 * waits as a pending client and is admitted once the meeting answers its registration; the
 * admission policy decides these steps by connection id. Messages from sockets and from XMPP go up
 * as received(), and answers come back through send(), which routes by the To field. The client
 * list and the state table change together: an accepted socket enters both in onNewConnection and
 * leaves both in forgetClient, before it is deleted.
 */
#include "signaling/localservermessenger.h"

#include "app/core/appconfigurationmanager.h"
#include "app/core/appenvironment.h"
#include "app/system/systemmanager.h"
#include "services/bonjourserviceregister.h"
#include "signaling/localservices.h"
#include "signaling/localtlsserver.h"
#include "signaling/logredaction.h"
#include "signaling/messagefields.h"
#include "signaling/rududsocket.h"
#include "signaling/signalingvocabulary.h"
#include "signaling/threadaffinity.h"
#include "signaling/xmppreceivermessenger.h"

#include <QDebug>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QNetworkProxy>
#include <QSslSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <memory>
#include <utility>

namespace nuvel {

namespace Key = signaling::Key;
namespace Subject = signaling::Subject;
namespace Value = signaling::Value;

namespace {

// Keep-alive period; a socket that misses two answers in a row is closed.
constexpr int kKeepAliveMs = 10000;
constexpr int kMaxMissedPongs = 2;
// A socket must be admitted within this time.
constexpr int kRegistrationDeadlineMs = 30000;
// A peer that does not take the close within this time is reset.
constexpr int kCloseDeadlineMs = 5000;
constexpr qint64 kBudgetWarningIntervalMs = 60 * 1000;
// Messages that may wait to be sent to one socket, in maximum-size messages.
constexpr qint64 kSendQueueMessages = 4;
constexpr int kClosePolicy = LocalAdmissionPolicy::kClosePolicy;
// WebSocket close code for a peer that no longer answers the keep-alive, as opposed to one that
// broke a rule.
constexpr int kCloseGoingAway = 1001;
// At exit, how long the cloud server has to close the stream after ours ends.
constexpr int kExitCloseMs = 2000;
// Handles under which capability requests of sockets not yet admitted reach the receiver.
const char kCapabilityHandlePrefix[] = "local-capability-request-";

const char kServerName[] = "marquel.localserver";

// Values of the advertisement's TXT record that describe the receiver to its clients.
const char kTxtFeatures[] = "0x4A7FFFF7,0xE";
const char kTxtModel[] = "MacBookPro9,2";
const char kTxtVersion[] = "6.0.3";
const char kTxtOsVersion[] = "10.10.5";
const char kTxtPlatform[] = "macosx";
const char kTxtStatusFlags[] = "0x4";
const char kTxtPi[] = "2f87ee6f-5f64-1d2e-135c1dd94897";

// Makes a QString of a constant where an API or a JSON value needs one. Comparisons wrap the
// constant in QLatin1String instead, which allocates nothing.
QString text(const char* word)
{
    return QString::fromLatin1(word);
}

// True when the type field says so or when the subject is one of the listed commands. Either is
// enough, so a command sent with a missing or different type is still recognised.
bool isDeviceManagement(const QJsonObject& message)
{
    if (signaling::textField(message, Key::Type) == QLatin1String(Value::DeviceManagementType))
        return true;
    // Results and errors are listed beside the requests, so a local client can neither give such a
    // command nor answer one. A new device-management subject has to be added here, or without the
    // type field it passes as an ordinary message.
    static const char* const commands[] = {
        Subject::RebootCommand,       Subject::RebootCommandError,     Subject::UpdateCommand,
        Subject::UpdateCommandResult, Subject::UpdateCommandError,     Subject::GetDeviceInfo,
        Subject::GetDeviceInfoResult, Subject::SetDeviceInfo,          Subject::SetDeviceInfoResult,
        Subject::SetDeviceInfoError,  Subject::AddDeviceRequest,       Subject::AddDeviceRequestResult,
        Subject::AddDeviceConfirmation, Subject::AddDeviceConfirmationResult};
    const QString subject = signaling::textField(message, Key::Subject);
    for (const char* command : commands) {
        if (subject == QLatin1String(command))
            return true;
    }
    return false;
}

// Takes three connection limits from the configuration and leaves the others at the policy's
// defaults. It is read once, when the messenger is built, and the policy keeps its limits
// constant, so a later change of the configuration does not reach a running messenger.
LocalAdmissionPolicy::Limits admissionLimits()
{
    const AppConfigurationManager* configuration = AppConfigurationManager::instance();
    LocalAdmissionPolicy::Limits limits;
    limits.maxPending = configuration->localServerMaxPending();
    limits.maxPendingPerAddress = configuration->localServerMaxPendingPerAddress();
    limits.maxAdmitted = configuration->localServerMaxConnections();
    return limits;
}

// Messages that reach a socket before it is admitted: the answers to what it may ask.
bool isForUnadmitted(const QString& subject)
{
    return subject == QLatin1String(Subject::LocalSubscription) || subject == QLatin1String(Subject::ResultCapabilities)
        || subject == QLatin1String(Subject::ConnectionRefused);
}

// The port tells apart connections from one host, which share the address. onEncryptedConnection
// and onNewConnection must build the key in the same way, or a WebSocket would not find the TCP
// socket beneath it.
QString peerKey(const QHostAddress& address, quint16 port)
{
    return address.toString() + QLatin1Char(' ') + QString::number(port);
}

} // namespace

// Builds the parts and wires XMPP for the life of the object; nothing listens before
// startLocalServer. The WebSocket server is in non-secure mode because LocalTlsServer has already
// finished TLS on the sockets handed to it. The two reserved uids are names that routing gives a
// meaning of its own: the broadcast target and the receiver.
LocalServerMessenger::LocalServerMessenger(QObject* parent, const AppConfigurationManager* xmppConfiguration)
    : MessengerInterface(parent)
    , tlsServer(new LocalTlsServer(this))
    , server(new QWebSocketServer(text(kServerName), QWebSocketServer::NonSecureMode, this))
    , admission(admissionLimits(), {text(Value::All), text(Value::AdminReceiver)})
    , maxMessageBytes(AppConfigurationManager::instance()->localServerMaxMessageBytes())
    , xmppMessenger(new XMPPReceiverMessenger(this, xmppConfiguration))
{
    // All times given to the policy and to the broadcast budgets are milliseconds counted from
    // here, so the clock must run before the first connection.
    clock.start();
    // The policy first hears of a connection in onNewConnection, after the TLS handshake and the
    // upgrade. The TLS server gets the same two pending limits for the time before that.
    tlsServer->setHandshakeLimits(admission.currentLimits().maxPending, admission.currentLimits().maxPendingPerAddress);
    // Qt needs these list types registered by name before a queued signal can carry them to
    // another thread.
    qRegisterMetaType<QList<QSslError>>("QList<QSslError>");
    qRegisterMetaType<QList<QNetworkInterface>>("QList<QNetworkInterface>");
    // The system manager lives on the GUI thread: its signal arrives queued, with the state.
    connect(SystemManager::instance(), &SystemManager::internetChanged, this, &LocalServerMessenger::onInternetChanged);
    connect(xmppMessenger, &XMPPReceiverMessenger::meetingCreated, this, &LocalServerMessenger::meetingCreated);
    connect(xmppMessenger, &XMPPReceiverMessenger::meetingTerminated, this, &LocalServerMessenger::meetingTerminated);
    connect(xmppMessenger, &XMPPMessenger::loginFail, this, &LocalServerMessenger::loginFail);
    // Ordinary and negotiation messages take the same route: processRemoteMessage decides by the
    // address fields who gets them.
    connect(xmppMessenger, &MessengerInterface::received, this, &LocalServerMessenger::processRemoteMessage);
    connect(xmppMessenger, &MessengerInterface::negotiate, this, &LocalServerMessenger::processRemoteMessage);
    connect(xmppMessenger, &XMPPMessenger::xmppError, this, &LocalServerMessenger::onXMPPError);
    connect(xmppMessenger, &XMPPMessenger::disconnected, this, &LocalServerMessenger::onXMPPDisconnected);
    keepAlive.setInterval(kKeepAliveMs);
    connect(&keepAlive, &QTimer::timeout, this, &LocalServerMessenger::onKeepAliveTimeout);
}

// XMPP is cut off first: a signal it emits during the teardown would otherwise run slots of an
// object that is going away.
LocalServerMessenger::~LocalServerMessenger()
{
    xmppMessenger->disconnect(this);
    withdrawAdvertisement();
    stopLocalServer();
}

bool LocalServerMessenger::isListening() const
{
    return tlsServer->isListening();
}

quint16 LocalServerMessenger::serverPort() const
{
    return tlsServer->serverPort();
}

// May be called again while the server listens: it then returns true and leaves the TLS
// configuration as it was. When the port cannot be taken it returns false before any signal is
// connected or the keep-alive starts, so a later call can simply try again.
bool LocalServerMessenger::startLocalServer()
{
    // The client tables are used without a lock, so the methods that touch them must run on the
    // thread this object belongs to.
    LUMARO_ASSERT_OWN_THREAD(this);
    if (tlsServer->isListening()) {
        qDebug().noquote() << Q_FUNC_INFO << "Local server already configured";
        return true;
    }
    // Set before listen, so that the first connection already uses it. A stop and a new start pick
    // up a changed configuration.
    tlsServer->setSslConfiguration(AppEnvironment::instance()->serverSslConfiguration());
    // Without this a proxy set for the whole application would apply to the listening socket too.
    tlsServer->setProxy(QNetworkProxy::NoProxy);
    if (!tlsServer->listen(QHostAddress::AnyIPv4, LocalServerPort)) {
        qWarning().noquote() << Q_FUNC_INFO << "Error starting local websocket server." << tlsServer->errorString();
        return false;
    }
    // Connecting after listen loses nothing, because connections are reported only once control is
    // back in the event loop. The unique connections keep a repeated start from running a slot
    // twice for one signal.
    connect(tlsServer, &LocalTlsServer::encryptedConnection, this, &LocalServerMessenger::onEncryptedConnection,
            Qt::UniqueConnection);
    connect(server, &QWebSocketServer::newConnection, this, &LocalServerMessenger::onNewConnection,
            Qt::UniqueConnection);
    connect(tlsServer, &LocalTlsServer::sslErrors, this, &LocalServerMessenger::onSslErrors, Qt::UniqueConnection);
    keepAlive.start();
    return true;
}

// Drops all local clients at once, without a WebSocket close and without userDisconnected for each
// of them. It also works when the server never started, since each step then finds nothing to do.
// The meeting id is cleared, so setMeetingId has to run again before the next advertisement.
void LocalServerMessenger::stopLocalServer()
{
    LUMARO_ASSERT_OWN_THREAD(this);
    meetingId.clear();
    // A stopped server must not stay advertised with an old meeting.
    withdrawAdvertisement();
    keepAlive.stop();
    // Walks a copy, because forgetClient removes the socket from the list being walked.
    const QList<RududSocket*> all = clients;
    for (RududSocket* socket : all) {
        // Comes before the delete: it disconnects the socket's signals, so its destruction cannot
        // call back into this object, and it gives the connection's place back to the policy.
        forgetClient(socket);
        delete socket;
    }
    tlsServer->disconnect(this);
    tlsServer->disconnect(server);
    tlsServer->close();
    server->disconnect(this);
}

// Chooses between a meeting on the local network alone and one that uses XMPP. Only when local is
// set and the local parameters are enabled does it log out of XMPP and start just the server; in
// the other cases the overload below handles both sides.
bool LocalServerMessenger::init(bool local, QJsonObject params)
{
    LUMARO_ASSERT_OWN_THREAD(this);
    qDebug().noquote() << Q_FUNC_INFO << "init with localConnection = " << local;
    // Set before the logout below: onXMPPDisconnected reads it and keeps quiet about the end of an
    // XMPP stream that a local meeting does not need.
    localConnection = local;
    const QJsonObject localParams = params.value(QLatin1String(Key::LocalParams)).toObject();
    if (localConnection && localParams.value(QLatin1String(Key::Enabled)).toBool()) {
        qDebug().noquote() << Q_FUNC_INFO << "XMPP detected, logout first.";
        logoutRemote();
        if (startLocalServer()) {
            // No service creates a local meeting, so the signal that XMPP would send is emitted
            // here, with empty values.
            Q_EMIT meetingCreated(QString(), QString(), QString(), QString(), 0);
            return true;
        }
        Q_EMIT xmppError(XMPPMessenger::CreateMeetingError);
        return false;
    }
    return init(params);
}

// Brings the local server in line with the enabled flag, then starts XMPP in either case. The
// result and the error signals speak for XMPP alone; a local server that could not start shows
// only in the log.
bool LocalServerMessenger::init(QJsonObject params)
{
    LUMARO_ASSERT_OWN_THREAD(this);
    const QJsonObject localParams = params.value(QLatin1String(Key::LocalParams)).toObject();
    if (localParams.value(QLatin1String(Key::Enabled)).toBool()) {
        startLocalServer();
    } else if (tlsServer->isListening()) {
        stopLocalServer();
    } else {
        qDebug().noquote() << Q_FUNC_INFO << "Local server already stopped";
    }
    const bool ok = xmppMessenger->init(params.value(QLatin1String(Key::RemoteParams)).toObject());
    if (!ok) {
        // Still being connected means that the login worked and the meeting failed; otherwise the
        // login itself is reported as failed.
        if (xmppMessenger->isConnected())
            Q_EMIT xmppError(XMPPMessenger::CreateMeetingError);
        else
            Q_EMIT loginFail();
    }
    return ok;
}

// The outcome is only logged, because the callers go on with the local server whatever it is.
void LocalServerMessenger::logoutRemote()
{
    if (xmppMessenger->logout())
        qDebug().noquote() << Q_FUNC_INFO << "Logout from XMPP server successfully";
    else
        qWarning().noquote() << Q_FUNC_INFO << "Error: an error ocurr when try to logout from XMPP server";
}

bool LocalServerMessenger::logout()
{
    LUMARO_ASSERT_OWN_THREAD(this);
    logoutRemote();
    stopLocalServer();
    return true;
}

// Logs out and calls done exactly once: when XMPP reports the disconnect or after 2 s, whichever
// comes first. Without an XMPP connection done runs before this method returns, so the caller must
// be ready for that.
void LocalServerMessenger::closeForExit(std::function<void()> done)
{
    LUMARO_ASSERT_OWN_THREAD(this);
    if (!xmppMessenger->isConnected()) {
        logout();
        done();
        return;
    }
    // The server sees the stream end, not a cut, once its socket has closed.
    struct Pending {
        std::function<void()> done;
        QMetaObject::Connection closed;
    };
    // Shared by the signal and the timer, so it lives until both have let go of it.
    auto pending = std::make_shared<Pending>(Pending{std::move(done), {}});
    // Whichever of the two comes first empties done before calling it. The other one, or a call
    // made from inside done, then finds nothing left to run.
    auto once = [pending] {
        QObject::disconnect(pending->closed);
        if (pending->done)
            std::exchange(pending->done, nullptr)();
    };
    // Connected before logout(), which might end the stream and emit the signal before it returns.
    pending->closed = connect(xmppMessenger, &XMPPMessenger::disconnected, this, once);
    QTimer::singleShot(kExitCloseMs, this, once);
    logout();
}

QString LocalServerMessenger::ownJid() const
{
    return xmppMessenger->ownJid();
}

void LocalServerMessenger::onSetPresenceAttributes(QString versionTag, QString status, QString receiverPlatform,
                                                   int attendantsConnected)
{
    LUMARO_ASSERT_OWN_THREAD(this);
    xmppMessenger->updatePresence(versionTag, status, receiverPlatform, attendantsConnected);
}

void LocalServerMessenger::onXMPPDisconnected()
{
    qDebug().noquote() << Q_FUNC_INFO;
    if (!localConnection)
        Q_EMIT disconnected();
}

void LocalServerMessenger::onXMPPError(XMPPMessenger::XMPPErrorCode code)
{
    qWarning().noquote() << Q_FUNC_INFO << "Error code: "
                         << QMetaEnum::fromType<XMPPMessenger::XMPPErrorCode>().valueToKey(code);
    Q_EMIT xmppError(code);
}

void LocalServerMessenger::onSendMessage(QJsonValue message)
{
    send(message);
}

// The result is dropped: a caller that uses the slot learns the outcome from meetingCreated,
// loginFail or xmppError.
void LocalServerMessenger::onInitLocalServerMessenger(bool local, QJsonObject params)
{
    init(local, params);
}

void LocalServerMessenger::onLogout()
{
    logout();
}

// An id of exactly 6 characters counts as a remote meeting while XMPP is connected; its end then
// comes through the signal wired in the constructor. Otherwise nobody else would report it, so it
// is emitted here, even for a 6-character id when XMPP is down. The local server stops in both
// cases.
void LocalServerMessenger::onTerminate(QString meetingID)
{
    LUMARO_ASSERT_OWN_THREAD(this);
    // A remote meeting's end is reported by the meetings service.
    const bool remote = meetingID.size() == 6 && xmppMessenger->isConnected();
    if (remote)
        xmppMessenger->terminateMeeting(meetingID);
    stopLocalServer();
    if (!remote)
        Q_EMIT meetingTerminated(meetingID);
}

// Used as service name and as a TXT entry by the next onPublishMarquelService; registrations
// already made keep the id they were built with.
void LocalServerMessenger::setMeetingId(QString id)
{
    meetingId = id;
}

// Governs broadcasts in both directions: send() and processRemoteMessage drop them with a warning
// while it is false.
void LocalServerMessenger::setBroadcastAllowed(bool allowed)
{
    broadcastAllowed = allowed;
}

// Losing the internet ends the session and with it the local server, except in a purely local
// meeting, which needs no internet.
void LocalServerMessenger::onInternetChanged(bool internet)
{
    qDebug().noquote() << Q_FUNC_INFO;
    if (!internet && !localConnection)
        logout();
}

// Several sockets may carry one uid for a while, for example an old one that is closing and a new
// one that is registering. An admitted socket wins, then the first that is not closing; null when
// there is neither. The result may thus be a client not yet admitted, and callers must check its
// stage before they deliver to it.
RududSocket* LocalServerMessenger::findClient(const QString& uid) const
{
    RududSocket* pending = nullptr;
    for (RududSocket* socket : clients) {
        if (socket->id() != uid)
            continue;
        const Stage stage = stageOf(socket);
        // A closing socket may linger behind unsent data; its uid already belongs to the next client.
        if (stage == Stage::Closing)
            continue;
        if (stage == Stage::Admitted)
            return socket;
        if (!pending)
            pending = socket;
    }
    return pending;
}

bool LocalServerMessenger::isReceiverAddress(const QString& address) const
{
    if (address == QLatin1String(Value::AdminReceiver))
        return true;
    // The own address is empty when there is none to report; without the check a message with an
    // empty address would count as meant for the receiver.
    const QString jid = ownJid();
    return !jid.isEmpty() && address == jid;
}

// Removes each socket with this uid, closing ones included, and deletes it without a close
// handshake. No userDisconnected is emitted for it.
void LocalServerMessenger::removeLocalClient(QString uid)
{
    LUMARO_ASSERT_OWN_THREAD(this);
    const QList<RududSocket*> all = clients;
    for (RududSocket* socket : all) {
        if (socket->id() != uid)
            continue;
        forgetClient(socket);
        delete socket;
    }
}

// Cuts the socket's ties to this object but does not delete it; that is left to the caller. Timers
// started with the socket as context may still fire until it is gone, and they do nothing once the
// state is missing.
void LocalServerMessenger::forgetClient(RududSocket* socket)
{
    socket->disconnect(this);
    clients.removeAll(socket);
    const auto it = states.constFind(socket);
    if (it != states.constEnd())
        admission.connectionClosed(it->id);
    // Comes after the policy call, which needs the id stored here. From this point a reference to
    // the socket's ClientState is dead, so a caller holding one must not use it after a call that
    // can end here, such as a failed deliver.
    states.remove(socket);
    // An entry refers to the socket, so it must not outlive it. One socket can have several
    // requests open, hence the walk through the whole table.
    for (auto ask = capabilityAsks.begin(); ask != capabilityAsks.end();) {
        if (ask->socket == socket)
            ask = capabilityAsks.erase(ask);
        else
            ++ask;
    }
}

// The table gives the connection id and the policy the stage. A null or forgotten socket is
// Unknown, which passes none of the checks for Admitted.
LocalServerMessenger::Stage LocalServerMessenger::stageOf(RududSocket* socket) const
{
    const auto it = states.constFind(socket);
    return it == states.constEnd() ? Stage::Unknown : admission.stage(it->id);
}

// Takes a socket whose TLS handshake is done and hands it to the WebSocket server for the upgrade;
// onNewConnection picks up the result.
void LocalServerMessenger::onEncryptedConnection(QSslSocket* tcp)
{
    // The WebSocket hides its TCP socket: remembered here until it is upgraded.
    const QString key = peerKey(tcp->peerAddress(), tcp->peerPort());
    upgrading.insert(key, tcp);
    // Clears the entry of a socket that ends before its upgrade. A newer connection may meanwhile
    // have come from the same address and port and taken over the key; its entry holds a live
    // socket and must stay.
    connect(tcp, &QObject::destroyed, this, [this, key] {
        if (!upgrading.value(key))
            upgrading.remove(key);
    });
    // Comes after the insert, since onNewConnection looks the key up when the upgrade is done.
    server->handleConnection(tcp);
}

// Wraps each upgraded connection, asks the policy and only then enters it in the tables. The loop
// empties the server's queue, so one signal can serve several connections.
void LocalServerMessenger::onNewConnection()
{
    LUMARO_ASSERT_OWN_THREAD(this);
    while (QWebSocket* webSocket = server->nextPendingConnection()) {
        qDebug().noquote() << Q_FUNC_INFO << " New local connection";
        const QPointer<QAbstractSocket> tcp =
            upgrading.take(peerKey(webSocket->peerAddress(), webSocket->peerPort()));
        // A child, so a socket whose deferred deletion is still pending when
        // the thread ends goes with this object rather than with the thread's
        // last event pass, which would drop the deletion it posts for its own socket.
        auto* socket = new RududSocket(webSocket, this, tcp.data());
        socket->setMaxMessageSize(maxMessageBytes);
        // With a maximum message size of 1 MiB, for instance, 4 MiB may wait for a slow reader;
        // beyond that deliver() resets the connection.
        socket->setSendQueueLimit(kSendQueueMessages * maxMessageBytes);
        const QHostAddress address = socket->peerAddress();
        ClientState state;
        // Ids only count up. A socket pointer could be reused after a delete and make the policy
        // take a new connection for an old one.
        state.id = nextConnectionId++;
        state.address = address;
        state.budget = BroadcastBudget(clock.elapsed());
        const Decision decision = admission.connectionOpened(state.id, address.toString(), clock.elapsed());
        // A refused connection is in neither table and none of its signals are connected, so
        // closing it and deleting it later is all that remains. connectionClosed is not called for
        // it.
        if (decision.verdict != LocalAdmissionPolicy::Verdict::Admit) {
            if (decision.log)
                qWarning().noquote() << Q_FUNC_INFO << "Refused a local connection from" << address.toString() << ":"
                                     << decision.why;
            socket->close(decision.closeCode);
            socket->deleteLater();
            continue;
        }
        connect(socket, &RududSocket::messageReceived, this, &LocalServerMessenger::processLocalMessage);
        connect(socket, &RududSocket::socketDisconnected, this, &LocalServerMessenger::onSocketDisconnected);
        connect(socket, &RududSocket::socketError, this, &LocalServerMessenger::socketError);
        // An answer resets the count, so only misses in a row add up. The state is looked up at
        // each pong, because it may have been removed since.
        connect(socket, &RududSocket::pong, this, [this, socket] {
            auto it = states.find(socket);
            if (it != states.end()) {
                it->awaitingPong = false;
                it->missedPongs = 0;
            }
        });
        // The socket is the timer's context, so the check dies with it. A client whose
        // registration the meeting has not yet answered also counts as late; only admitted and
        // closing ones are left alone.
        QTimer::singleShot(kRegistrationDeadlineMs, socket, [this, socket] {
            const auto it = states.constFind(socket);
            const Stage stage = stageOf(socket);
            if (it == states.constEnd() || stage == Stage::Admitted || stage == Stage::Closing)
                return;
            qWarning().noquote() << "Closing local connection from" << it->address.toString()
                                 << ": not registered within" << kRegistrationDeadlineMs / 1000 << "s";
            closeClient(socket, kClosePolicy);
        });
        states.insert(socket, state);
        clients.append(socket);
    }
}

// Only logs: nothing here tells the socket to ignore the errors.
void LocalServerMessenger::onSslErrors(QList<QSslError> errors)
{
    qWarning().noquote() << Q_FUNC_INFO << "ERROR SSL";
    for (const QSslError& error : errors)
        qWarning().noquote() << Q_FUNC_INFO << error.errorString();
}

// Filters in a fixed order: what is no JSON object and device management go first, then
// registrations are handled in any stage, and a client not yet admitted may otherwise only ask for
// capabilities. What passes goes to the receiver and then to its target. The socket comes from
// sender(), so the method works only as a slot of a socket's signal.
void LocalServerMessenger::processLocalMessage(QByteArray data)
{
    LUMARO_ASSERT_OWN_THREAD(this);
    auto* socket = qobject_cast<RududSocket*>(sender());
    auto it = states.find(socket);
    if (!socket || it == states.end() || admission.stage(it->id) == Stage::Closing)
        return;
    ClientState& state = it.value();

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (!document.isObject()) {
        qWarning().noquote() << Q_FUNC_INFO << "Dropped a local message that is not a JSON object from"
                             << state.address.toString();
        return;
    }
    QJsonObject message = document.object();
    if (isDeviceManagement(message)) {
        // Device management is accepted only from the cloud service.
        qWarning().noquote() << Q_FUNC_INFO << "Dropped a device-management message from a local client"
                             << state.address.toString() << ":" << signaling::logText(message);
        return;
    }
    const QString subject = signaling::textField(message, Key::Subject);
    // Checked before the stage, so a repeated registration of an admitted client reaches the
    // policy too rather than the routing below.
    if (subject == QLatin1String(Subject::LocalSubscription)) {
        handleRegistration(socket, state, message);
        return;
    }

    if (admission.stage(state.id) != Stage::Admitted) {
        if (subject == QLatin1String(Subject::GetCapabilities)) {
            handleCapabilityRequest(socket, state, message);
            return;
        }
        qWarning().noquote() << Q_FUNC_INFO << "Dropped a message of an unregistered local client"
                             << state.address.toString() << ":" << signaling::logText(message);
        return;
    }

    const QString to = signaling::textField(message, Key::To);
    const bool broadcast = to == QLatin1String(Value::All);
    // The identity of an admitted client is its uid, whatever it claims.
    message.insert(QLatin1String(Key::From), socket->id());
    message.insert(QLatin1String(Key::Source), socket->id());
    Q_EMIT received(message);
    // The budget is charged with the size of the received data, and only for broadcasts. send()
    // then passes the message to XMPP and to the admitted local clients, the sender included.
    if (broadcast) {
        // Past its budget a client's broadcasts reach the receiver only, not the others.
        if (withinBudget(socket, state, data.size()))
            send(message);
    } else if (!to.isEmpty() && !isReceiverAddress(to)) {
        // Only the receiver speaks to a socket that is not admitted yet.
        RududSocket* target = findClient(to);
        if (target && stageOf(target) == Stage::Admitted)
            deliver(target, message);
        else if (!target && xmppMessenger->isConnected())
            xmppMessenger->send(message);
    }
}

// Charges one broadcast to the client's budget and returns false when it does not fit. The warning
// comes at most once a minute per connection: after one at 5000 ms the next is possible from 65000
// ms on. A negative time means that none was logged yet.
bool LocalServerMessenger::withinBudget(RududSocket* socket, ClientState& state, qint64 bytes)
{
    const qint64 now = clock.elapsed();
    if (state.budget.take(bytes, now))
        return true;
    if (state.budgetWarnedMs < 0 || now - state.budgetWarnedMs >= kBudgetWarningIntervalMs) {
        state.budgetWarnedMs = now;
        qWarning().noquote() << "Not forwarding broadcasts of the local client" << socket->id() << "at"
                             << state.address.toString() << ": more than"
                             << BroadcastBudget::kBytesPerSecond / (1024 * 1024) << "MiB or"
                             << BroadcastBudget::kMessagesPerSecond << "messages a second";
    }
    return false;
}

// First half of a registration: the policy checks the uid, the socket takes it and the meeting
// gets the request. The second half follows when the meeting's answer passes through send() and
// reaches applyRegistrationAnswer.
void LocalServerMessenger::handleRegistration(RududSocket* socket, ClientState& state, QJsonObject& message)
{
    const QJsonObject registration = message.value(QLatin1String(Key::LocalSubscription)).toObject();
    const QString uid = signaling::textField(registration, Key::Uid);
    // Renewed at each attempt, because the own address can change with the XMPP login.
    admission.setOwnAddress(ownJid());
    const Decision decision = admission.registrationAttempt(state.id, uid, clock.elapsed());
    if (follow(socket, state, uid, decision, "registration"))
        return;
    // Set before the message goes up: the answer is addressed to the uid, send() finds the socket
    // by it, and the answer may come while received() is still being emitted.
    socket->setId(uid);
    message.insert(QLatin1String(Key::From), uid);
    message.insert(QLatin1String(Key::Source), uid);
    Q_EMIT received(message);
}

// Lets a client ask for the capabilities before it registers. The first request goes up as
// local-capability-request-1; send() recognises that handle in the answer, puts the claimed uid
// back and delivers to this socket alone.
void LocalServerMessenger::handleCapabilityRequest(RududSocket* socket, ClientState& state, QJsonObject& message)
{
    const Decision decision = admission.capabilityRequest(state.id);
    if (follow(socket, state, QString(), decision, "capability request"))
        return;
    // The claimed uid is not bound to the socket: the receiver answers a handle of this request.
    const QString handle = text(kCapabilityHandlePrefix) + QString::number(++capabilityHandles);
    // Stored before the emit, since the answer may come during it. The claim is cut to 256
    // characters, which bounds what a client not yet admitted can have kept here.
    capabilityAsks.insert(handle, {socket, signaling::textField(message, Key::From).left(256)});
    message.insert(QLatin1String(Key::From), handle);
    message.insert(QLatin1String(Key::Source), handle);
    Q_EMIT received(message);
}

// Carries out a decision of the policy. False means Admit and the caller goes on; true means that
// the message is dealt with and the caller must stop, all the more since the connection may be
// gone by then.
bool LocalServerMessenger::follow(RududSocket* socket, const ClientState& state, const QString& uid,
                                  const Decision& decision, const char* what)
{
    using Verdict = LocalAdmissionPolicy::Verdict;
    if (decision.verdict == Verdict::Admit)
        return false;
    if (decision.log)
        qWarning().noquote() << "Refused the" << what << "of a local client from" << state.address.toString() << ":"
                             << decision.why;
    // The refusal goes out before the close, so the peer learns the reason. When it cannot be
    // queued, deliver has already reset the connection and removed its state, and nothing is left
    // to close.
    if (decision.reason != 0
        && !deliver(socket, QJsonObject {{Key::Subject, text(Subject::ConnectionRefused)},
                                         {Key::Body, QJsonObject {{Key::Reason, decision.reason}}},
                                         {Key::From, text(Value::AdminReceiver)},
                                         {Key::To, uid},
                                         {Key::Dest, uid}}))
        return true;
    if (decision.verdict == Verdict::Close || decision.verdict == Verdict::Wait)
        closeClient(socket, decision.closeCode);
    return true;
}

// Second half of a registration, run after the client has been sent the meeting's answer. Any
// state other than the ok value, a missing one included, counts as a refusal. Drop means that the
// policy has no use for the answer, and the socket stays as it is.
void LocalServerMessenger::applyRegistrationAnswer(RududSocket* socket, ClientState& state, const QJsonObject& message)
{
    const QString answer = message.value(QLatin1String(Key::LocalSubscription)).toObject().value(QLatin1String(Key::State)).toString();
    const bool ok = answer == QLatin1String(Value::StateOk);
    const Decision decision = admission.registrationAnswered(state.id, ok, clock.elapsed());
    if (decision.verdict == LocalAdmissionPolicy::Verdict::Drop)
        return;
    if (ok) {
        qDebug().noquote() << "Local client admitted:" << socket->id();
        return;
    }
    qWarning().noquote() << "Registration of the local client" << socket->id() << "at" << state.address.toString()
                         << "refused:" << answer;
    // The uid is free again for a correct attempt.
    const QString uid = socket->id();
    // The uid is copied first, because follow() may still address a refusal to it. With the id
    // cleared, findClient no longer returns this socket for that uid, and emitUserDisconnected
    // does not report it once it closes.
    socket->setId(QString());
    follow(socket, state, uid, decision, "registration");
}

// Starts an orderly close. The policy hears of it first, so from here on the client's messages are
// ignored and its uid is free. The socket stays in both tables until it reports the disconnect or
// the deadline resets it.
void LocalServerMessenger::closeClient(RududSocket* socket, int closeCode)
{
    auto it = states.find(socket);
    if (it != states.end())
        admission.connectionClosing(it->id);
    // Should the disconnect be reported during this call, the socket is still valid for the timer
    // below, because onSocketDisconnected deletes it later and not at once.
    socket->close(closeCode);
    // Qt waits for the peer without end; a peer that reads nothing never finishes.
    QTimer::singleShot(kCloseDeadlineMs, socket, [this, socket] {
        if (states.contains(socket))
            abortClient(socket, QStringLiteral("the close was not completed within %1 s").arg(kCloseDeadlineMs / 1000));
    });
}

// Ends a connection without waiting for the peer. The report to the meeting needs the state and so
// comes before forgetClient; that in turn precedes abort(), whose disconnect signal must not come
// back here. The deletion is deferred because callers further up still hold the pointer.
void LocalServerMessenger::abortClient(RududSocket* socket, const QString& why)
{
    const auto it = states.constFind(socket);
    if (it != states.constEnd())
        qWarning().noquote() << "Resetting local connection" << socket->id() << "at" << it->address.toString() << ":"
                             << why;
    emitUserDisconnected(socket);
    forgetClient(socket);
    socket->abort();
    socket->deleteLater();
}

// False means that the socket was reset and is in neither table any more: the caller must not
// touch its state or close it again. The high-water mark is the longest queue seen on any socket
// so far.
bool LocalServerMessenger::deliver(RududSocket* socket, const OutgoingMessage& message)
{
    if (socket->send(message)) {
        sendQueueHighWater = std::max(sendQueueHighWater, socket->queuedBytes());
        return true;
    }
    abortClient(socket, QStringLiteral("more than %1 bytes wait to be sent to it").arg(kSendQueueMessages * maxMessageBytes));
    return false;
}

bool LocalServerMessenger::deliver(RududSocket* socket, const QJsonObject& message)
{
    return deliver(socket, OutgoingMessage(message));
}

// Routes what the meeting sends and what local clients broadcast. A single target is looked for
// among the open capability requests, then among the local clients, and last through XMPP. A
// broadcast goes to XMPP once and to the admitted local clients.
void LocalServerMessenger::send(QJsonValue value)
{
    LUMARO_ASSERT_OWN_THREAD(this);
    const QJsonObject message = value.toObject();
    const QString to = signaling::textField(message, Key::To);
    if (to != QLatin1String(Value::All)) {
        const QString subject = signaling::textField(message, Key::Subject);
        const auto ask = capabilityAsks.constFind(to);
        if (ask != capabilityAsks.constEnd() && subject == QLatin1String(Subject::ResultCapabilities)) {
            // Copied because the erase below ends the iterator. Each handle is good for one
            // answer.
            const CapabilityAsk target = ask.value();
            capabilityAsks.erase(ask);
            const auto state = states.constFind(target.socket);
            // The client may have left or begun to close while the receiver prepared the answer.
            if (state == states.constEnd() || admission.stage(state->id) == Stage::Closing)
                return;
            // Frees one of the places for unanswered requests, 4 per connection by default.
            admission.capabilityAnswered(state->id);
            QJsonObject answer = message;
            answer.insert(QLatin1String(Key::To), target.claimedUid);
            // The source is replaced only where it repeats the handle, which means nothing to the
            // client; another source is passed on as it is.
            if (signaling::textField(answer, Key::Source) == to)
                answer.insert(QLatin1String(Key::Source), target.claimedUid);
            deliver(target.socket, answer);
            return;
        }
        RududSocket* socket = findClient(to);
        if (!socket) {
            // In a purely local meeting XMPP is expected to be missing, so the message is dropped
            // without a warning.
            if (xmppMessenger->isConnected())
                xmppMessenger->send(message);
            else if (!localConnection)
                qWarning().noquote() << Q_FUNC_INFO << "Dropped a message for" << to
                                     << ": no local client carries it and XMPP is not connected";
            return;
        }
        auto it = states.find(socket);
        const Stage stage = stageOf(socket);
        if (it == states.end() || stage == Stage::Closing)
            return;
        // Until the meeting has admitted it, a client gets only the answers to its registration
        // and capability requests and refusals.
        if (stage != Stage::Admitted && !isForUnadmitted(subject))
            return;
        // The client gets the meeting's answer before the policy acts on it, so a refusal or a
        // close can only follow it. If the delivery fails, the iterator is no longer valid, and
        // the order of the condition keeps it from being used.
        if (deliver(socket, message) && subject == QLatin1String(Subject::LocalSubscription))
            applyRegistrationAnswer(socket, it.value(), message);
        return;
    }
    if (!broadcastAllowed) {
        qWarning().noquote() << Q_FUNC_INFO
                             << "Fatal: trying to send a broadcast message when broadcasting is not available:"
                             << signaling::logText(message);
        return;
    }
    if (xmppMessenger->isConnected())
        xmppMessenger->send(message);
    deliverToLocalClients(message);
}

void LocalServerMessenger::deliverToLocalClients(const QJsonObject& message)
{
    // Built once for all the sockets; the JSON overload of deliver would build it again for each
    // client.
    const OutgoingMessage outgoing(message);
    // A copy, because a failed delivery removes that client from the list. The removed socket is
    // deleted later, so the pointer in the copy stays valid during the loop.
    const QList<RududSocket*> all = clients;
    for (RududSocket* socket : all) {
        if (stageOf(socket) == Stage::Admitted)
            deliver(socket, outgoing);
    }
}

// Routes what arrives over XMPP: device management goes straight up, a broadcast to the local
// clients and the receiver, a single message to the receiver or to one admitted client. A message
// for an unknown target ends here and is not sent back to XMPP.
void LocalServerMessenger::processRemoteMessage(QJsonValue value)
{
    LUMARO_ASSERT_OWN_THREAD(this);
    const QJsonObject message = value.toObject();
    if (signaling::textField(message, Key::Type) == QLatin1String(Value::DeviceManagementType)) {
        Q_EMIT received(message);
        return;
    }
    // The receiver's own messages can come back to it; without this check they would be handled as
    // if a client had sent them.
    if (isReceiverAddress(signaling::textField(message, Key::Sender)))
        return;
    const QString to = signaling::textField(message, Key::To);
    if (to == QLatin1String(Value::All)) {
        if (!broadcastAllowed) {
            qWarning().noquote() << Q_FUNC_INFO
                                 << "Fatal: trying to forward a broadcast message when broadcasting is not available:"
                                 << signaling::logText(message);
            return;
        }
        // The XMPP messenger forwards to the other remote clients itself.
        deliverToLocalClients(message);
        Q_EMIT received(message);
    } else if (isReceiverAddress(to)) {
        Q_EMIT received(message);
    } else if (RududSocket* socket = findClient(to)) {
        if (stageOf(socket) == Stage::Admitted)
            deliver(socket, message);
    }
}

// Reports the end of a client to the meeting at most once per connection, though a socket error, a
// missed keep-alive, a reset and the disconnect itself can all lead here for the same socket. It
// needs the state, so it must run before forgetClient.
void LocalServerMessenger::emitUserDisconnected(RududSocket* socket)
{
    auto it = states.find(socket);
    if (it == states.end() || it->userDisconnectedSent)
        return;
    // Set before the emit, so a slot that leads back here does not report the client again.
    it->userDisconnectedSent = true;
    // Only an admitted client can have a session in the meeting.
    const Stage stage = admission.stage(it->id);
    // closeClient moves an admitted client to Closing, so a closing socket is reported as long as
    // it still has its uid.
    if (stage == Stage::Admitted || (stage == Stage::Closing && !socket->id().isEmpty()))
        Q_EMIT userDisconnected(socket->id());
}

void LocalServerMessenger::onSocketDisconnected()
{
    LUMARO_ASSERT_OWN_THREAD(this);
    auto* socket = qobject_cast<RududSocket*>(sender());
    qDebug().noquote() << Q_FUNC_INFO << "socketDisconnected:" << socket;
    Q_EMIT socketDisconnected();
    if (!socket || !states.contains(socket))
        return;
    emitUserDisconnected(socket);
    // A client that reconnects with its uid must not be routed to the dead socket.
    forgetClient(socket);
    socket->deleteLater();
}

// Tells the meeting at once but leaves the socket in the tables; removing it is the work of
// onSocketDisconnected.
void LocalServerMessenger::socketError(QAbstractSocket::SocketError error)
{
    auto* socket = qobject_cast<RududSocket*>(sender());
    qCritical().noquote() << Q_FUNC_INFO << "ERROR:" << error << " from socket" << socket;
    if (socket)
        emitUserDisconnected(socket);
}

void LocalServerMessenger::onKeepAliveTimeout()
{
    // A copy, since a close may take the client out of the list while the loop runs.
    const QList<RududSocket*> all = clients;
    for (RududSocket* socket : all) {
        auto it = states.find(socket);
        if (it == states.end() || admission.stage(it->id) == Stage::Closing)
            continue;
        // Traced with a 10 s period: the probe sent at 10 s is still open at 20 s, which makes one
        // miss and sends another; at 30 s the second miss closes the connection. A pong in between
        // starts the count again.
        if (it->awaitingPong && ++it->missedPongs >= kMaxMissedPongs) {
            qWarning().noquote() << "Closing local connection" << socket->id() << "at" << it->address.toString()
                                 << ": no answer to" << it->missedPongs << "keep-alive probes";
            closeClient(socket, kCloseGoingAway);
            // The peer may never complete the close: the meeting hears of it now.
            emitUserDisconnected(socket);
            continue;
        }
        it->awaitingPong = true;
        socket->ping();
    }
}

// Returns the first IPv4 address that is not loopback, in the order Qt lists them. An interface
// without one gives an empty string, which then stands in its TXT record.
QString LocalServerMessenger::getIP(const QNetworkInterface& networkInterface)
{
    qDebug().noquote() << Q_FUNC_INFO << "Interface:" << networkInterface.name();
    for (const QNetworkAddressEntry& entry : networkInterface.addressEntries()) {
        const QHostAddress address = entry.ip();
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback()) {
            qDebug().noquote() << Q_FUNC_INFO << "IP Found: " << address.toString();
            return address.toString();
        }
    }
    return QString();
}

// The member is emptied before the objects are deleted, so it never holds a dead registration.
// Their signals are cut first, and a late result is not reported for a service already withdrawn.
void LocalServerMessenger::withdrawAdvertisement()
{
    const QList<qtbonjour::BonjourServiceRegister*> old = registrations;
    registrations.clear();
    for (qtbonjour::BonjourServiceRegister* registration : old) {
        registration->disconnect(this);
        delete registration;
    }
}

// Replaces the whole advertisement with one registration per interface given. The meeting id and
// the pin are read as they are now, so they must be set beforehand, and a change of either needs
// another call.
void LocalServerMessenger::onPublishMarquelService(QList<QNetworkInterface> interfaces)
{
    LUMARO_ASSERT_OWN_THREAD(this);
    withdrawAdvertisement();
    const AppConfigurationManager* configuration = AppConfigurationManager::instance();
    for (const QNetworkInterface& networkInterface : interfaces) {
        const QString name = networkInterface.name();
        qDebug().noquote() << Q_FUNC_INFO << "Registering in " << name;
        const QString type = configuration->resolveRegisterType();
        const QString domain = configuration->resolveDomain();
        qDebug().noquote() << Q_FUNC_INFO << meetingId << type << domain;

        qtbonjour::BonjourRecord record(meetingId, type, domain);
        record.setTxtEntry(QStringLiteral("ip"), getIP(networkInterface));
        record.setTxtEntry(QStringLiteral("meeting"), meetingId);
        record.setTxtEntry(text(Key::Pin), pin);
        record.setTxtEntry(QStringLiteral("deviceid"), networkInterface.hardwareAddress());
        record.setTxtEntry(QStringLiteral("ft"), text(kTxtFeatures));
        record.setTxtEntry(QStringLiteral("am"), text(kTxtModel));
        record.setTxtEntry(QStringLiteral("vs"), text(kTxtVersion));
        record.setTxtEntry(QStringLiteral("os"), text(kTxtOsVersion));
        record.setTxtEntry(QStringLiteral("pf"), text(kTxtPlatform));
        record.setTxtEntry(QStringLiteral("sf"), text(kTxtStatusFlags));
        record.setTxtEntry(QStringLiteral("pk"), configuration->resolvePk());
        record.setTxtEntry(QStringLiteral("pi"), text(kTxtPi));

        // The interface index ties the registration to the interface whose address its record
        // carries.
        auto* registration = new qtbonjour::BonjourServiceRegister(record, LocalServerPort,
                                                                   quint32(networkInterface.index()));
        registrations.append(registration);
        // Connected before start(), so that an early result is not missed. The name is captured by
        // value because the loop variable is gone when the signal comes.
        connect(registration, &qtbonjour::BonjourServiceRegister::serviceRegistered, this,
                [this, name](const qtbonjour::BonjourRecord&) {
                    qDebug().noquote() << "BonjourServiceRegister::serviceRegistered" << name;
                    Q_EMIT serviceRegistered(name);
                });
        // A failed registration stays in the list until the advertisement is next withdrawn; the
        // other interfaces are not affected.
        connect(registration, &qtbonjour::BonjourServiceRegister::error, this, [this, name](int error) {
            qWarning().noquote() << "BonjourServiceRegister::error(" << name << ")" << error;
            Q_EMIT serviceRegistrationFailed(name, error);
        });
        registration->start();
    }
}

} // namespace nuvel
