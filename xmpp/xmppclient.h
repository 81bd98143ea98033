#pragma once

#include "xmpp/qxmppkeywords.h"
#include "app/core/servicedefinition.h"
#include "xmpp/iqsenderpolicy.h"
#include "xmpp/meetingsiqs.h"
#include "xmpp/proxylogin.h"
#include "xmpp/xmpptypes.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSslError>
#include <QString>
#include <QXmppClient.h>
#include <QXmppIq.h>
#include <QXmppLogger.h>
#include <QXmppMessage.h>
#include <QXmppPresence.h>
#include <QXmppStanza.h>

#include <array>

namespace nuvel {
class AppConfigurationManager;
}

namespace xmpp {

namespace iq {
class XMPPBriscaManager;
class XMPPMarquelSignalingManager;
class XMPPMediaManager;
class XMPPMeetingsManager;
}

// The receiver's one connection to the cloud service's XMPP server: login
// with TLS required and verified, presence with the receiver status, the
// meetings-service requests with their time-outs, and the routing of every
// received IQ to one signal. Lives on the signalling thread with its library
// client; the connection state is tested under a lock that is released before
// the library is called or a signal is emitted.
class XMPPClient : public QObject
{
    Q_OBJECT
public:
    enum State { Disconnected = 0, Connecting = 1, Connected = 2, Disconnecting = 3 };

    // Over the program's configuration unless one is given.
    explicit XMPPClient(QObject* parent = nullptr, const nuvel::AppConfigurationManager* configuration = nullptr);
    ~XMPPClient() override;

    bool login(const QString& host, const int& port, const QString& user, const QString& domain,
               const QString& resource, const QString& password, const ProxyLogin& proxy = ProxyLogin());
    bool logout();
    QString jid();
    bool sendPacket(const QXmppStanza& stanza);
    void updatePresence(const QString& versionTag, const QString& status, const QString& receiverPlatform,
                        int attendantsConnected);

    bool createMeeting(const QString& apiVersion, const QString& marquelVersion,
                       const QList<nuvel::ServiceDefinition>& services, const QString& branding, const int& lobbySize);
    bool terminateMeeting(const QString& meetingId);
    bool dropFromLobby(const QString& meetingId, const QString& clientJid);

    State state() const;
    QString meetingsServiceAddress() const { return m_senders.meetingsService(); }

Q_SIGNALS:
    void createMeetingError(const int& ErrorCode = 0);
    void terminateMeetingError();
    void requestReceiverJidError();
    void connected();
    void loginFail();
    void disconnected();
    void error(QXmppStanza::Error::Condition condition);
    void sslError();
    void messageReceived(QString message);
    void createMeetingReceived(xmpp::IQType type);
    void meetingCreatedReceived(xmpp::IQType type, QString meetingId, QString meetingUuid, QString mucJid,
                                QString branding, int lobbySize);
    void terminateMeetingReceived(xmpp::IQType type, QString meetingId);
    void meetingTerminatedReceived(xmpp::IQType type, QString meetingId);
    void requestReceiverJidReceived(xmpp::IQType type, QString meetingId);
    void receiverJidReceived(xmpp::IQType type, QString meetingId, QString meetingUuid, QString receiverJid,
                             xmpp::MeetingStatus status);
    void lobbyJoinedIqReceived(const xmpp::iq::LobbyJoinedIq& iq);
    void lobbyExitedIqReceived(const xmpp::iq::LobbyExitedIq& iq);
    void dropFromLobbyIqReceived(const xmpp::iq::DropFromLobbyIq& iq);
    void droppedFromLobbyIqReceived(const xmpp::iq::DroppedFromLobbyIq& iq);
    void requestLobbyMetaIqReceived(const xmpp::iq::RequestLobbyMetaIq& iq);
    void lobbyMetaIqReceived(const xmpp::iq::LobbyMetaIq& iq);

private Q_SLOTS:
    void onConnected();
    void onDisconnected();
    void onError(QXmppClient::Error error);
    void onLoggerChanged(QXmppLogger* logger);
    void onMessageReceived(const QXmppMessage& message);
    void onPresenceReceived(const QXmppPresence& presence);
    void onIqReceived(const QXmppIq& iq);
    void onSSLErrors(const QList<QSslError>& errors);
    void onStateChanged(QXmppClient::State state);
    void onLogMessage(QXmppLogger::MessageType type, const QString& text);
    void onCreateMeetingIqReceived(const xmpp::iq::CreateMeetingIq& iq);
    void onMeetingCreatedIqReceived(const xmpp::iq::MeetingCreatedIq& iq);
    void onTerminateMeetingIqReceived(const xmpp::iq::TerminateMeetingIq& iq);
    void onMeetingTerminatedIqReceived(const xmpp::iq::MeetingTerminatedIq& iq);
    void onRequestReceiverJidIqReceived(const xmpp::iq::RequestReceiverJidIq& iq);
    void onReceiverJidIqReceived(const xmpp::iq::ReceiverJidIq& iq);
    void onLobbyJoinedIqReceived(const xmpp::iq::LobbyJoinedIq& iq);
    void onLobbyExitedIqReceived(const xmpp::iq::LobbyExitedIq& iq);
    void onDropFromLobbyIqReceived(const xmpp::iq::DropFromLobbyIq& iq);
    void onDroppedFromLobbyIqReceived(const xmpp::iq::DroppedFromLobbyIq& iq);
    void onRequestLobbyMetaIqReceived(const xmpp::iq::RequestLobbyMetaIq& iq);
    void onLobbyMetaIqReceived(const xmpp::iq::LobbyMetaIq& iq);

private:
    // Kinds of the open requests to the meetings service.
    enum RequestKind { CreateMeetingRequest = 0, TerminateMeetingRequest = 1, RequestReceiverJidRequest = 2,
                       DropFromLobbyRequest = 4 };

    void createManagers();
    void addExtensions();
    void makeConnections();
    bool openRequest(QXmppIq& request, RequestKind kind);
    void expireRequest(const QString& id);
    // A pending request of this kind answered by the meetings service: the
    // entry is removed and true returned. Answers from anyone else, to ids not
    // pending or to a request of another kind, are dropped.
    bool takeAnswer(const QXmppIq& answer, RequestKind kind, const char* what);
    // An error answer to a pending request: the entry leaves and its error signal fires.
    void reportErrorAnswer(RequestKind kind, int code);
    bool fromMeetingsService(const QXmppIq& iq, const char* what) const;

    QHash<QString, int> m_pending;
    QXmppClient* m_client = nullptr;
    int m_state = Disconnected;
    mutable QMutex m_stateLock;
    IqSenderPolicy m_senders;
    QString m_meetingsPrefix;
    QString m_caFile;
    // Owned by m_client once added.
    std::array<iq::XMPPMeetingsManager*, 12> m_meetingsManagers{};
    std::array<iq::XMPPMarquelSignalingManager*, 36> m_signalingManagers{};
    std::array<iq::XMPPMediaManager*, 14> m_mediaManagers{};
    std::array<iq::XMPPBriscaManager*, 6> m_briscaManagers{};
};

} // namespace xmpp
