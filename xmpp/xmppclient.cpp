#include "xmpp/xmppclient.h"

#include "app/core/appconfigurationmanager.h"
#include "xmpp/briscamanagers.h"
#include "xmpp/iqnamespaces.h"
#include "xmpp/mediamanagers.h"
#include "xmpp/meetingsmanagers.h"
#include "xmpp/signalingmanagers.h"
#include "xmpp/receiverstatuselement.h"

#include <QDebug>
#include <QMutexLocker>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QSslCertificate>
#include <QTimer>
#include <QXmppConfiguration.h>
#include <QXmppUtils.h>

namespace xmpp {
namespace {

// How long the meetings service has to answer a request.
constexpr int kRequestTimeoutMs = 10000;

const char* stateWord(QXmppClient::State state)
{
    switch (int(state)) {
    case 1:
        return "Connecting";
    case 2:
        return "Connected";
    case 3:
        return "Disconnecting";
    default:
        return "Disconnected";
    }
}

} // namespace

XMPPClient::XMPPClient(QObject* parent, const nuvel::AppConfigurationManager* configuration)
    : QObject(parent)
{
    const nuvel::AppConfigurationManager& config =
        configuration ? *configuration : *nuvel::AppConfigurationManager::instance();
    iq::FamilyNamespaces::configure(config);
    m_senders = IqSenderPolicy(QString(), config.xmppDeviceManager());
    m_meetingsPrefix = config.xmppMeetingsPrefix();
    m_caFile = config.xmppCaFile();
}

XMPPClient::~XMPPClient()
{
    if (!m_client)
        return;
    disconnect(m_client, nullptr, this, nullptr);
    // The library client owns the extensions it was given and deletes them.
    delete m_client;
}

XMPPClient::State XMPPClient::state() const
{
    QMutexLocker locker(&m_stateLock);
    return static_cast<State>(m_state);
}

bool XMPPClient::login(const QString& host, const int& port, const QString& user, const QString& domain,
                       const QString& resource, const QString& password, const ProxyLogin& proxy)
{
    qDebug() << Q_FUNC_INFO << host << port << user << domain << resource;
    if (host.isEmpty() || user.isEmpty() || domain.isEmpty() || resource.isEmpty() || password.isEmpty()
        || port <= 0) {
        qWarning() << Q_FUNC_INFO << "Impossible to start login process."
                   << "Some value is empty or invalid";
        return false;
    }
    m_senders.setMeetingsService(m_meetingsPrefix + domain);
    qDebug() << "XMPP Service:" << m_senders.meetingsService();

    QList<QSslCertificate> authorities;
    if (!m_caFile.isEmpty()) {
        authorities = QSslCertificate::fromPath(m_caFile, QSsl::Pem);
        if (authorities.isEmpty()) {
            qWarning() << Q_FUNC_INFO << "Impossible to start login process."
                       << "No CA certificate in" << m_caFile;
            return false;
        }
    }

    {
        QMutexLocker locker(&m_stateLock);
        if (m_state != Disconnected) {
            qWarning() << Q_FUNC_INFO << "Trying to make a login when not disconnected."
                       << "Current state: " << m_state;
            return false;
        }
        m_state = Connecting;
    }

    if (!m_client) {
        createManagers();
        qDebug() << Q_FUNC_INFO << "creating new QXmppClient";
        m_client = new QXmppClient();
        addExtensions();
        makeConnections();
    }

    QXmppConfiguration configuration;
    configuration.setHost(host);
    configuration.setPort(port);
    configuration.setDomain(domain);
    configuration.setUser(user);
    configuration.setResource(resource);
    configuration.setPassword(password);
    configuration.setAutoReconnectionEnabled(false);
    // Never in clear, never to an unverified server.
    configuration.setStreamSecurityMode(QXmppConfiguration::TLSRequired);
    configuration.setIgnoreSslErrors(false);
    if (!authorities.isEmpty())
        configuration.setCaCertificates(authorities);

    if (proxy.type == 3 || proxy.type == 4) {
        const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery());
        if (!proxies.isEmpty()) {
            QNetworkProxy networkProxy = proxies.first();
            networkProxy.setUser(proxy.user);
            networkProxy.setPassword(proxy.password);
            configuration.setNetworkProxy(networkProxy);
        }
    }

    m_client->connectToServer(configuration, QXmppPresence(QXmppPresence::Available));
    return true;
}

bool XMPPClient::logout()
{
    if (!m_client)
        return false;
    {
        QMutexLocker locker(&m_stateLock);
        if (m_state != Connected) {
            qWarning() << Q_FUNC_INFO << "Trying to disconnect when not in connected state."
                       << "Current state: " << m_state;
            return false;
        }
        m_state = Disconnecting;
    }
    m_client->disconnectFromServer();
    return true;
}

QString XMPPClient::jid()
{
    {
        QMutexLocker locker(&m_stateLock);
        if (m_state != Connected || !m_client) {
            qWarning() << Q_FUNC_INFO << "Impossible to get jid when user is not connected."
                       << "Current state: " << m_state;
            return QString();
        }
    }
    return m_client->configuration().jid();
}

bool XMPPClient::sendPacket(const QXmppStanza& stanza)
{
    {
        QMutexLocker locker(&m_stateLock);
        if (m_state != Connected || !m_client) {
            qWarning() << Q_FUNC_INFO << "Impossible to send a packet when user is not connected."
                       << "Current state: " << m_state;
            return false;
        }
    }
    return m_client->sendPacket(stanza);
}

void XMPPClient::updatePresence(const QString& versionTag, const QString& status, const QString& receiverPlatform,
                                int attendantsConnected)
{
    {
        QMutexLocker locker(&m_stateLock);
        if (m_state != Connected || !m_client) {
            qWarning() << Q_FUNC_INFO << "Impossible to update presence."
                       << "Current state: " << m_state;
            return;
        }
    }
    ReceiverStatusElement element(versionTag, status, receiverPlatform, attendantsConnected);
    element.build();
    QXmppPresence presence = m_client->clientPresence();
    presence.setExtensions({element});
    m_client->setClientPresence(presence);
}

// ---- requests to the meetings service

bool XMPPClient::createMeeting(const QString& apiVersion, const QString& marquelVersion,
                               const QList<nuvel::ServiceDefinition>& services, const QString& branding,
                               const int& lobbySize)
{
    iq::CreateMeetingIq request(apiVersion, marquelVersion, branding, services, lobbySize);
    return openRequest(request, CreateMeetingRequest);
}

bool XMPPClient::terminateMeeting(const QString& meetingId)
{
    iq::TerminateMeetingIq request(meetingId);
    return openRequest(request, TerminateMeetingRequest);
}

bool XMPPClient::dropFromLobby(const QString& meetingId, const QString& clientJid)
{
    iq::DropFromLobbyIq request(meetingId, clientJid);
    return openRequest(request, DropFromLobbyRequest);
}

bool XMPPClient::openRequest(QXmppIq& request, RequestKind kind)
{
    if (request.id().isEmpty())
        request.setId(QXmppUtils::generateStanzaHash());
    request.setFrom(jid());
    request.setTo(m_senders.meetingsService());
    const QString id = request.id();
    m_pending.insert(id, kind);
    // Every entry leaves after the time-out at the latest, so the table stays
    // as small as the requests of the last seconds.
    QTimer::singleShot(kRequestTimeoutMs, Qt::PreciseTimer, this, [this, id] { expireRequest(id); });
    return sendPacket(request);
}

void XMPPClient::expireRequest(const QString& id)
{
    const auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    const int kind = it.value();
    m_pending.erase(it);
    if (kind == CreateMeetingRequest)
        Q_EMIT createMeetingError(0);
    else if (kind == TerminateMeetingRequest)
        Q_EMIT terminateMeetingError();
}

void XMPPClient::reportErrorAnswer(RequestKind kind, int code)
{
    switch (kind) {
    case CreateMeetingRequest:
        Q_EMIT createMeetingError(code);
        break;
    case TerminateMeetingRequest:
        Q_EMIT terminateMeetingError();
        break;
    case RequestReceiverJidRequest:
        Q_EMIT requestReceiverJidError();
        break;
    case DropFromLobbyRequest:
        break;
    }
}

bool XMPPClient::fromMeetingsService(const QXmppIq& iq, const char* what) const
{
    if (m_senders.isAllowedSender(IqSenderPolicy::Family::Meetings, iq.from()))
        return true;
    qWarning() << Q_FUNC_INFO << "Dropping" << what << "from" << iq.from()
               << "which is not the meetings service" << m_senders.meetingsService();
    return false;
}

bool XMPPClient::takeAnswer(const QXmppIq& answer, RequestKind kind, const char* what)
{
    if (!fromMeetingsService(answer, what))
        return false;
    const auto it = m_pending.find(answer.id());
    if (it == m_pending.end())
        return false;
    if (it.value() != kind) {
        qDebug() << Q_FUNC_INFO << "Ignoring" << what << "answering a request of kind" << it.value();
        return false;
    }
    m_pending.erase(it);
    // An error answer that echoes the request is a failure, never a success.
    if (answer.type() == QXmppIq::Error) {
        reportErrorAnswer(kind, answer.error().code());
        return false;
    }
    return true;
}

// ---- the library client's signals

void XMPPClient::onConnected()
{
    bool report = false;
    {
        QMutexLocker locker(&m_stateLock);
        report = m_state != Connected;
        m_state = Connected;
    }
    if (report)
        Q_EMIT connected();
}

void XMPPClient::onDisconnected()
{
    int previous = Disconnected;
    {
        QMutexLocker locker(&m_stateLock);
        previous = m_state;
        m_state = Disconnected;
    }
    if (previous == Connecting)
        Q_EMIT loginFail();
    else if (previous == Connected || previous == Disconnecting)
        Q_EMIT disconnected();
}

void XMPPClient::onError(QXmppClient::Error error)
{
    qDebug() << Q_FUNC_INFO << int(error);
    switch (error) {
    case QXmppClient::NoError:
        return;
    case QXmppClient::SocketError:
    case QXmppClient::KeepAliveError:
        onDisconnected();
        return;
    case QXmppClient::XmppStreamError: {
        const QXmppStanza::Error::Condition condition = m_client->xmppStreamError();
        qDebug() << Q_FUNC_INFO << "error:" << int(error) << "error condition:" << int(condition);
        Q_EMIT this->error(condition);
        return;
    }
    }
    Q_EMIT this->error(QXmppStanza::Error::UndefinedCondition);
}

void XMPPClient::onLoggerChanged(QXmppLogger*) {}

void XMPPClient::onMessageReceived(const QXmppMessage& message)
{
    // Bodies may carry PINs or tokens: the sender and the size only.
    qDebug() << Q_FUNC_INFO << "from" << message.from() << "body length" << message.body().size();
    Q_EMIT messageReceived(message.body());
}

void XMPPClient::onPresenceReceived(const QXmppPresence&) {}

void XMPPClient::onIqReceived(const QXmppIq& iq)
{
    if (iq.type() != QXmppIq::Error)
        return;
    const auto it = m_pending.find(iq.id());
    if (it == m_pending.end())
        return;
    if (!fromMeetingsService(iq, "error answer"))
        return;
    const auto kind = static_cast<RequestKind>(it.value());
    m_pending.erase(it);
    reportErrorAnswer(kind, iq.error().code());
}

void XMPPClient::onSSLErrors(const QList<QSslError>& errors)
{
    for (const QSslError& sslError : errors)
        qDebug() << sslError;
    Q_EMIT sslError();
}

void XMPPClient::onStateChanged(QXmppClient::State state)
{
    qDebug() << Q_FUNC_INFO << stateWord(state);
}

void XMPPClient::onLogMessage(QXmppLogger::MessageType, const QString&) {}

// ---- the meetings managers' signals

void XMPPClient::onCreateMeetingIqReceived(const iq::CreateMeetingIq& iq)
{
    if (takeAnswer(iq, CreateMeetingRequest, "create-meeting answer"))
        Q_EMIT createMeetingReceived(static_cast<IQType>(iq.type()));
}

void XMPPClient::onMeetingCreatedIqReceived(const iq::MeetingCreatedIq& iq)
{
    if (takeAnswer(iq, CreateMeetingRequest, "meeting-created answer"))
        Q_EMIT meetingCreatedReceived(static_cast<IQType>(iq.type()), iq.meetingId(), iq.meetingUniqueId(), iq.mucJid(),
                                      iq.branding(), iq.lobbySize());
}

void XMPPClient::onTerminateMeetingIqReceived(const iq::TerminateMeetingIq& iq)
{
    if (takeAnswer(iq, TerminateMeetingRequest, "terminate-meeting answer"))
        Q_EMIT terminateMeetingReceived(static_cast<IQType>(iq.type()), iq.meetingId());
}

void XMPPClient::onMeetingTerminatedIqReceived(const iq::MeetingTerminatedIq& iq)
{
    if (takeAnswer(iq, TerminateMeetingRequest, "meeting-terminated answer"))
        Q_EMIT meetingTerminatedReceived(static_cast<IQType>(iq.type()), iq.meetingId());
}

void XMPPClient::onRequestReceiverJidIqReceived(const iq::RequestReceiverJidIq& iq)
{
    if (takeAnswer(iq, RequestReceiverJidRequest, "request-receiver-jid answer"))
        Q_EMIT requestReceiverJidReceived(static_cast<IQType>(iq.type()), iq.meetingId());
}

void XMPPClient::onReceiverJidIqReceived(const iq::ReceiverJidIq& iq)
{
    if (takeAnswer(iq, RequestReceiverJidRequest, "receiver-jid answer"))
        Q_EMIT receiverJidReceived(static_cast<IQType>(iq.type()), iq.meetingId(), iq.meetingUniqueId(),
                                   iq.receiverJid(), meetingStatusFromText(iq.status()));
}

void XMPPClient::onLobbyJoinedIqReceived(const iq::LobbyJoinedIq& iq)
{
    if (fromMeetingsService(iq, "lobby notice"))
        Q_EMIT lobbyJoinedIqReceived(iq);
}

void XMPPClient::onLobbyExitedIqReceived(const iq::LobbyExitedIq& iq)
{
    if (fromMeetingsService(iq, "lobby notice"))
        Q_EMIT lobbyExitedIqReceived(iq);
}

void XMPPClient::onDropFromLobbyIqReceived(const iq::DropFromLobbyIq& iq)
{
    if (fromMeetingsService(iq, "lobby notice"))
        Q_EMIT dropFromLobbyIqReceived(iq);
}

void XMPPClient::onDroppedFromLobbyIqReceived(const iq::DroppedFromLobbyIq& iq)
{
    if (fromMeetingsService(iq, "lobby notice"))
        Q_EMIT droppedFromLobbyIqReceived(iq);
}

void XMPPClient::onRequestLobbyMetaIqReceived(const iq::RequestLobbyMetaIq& iq)
{
    if (fromMeetingsService(iq, "lobby notice"))
        Q_EMIT requestLobbyMetaIqReceived(iq);
}

void XMPPClient::onLobbyMetaIqReceived(const iq::LobbyMetaIq& iq)
{
    if (fromMeetingsService(iq, "lobby notice"))
        Q_EMIT lobbyMetaIqReceived(iq);
}

// ---- set-up of the library client

void XMPPClient::createManagers()
{
    m_meetingsManagers = {new iq::CreateMeetingManager(),     new iq::MeetingCreatedManager(),
                          new iq::TerminateMeetingManager(),  new iq::MeetingTerminatedManager(),
                          new iq::RequestReceiverJidManager(), new iq::ReceiverJidManager(),
                          new iq::LobbyJoinedManager(),       new iq::LobbyExitedManager(),
                          new iq::DropFromLobbyManager(),     new iq::DroppedFromLobbyManager(),
                          new iq::RequestLobbyMetaManager(),  new iq::LobbyMetaManager()};
    m_signalingManagers = {new iq::ConnectToMeetingManager(),
                           new iq::ConnectionRefusedManager(),
                           new iq::ConnectedToMeetingManager(),
                           new iq::ConnectToMarquelNotificationManager(),
                           new iq::SetScreenSizeManager(),
                           new iq::DisconnectFromMeetingManager(),
                           new iq::SetTeacherManager(),
                           new iq::SetConnectionStatusManager(),
                           new iq::BecomeActiveDisplayManager(),
                           new iq::ShowActiveDisplayManager(),
                           new iq::ActiveDisplayCameraStatusManager(),
                           new iq::MuteScreenManager(),
                           new iq::MuteMicManager(),
                           new iq::CameraActivatedManager(),
                           new iq::EnableFileSharingManager(),
                           new iq::ShareFileManager(),
                           new iq::ShareFileResponseManager(),
                           new iq::ShareFileDownloadedManager(),
                           new iq::AirplayRotateManager(),
                           new iq::WebrtcNegotiationManager(),
                           new iq::CallUpManager(),
                           new iq::HangUpManager(),
                           new iq::AcceptCallManager(),
                           new iq::TrackUuidManager(),
                           new iq::ClearDrawingsManager(),
                           new iq::ShareFileCancelManager(),
                           new iq::MediaStreamLabelManager(),
                           new iq::SendFileManager(),
                           new iq::AcceptFileManager(),
                           new iq::RejectFileManager(),
                           new iq::CancelSendFileManager(),
                           new iq::CancelReceiveFileManager(),
                           new iq::PresentationManager(),
                           new iq::PresentationModeManager(),
                           new iq::GetCapabilitiesManager(),
                           new iq::ClientInfoManager()};
    m_mediaManagers = {new iq::MediaListManager(),    new iq::AddMediaManager(),      new iq::BackMediaManager(),
                       new iq::CancelDownloadManager(), new iq::CancelMediaManager(),   new iq::DownloadMediaManager(),
                       new iq::ForwardMediaManager(), new iq::MediaAddedManager(),    new iq::MediaErrorManager(),
                       new iq::MuteMediaManager(),    new iq::PauseMediaManager(),    new iq::PlayMediaManager(),
                       new iq::RemoveMediaManager(),  new iq::StopMediaManager()};
    m_briscaManagers = {new iq::AddDeviceRequestManager(),     new iq::AddDeviceConfirmationManager(),
                        new iq::RebootManager(),               new iq::UpdateManager(),
                        new iq::GetDeviceInfoRequestManager(), new iq::SetDeviceInfoRequestManager()};
}

void XMPPClient::addExtensions()
{
    // The library offers a stanza to its extensions in this order.
    for (iq::XMPPMeetingsManager* manager : m_meetingsManagers)
        m_client->addExtension(manager);
    for (iq::XMPPMarquelSignalingManager* manager : m_signalingManagers)
        m_client->addExtension(manager);
    for (iq::XMPPMediaManager* manager : m_mediaManagers)
        m_client->addExtension(manager);
    for (iq::XMPPBriscaManager* manager : m_briscaManagers)
        m_client->addExtension(manager);
}

void XMPPClient::makeConnections()
{
    connect(m_client, &QXmppClient::connected, this, &XMPPClient::onConnected);
    connect(m_client, &QXmppClient::disconnected, this, &XMPPClient::onDisconnected);
    connect(m_client, &QXmppClient::loggerChanged, this, &XMPPClient::onLoggerChanged);
    connect(m_client, &QXmppClient::messageReceived, this, &XMPPClient::onMessageReceived);
    connect(m_client, &QXmppClient::presenceReceived, this, &XMPPClient::onPresenceReceived);
    connect(m_client, &QXmppClient::iqReceived, this, &XMPPClient::onIqReceived);
    connect(m_client, &QXmppClient::sslErrors, this, &XMPPClient::onSSLErrors);
    connect(m_client, &QXmppClient::stateChanged, this, &XMPPClient::onStateChanged);
    connect(m_client, &QXmppLoggable::logMessage, this, &XMPPClient::onLogMessage);
    connect(m_client, &QXmppClient::error, this, &XMPPClient::onError);

    connect(static_cast<iq::CreateMeetingManager*>(m_meetingsManagers[0]), &iq::CreateMeetingManager::createMeetingIqReceived,
            this, &XMPPClient::onCreateMeetingIqReceived);
    connect(static_cast<iq::MeetingCreatedManager*>(m_meetingsManagers[1]),
            &iq::MeetingCreatedManager::meetingCreatedIqReceived, this, &XMPPClient::onMeetingCreatedIqReceived);
    connect(static_cast<iq::TerminateMeetingManager*>(m_meetingsManagers[2]),
            &iq::TerminateMeetingManager::terminateMeetingIqReceived, this, &XMPPClient::onTerminateMeetingIqReceived);
    connect(static_cast<iq::MeetingTerminatedManager*>(m_meetingsManagers[3]),
            &iq::MeetingTerminatedManager::meetingTerminatedIqReceived, this,
            &XMPPClient::onMeetingTerminatedIqReceived);
    connect(static_cast<iq::RequestReceiverJidManager*>(m_meetingsManagers[4]),
            &iq::RequestReceiverJidManager::requestReceiverJidIqReceived, this,
            &XMPPClient::onRequestReceiverJidIqReceived);
    connect(static_cast<iq::ReceiverJidManager*>(m_meetingsManagers[5]), &iq::ReceiverJidManager::receiverJidIqReceived,
            this, &XMPPClient::onReceiverJidIqReceived);
    connect(static_cast<iq::LobbyJoinedManager*>(m_meetingsManagers[6]), &iq::LobbyJoinedManager::lobbyJoinedIqReceived,
            this, &XMPPClient::onLobbyJoinedIqReceived);
    connect(static_cast<iq::LobbyExitedManager*>(m_meetingsManagers[7]), &iq::LobbyExitedManager::lobbyExitedIqReceived,
            this, &XMPPClient::onLobbyExitedIqReceived);
    connect(static_cast<iq::DropFromLobbyManager*>(m_meetingsManagers[8]),
            &iq::DropFromLobbyManager::dropFromLobbyIqReceived, this, &XMPPClient::onDropFromLobbyIqReceived);
    connect(static_cast<iq::DroppedFromLobbyManager*>(m_meetingsManagers[9]),
            &iq::DroppedFromLobbyManager::droppedFromLobbyIqReceived, this, &XMPPClient::onDroppedFromLobbyIqReceived);
    connect(static_cast<iq::RequestLobbyMetaManager*>(m_meetingsManagers[10]),
            &iq::RequestLobbyMetaManager::requestLobbyMetaIqReceived, this, &XMPPClient::onRequestLobbyMetaIqReceived);
    connect(static_cast<iq::LobbyMetaManager*>(m_meetingsManagers[11]), &iq::LobbyMetaManager::lobbyMetaIqReceived, this,
            &XMPPClient::onLobbyMetaIqReceived);
}

} // namespace xmpp
