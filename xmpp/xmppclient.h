/*
 * Callers drive one XMPP session through plain method calls and hear back through Qt signals, as
 * the network work finishes after a call has returned. A request to the meetings service is filed
 * in the pending table under its IQ id and leaves it through an answer, an error answer or expiry.
 * Incoming IQs arrive at private typed slots, which stand between the library's managers and the
 * public signals, so sender and type checks belong there. The pending table and the manager arrays
 * have no lock of their own and rely on calls staying on the signalling thread.
 */
#pragma once

#include "xmpp/qxmppkeywords.h"
#include "app/core/servicedefinition.h"
#include "xmpp/briscaiqs.h"
#include "xmpp/iqrelayrule.h"
#include "xmpp/iqsenderpolicy.h"
#include "xmpp/mediaiqs.h"
#include "xmpp/meetingsiqs.h"
#include "xmpp/proxylogin.h"
#include "xmpp/signalingiqs.h"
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
// The header only passes a pointer to this class, so the declaration is enough; a source file that
// calls into it needs the full definition.
class AppConfigurationManager;
}

namespace xmpp {

namespace iq {
// Only pointers to the four manager classes are stored below, so including this header does not
// pull in their definitions.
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
    // QXmppClient::State has just the first three of these; Disconnecting has no library
    // counterpart, so this class must set it itself. The numbers are what m_state holds.
    enum State { Disconnected = 0, Connecting = 1, Connected = 2, Disconnecting = 3 };

    // Over the program's configuration unless one is given.
    explicit XMPPClient(QObject* parent = nullptr, const nuvel::AppConfigurationManager* configuration = nullptr);
    ~XMPPClient() override;

    // The library connects asynchronously, so the return value cannot say that the session is up.
    // Wait for connected(), loginFail() or sslError() for the outcome. Without a proxy argument a
    // default-constructed ProxyLogin is used.
    bool login(const QString& host, const int& port, const QString& user, const QString& domain,
               const QString& resource, const QString& password, const ProxyLogin& proxy = ProxyLogin());
    // Like login(), this only starts the change; disconnected() is the signal that tells of its
    // end.
    bool logout();
    QString jid();
    // Takes the stanza base class, so IQs, messages and presences can all go through here. Success
    // says nothing about delivery to the other side; that is why requests that expect an answer
    // are also tracked in m_pending.
    bool sendPacket(const QXmppStanza& stanza);
    // The one error answer to a get or set IQ that is not served; results and
    // errors are never answered. False when nothing was sent.
    bool answerError(const QXmppIq& request, QXmppStanza::Error::Condition condition);
    void updatePresence(const QString& versionTag, const QString& status, const QString& receiverPlatform,
                        int attendantsConnected);

    // The meeting's data comes later with meetingCreatedReceived(), and a failure with
    // createMeetingError(); neither carries the request's id, so a caller with two creations open
    // cannot tell from the signal which one it belongs to.
    bool createMeeting(const QString& apiVersion, const QString& marquelVersion,
                       const QList<nuvel::ServiceDefinition>& services, const QString& branding, const int& lobbySize);
    bool terminateMeeting(const QString& meetingId);
    // Of the four request kinds this is the one without an error signal of its own.
    bool dropFromLobby(const QString& meetingId, const QString& clientJid);

    // A snapshot: the connection may have moved on by the time the caller acts on it, so a result
    // of Connected is no promise that a following send succeeds.
    State state() const;
    // Reads m_senders without taking m_stateLock, so call it on the signalling thread.
    QString meetingsServiceAddress() const { return m_senders.meetingsService(); }

Q_SIGNALS:
    // Another account's resource went away (its full JID).
    void presenceUnavailable(QString jid);
    // The default lets a failure without a code be emitted as 0, and lets slots without a
    // parameter connect by the argument-free signature as well.
    void createMeetingError(const int& ErrorCode = 0);
    void terminateMeetingError();
    void requestReceiverJidError();
    void connected();
    void loginFail();
    void disconnected();
    // For a queued connection the condition type must be known to Qt's meta-type system, or the
    // call cannot be delivered.
    void error(QXmppStanza::Error::Condition condition);
    void sslError();
    void messageReceived(QString message);
    // This and the next five signals carry values unpacked from the IQ instead of the IQ itself.
    // The types are written with their namespace because string-based connections compare
    // signatures as text.
    void createMeetingReceived(xmpp::IQType type);
    void meetingCreatedReceived(xmpp::IQType type, QString meetingId, QString meetingUuid, QString mucJid,
                                QString branding, int lobbySize);
    void terminateMeetingReceived(xmpp::IQType type, QString meetingId);
    void meetingTerminatedReceived(xmpp::IQType type, QString meetingId);
    void requestReceiverJidReceived(xmpp::IQType type, QString meetingId);
    // A status word that meetingStatusFromText() does not know becomes Unknown, so receivers need
    // a branch for that value too.
    void receiverJidReceived(xmpp::IQType type, QString meetingId, QString meetingUuid, QString receiverJid,
                             xmpp::MeetingStatus status);
    // From here on a signal takes exactly one const reference to its IQ type. relay() deduces that
    // type from both the IQ and the signal pointer, so a signal with another signature would not
    // compile there. In a direct connection the reference is good only during the call; copy the
    // IQ to keep it.
    void connectToMeetingIqReceived(const xmpp::iq::ConnectToMeetingIq& iq);
    void connectionRefusedIqReceived(const xmpp::iq::ConnectionRefusedIq& iq);
    void connectedToMeetingIqReceived(const xmpp::iq::ConnectedToMeetingIq& iq);
    void connectToMarquelNotificationIqReceived(const xmpp::iq::ConnectToMarquelNotificationIq& iq);
    void setScreenSizeIqReceived(const xmpp::iq::SetScreenSizeIq& iq);
    void disconnectFromMeetingIqReceived(const xmpp::iq::DisconnectFromMeetingIq& iq);
    void setTeacherIqReceived(const xmpp::iq::SetTeacherIq& iq);
    void setConnectionStatusIqReceived(const xmpp::iq::SetConnectionStatusIq& iq);
    void becomeActiveDisplayIqReceived(const xmpp::iq::BecomeActiveDisplayIq& iq);
    void showActiveDisplayIqReceived(const xmpp::iq::ShowActiveDisplayIq& iq);
    void activeDisplayCameraStatusIqReceived(const xmpp::iq::ActiveDisplayCameraStatusIq& iq);
    void muteScreenIqReceived(const xmpp::iq::MuteScreenIq& iq);
    void muteMicIqReceived(const xmpp::iq::MuteMicIq& iq);
    void cameraActivatedIqReceived(const xmpp::iq::CameraActivatedIq& iq);
    void enableFileSharingIqReceived(const xmpp::iq::EnableFileSharingIq& iq);
    void shareFileIqReceived(const xmpp::iq::ShareFileIq& iq);
    void shareFileResponseIqReceived(const xmpp::iq::ShareFileResponseIq& iq);
    void shareFileDownloadedIqReceived(const xmpp::iq::ShareFileDownloadedIq& iq);
    void airplayRotateIqReceived(const xmpp::iq::AirplayRotateIq& iq);
    void webrtcNegotiationIqReceived(const xmpp::iq::WebrtcNegotiationIq& iq);
    void callUpIqReceived(const xmpp::iq::CallUpIq& iq);
    void hangUpIqReceived(const xmpp::iq::HangUpIq& iq);
    void acceptCallIqReceived(const xmpp::iq::AcceptCallIq& iq);
    void trackUuidIqReceived(const xmpp::iq::TrackUuidIq& iq);
    void clearDrawingsIqReceived(const xmpp::iq::ClearDrawingsIq& iq);
    void shareFileCancelIqReceived(const xmpp::iq::ShareFileCancelIq& iq);
    void mediaStreamLabelIqReceived(const xmpp::iq::MediaStreamLabelIq& iq);
    void sendFileIqReceived(const xmpp::iq::SendFileIq& iq);
    void acceptFileIqReceived(const xmpp::iq::AcceptFileIq& iq);
    void rejectFileIqReceived(const xmpp::iq::RejectFileIq& iq);
    void cancelSendFileIqReceived(const xmpp::iq::CancelSendFileIq& iq);
    void cancelReceiveFileIqReceived(const xmpp::iq::CancelReceiveFileIq& iq);
    void presentationIqReceived(const xmpp::iq::PresentationIq& iq);
    void presentationModeIqReceived(const xmpp::iq::PresentationModeIq& iq);
    void getCapabilitiesIqReceived(const xmpp::iq::GetCapabilitiesIq& iq);
    void clientInfoIqReceived(const xmpp::iq::ClientInfoIq& iq);
    void lobbyJoinedIqReceived(const xmpp::iq::LobbyJoinedIq& iq);
    void lobbyExitedIqReceived(const xmpp::iq::LobbyExitedIq& iq);
    void dropFromLobbyIqReceived(const xmpp::iq::DropFromLobbyIq& iq);
    void droppedFromLobbyIqReceived(const xmpp::iq::DroppedFromLobbyIq& iq);
    void requestLobbyMetaIqReceived(const xmpp::iq::RequestLobbyMetaIq& iq);
    void lobbyMetaIqReceived(const xmpp::iq::LobbyMetaIq& iq);
    void mediaListIqReceived(const xmpp::iq::MediaListIq& iq);
    void addMediaIqReceived(const xmpp::iq::AddMediaIq& iq);
    void backMediaIqReceived(const xmpp::iq::BackMediaIq& iq);
    void cancelDownloadIqReceived(const xmpp::iq::CancelDownloadIq& iq);
    void cancelMediaIqReceived(const xmpp::iq::CancelMediaIq& iq);
    void downloadMediaIqReceived(const xmpp::iq::DownloadMediaIq& iq);
    void forwardMediaIqReceived(const xmpp::iq::ForwardMediaIq& iq);
    void mediaAddedIqReceived(const xmpp::iq::MediaAddedIq& iq);
    void mediaErrorIqReceived(const xmpp::iq::MediaErrorIq& iq);
    void muteMediaIqReceived(const xmpp::iq::MuteMediaIq& iq);
    void pauseMediaIqReceived(const xmpp::iq::PauseMediaIq& iq);
    void playMediaIqReceived(const xmpp::iq::PlayMediaIq& iq);
    void removeMediaIqReceived(const xmpp::iq::RemoveMediaIq& iq);
    void stopMediaIqReceived(const xmpp::iq::StopMediaIq& iq);
    void addDeviceRequestIqReceived(const xmpp::iq::AddDeviceRequestIq& iq);
    void addDeviceConfirmationIqReceived(const xmpp::iq::AddDeviceConfirmationIq& iq);
    void rebootIqReceived(const xmpp::iq::RebootIq& iq);
    void updateIqReceived(const xmpp::iq::UpdateIq& iq);
    void getDeviceInfoRequestIqReceived(const xmpp::iq::GetDeviceInfoRequestIq& iq);
    void setDeviceInfoRequestIqReceived(const xmpp::iq::SetDeviceInfoRequestIq& iq);

private Q_SLOTS:
    void onConnected();
    void onDisconnected();
    void onError(QXmppClient::Error error);
    // Log messages come from a logger object, so when the library's logger is exchanged,
    // onLogMessage() has to be attached to the new one or its output is lost.
    void onLoggerChanged(QXmppLogger* logger);
    void onMessageReceived(const QXmppMessage& message);
    void onPresenceReceived(const QXmppPresence& presence);
    // Sees only the QXmppIq base: addresses, id, type and error. Payload fields are available in
    // the typed slots below.
    void onIqReceived(const QXmppIq& iq);
    void onSSLErrors(const QList<QSslError>& errors);
    // The library reports three states, so Disconnecting can never arrive through this slot.
    void onStateChanged(QXmppClient::State state);
    void onLogMessage(QXmppLogger::MessageType type, const QString& text);
    // Six slots from here on pair with the six signals that carry unpacked values.
    void onCreateMeetingIqReceived(const xmpp::iq::CreateMeetingIq& iq);
    void onMeetingCreatedIqReceived(const xmpp::iq::MeetingCreatedIq& iq);
    void onTerminateMeetingIqReceived(const xmpp::iq::TerminateMeetingIq& iq);
    void onMeetingTerminatedIqReceived(const xmpp::iq::MeetingTerminatedIq& iq);
    void onRequestReceiverJidIqReceived(const xmpp::iq::RequestReceiverJidIq& iq);
    void onReceiverJidIqReceived(const xmpp::iq::ReceiverJidIq& iq);
    // The lobby IQs come through the meetings managers, yet their signals pass the whole IQ.
    void onLobbyJoinedIqReceived(const xmpp::iq::LobbyJoinedIq& iq);
    void onLobbyExitedIqReceived(const xmpp::iq::LobbyExitedIq& iq);
    void onDropFromLobbyIqReceived(const xmpp::iq::DropFromLobbyIq& iq);
    void onDroppedFromLobbyIqReceived(const xmpp::iq::DroppedFromLobbyIq& iq);
    void onRequestLobbyMetaIqReceived(const xmpp::iq::RequestLobbyMetaIq& iq);
    void onLobbyMetaIqReceived(const xmpp::iq::LobbyMetaIq& iq);
    // From here to the end each slot has a signal for the same IQ type, the shape relay() needs. A
    // new IQ type needs both, plus a place in its family's manager array.
    void onConnectToMeetingIqReceived(const xmpp::iq::ConnectToMeetingIq& iq);
    void onConnectionRefusedIqReceived(const xmpp::iq::ConnectionRefusedIq& iq);
    void onConnectedToMeetingIqReceived(const xmpp::iq::ConnectedToMeetingIq& iq);
    void onConnectToMarquelNotificationIqReceived(const xmpp::iq::ConnectToMarquelNotificationIq& iq);
    void onSetScreenSizeIqReceived(const xmpp::iq::SetScreenSizeIq& iq);
    void onDisconnectFromMeetingIqReceived(const xmpp::iq::DisconnectFromMeetingIq& iq);
    void onSetTeacherIqReceived(const xmpp::iq::SetTeacherIq& iq);
    void onSetConnectionStatusIqReceived(const xmpp::iq::SetConnectionStatusIq& iq);
    void onBecomeActiveDisplayIqReceived(const xmpp::iq::BecomeActiveDisplayIq& iq);
    void onShowActiveDisplayIqReceived(const xmpp::iq::ShowActiveDisplayIq& iq);
    void onActiveDisplayCameraStatusIqReceived(const xmpp::iq::ActiveDisplayCameraStatusIq& iq);
    void onMuteScreenIqReceived(const xmpp::iq::MuteScreenIq& iq);
    void onMuteMicIqReceived(const xmpp::iq::MuteMicIq& iq);
    void onCameraActivatedIqReceived(const xmpp::iq::CameraActivatedIq& iq);
    void onEnableFileSharingIqReceived(const xmpp::iq::EnableFileSharingIq& iq);
    void onShareFileIqReceived(const xmpp::iq::ShareFileIq& iq);
    void onShareFileResponseIqReceived(const xmpp::iq::ShareFileResponseIq& iq);
    void onShareFileDownloadedIqReceived(const xmpp::iq::ShareFileDownloadedIq& iq);
    void onAirplayRotateIqReceived(const xmpp::iq::AirplayRotateIq& iq);
    void onWebrtcNegotiationIqReceived(const xmpp::iq::WebrtcNegotiationIq& iq);
    void onCallUpIqReceived(const xmpp::iq::CallUpIq& iq);
    void onHangUpIqReceived(const xmpp::iq::HangUpIq& iq);
    void onAcceptCallIqReceived(const xmpp::iq::AcceptCallIq& iq);
    void onTrackUuidIqReceived(const xmpp::iq::TrackUuidIq& iq);
    void onClearDrawingsIqReceived(const xmpp::iq::ClearDrawingsIq& iq);
    void onShareFileCancelIqReceived(const xmpp::iq::ShareFileCancelIq& iq);
    void onMediaStreamLabelIqReceived(const xmpp::iq::MediaStreamLabelIq& iq);
    void onSendFileIqReceived(const xmpp::iq::SendFileIq& iq);
    void onAcceptFileIqReceived(const xmpp::iq::AcceptFileIq& iq);
    void onRejectFileIqReceived(const xmpp::iq::RejectFileIq& iq);
    void onCancelSendFileIqReceived(const xmpp::iq::CancelSendFileIq& iq);
    void onCancelReceiveFileIqReceived(const xmpp::iq::CancelReceiveFileIq& iq);
    void onPresentationIqReceived(const xmpp::iq::PresentationIq& iq);
    void onPresentationModeIqReceived(const xmpp::iq::PresentationModeIq& iq);
    void onGetCapabilitiesIqReceived(const xmpp::iq::GetCapabilitiesIq& iq);
    void onClientInfoIqReceived(const xmpp::iq::ClientInfoIq& iq);
    void onMediaListIqReceived(const xmpp::iq::MediaListIq& iq);
    void onAddMediaIqReceived(const xmpp::iq::AddMediaIq& iq);
    void onBackMediaIqReceived(const xmpp::iq::BackMediaIq& iq);
    void onCancelDownloadIqReceived(const xmpp::iq::CancelDownloadIq& iq);
    void onCancelMediaIqReceived(const xmpp::iq::CancelMediaIq& iq);
    void onDownloadMediaIqReceived(const xmpp::iq::DownloadMediaIq& iq);
    void onForwardMediaIqReceived(const xmpp::iq::ForwardMediaIq& iq);
    void onMediaAddedIqReceived(const xmpp::iq::MediaAddedIq& iq);
    void onMediaErrorIqReceived(const xmpp::iq::MediaErrorIq& iq);
    void onMuteMediaIqReceived(const xmpp::iq::MuteMediaIq& iq);
    void onPauseMediaIqReceived(const xmpp::iq::PauseMediaIq& iq);
    void onPlayMediaIqReceived(const xmpp::iq::PlayMediaIq& iq);
    void onRemoveMediaIqReceived(const xmpp::iq::RemoveMediaIq& iq);
    void onStopMediaIqReceived(const xmpp::iq::StopMediaIq& iq);
    void onAddDeviceRequestIqReceived(const xmpp::iq::AddDeviceRequestIq& iq);
    void onAddDeviceConfirmationtIqReceived(const xmpp::iq::AddDeviceConfirmationIq& iq);
    void onRebootIqReceived(const xmpp::iq::RebootIq& iq);
    void onUpdateIqReceived(const xmpp::iq::UpdateIq& iq);
    void onGetDeviceInfoRequestIqReceived(const xmpp::iq::GetDeviceInfoRequestIq& iq);
    void onSetDeviceInfoRequestIqReceived(const xmpp::iq::SetDeviceInfoRequestIq& iq);

private:
    // Kinds of the open requests to the meetings service.
    enum RequestKind { CreateMeetingRequest = 0, TerminateMeetingRequest = 1, RequestReceiverJidRequest = 2,
                       // The value 3 is not used. Values must stay distinct, since they are what
                       // m_pending stores and takeAnswer() compares.
                       DropFromLobbyRequest = 4 };

    // The three set-up steps build on each other: managers must exist before they can be added to
    // the client or connected, as the arrays start out full of null pointers.
    void createManagers();
    void addExtensions();
    void makeConnections();
    // The IQ is taken by non-const reference, so it may be changed before sending; read its id
    // only after this call.
    bool openRequest(QXmppIq& request, RequestKind kind);
    // The id may have been answered already, in which case it is no longer in m_pending and there
    // is nothing left to report.
    void expireRequest(const QString& id);
    // A pending request of this kind answered by the meetings service: the
    // entry is removed and true returned. Answers from anyone else, to ids not
    // pending or to a request of another kind, are dropped.
    bool takeAnswer(const QXmppIq& answer, RequestKind kind, const char* what);
    // An error answer to a pending request: the entry leaves and its error signal fires.
    void reportErrorAnswer(RequestKind kind, int code);
    // False (and a request refused as forbidden) when the sender is not that service.
    bool fromMeetingsService(const QXmppIq& iq, const char* what);
    bool fromDeviceManager(const QXmppIq& iq);
    // Emits signal with iq when the rule passes its type, answering it first where the rule says so.
    template <class Iq>
    void relay(const Iq& iq, IqRelayRule::Rule rule, void (XMPPClient::*signal)(const Iq&));

    // IQ id to RequestKind. With "a" stored as 0 and "b" as 1, an answer to "a" checked as kind 1
    // is dropped and "a" stays open. Ids must be unique among open requests, because inserting an
    // existing key in a QHash replaces its value. Whichever of answer, error or expiry comes first
    // removes the entry, so a request ends once.
    QHash<QString, int> m_pending;
    QXmppClient* m_client = nullptr;
    // Holds a State value as a plain int; read and change it under m_stateLock.
    int m_state = Disconnected;
    // Mutable so that the const state() can lock it. A QMutex is not recursive by default: if a
    // signal were emitted with the lock held, a directly connected slot calling state() would
    // deadlock.
    mutable QMutex m_stateLock;
    IqSenderPolicy m_senders;
    QString m_meetingsPrefix;
    QString m_caFile;
    // Owned by m_client once added.
    std::array<iq::XMPPMeetingsManager*, 12> m_meetingsManagers{};
    // One place for each of the 36 signalling IQ types, from ConnectToMeetingIq to ClientInfoIq.
    // The meetings array above counts the same way: six unpacked meeting types and six lobby types
    // make 12. Too small a size fails to compile or overruns, depending on how it is filled; too
    // large a size leaves null entries at the end.
    std::array<iq::XMPPMarquelSignalingManager*, 36> m_signalingManagers{};
    // The 14 media types, from MediaListIq to StopMediaIq.
    std::array<iq::XMPPMediaManager*, 14> m_mediaManagers{};
    // The six device types, from AddDeviceRequestIq to SetDeviceInfoRequestIq.
    std::array<iq::XMPPBriscaManager*, 6> m_briscaManagers{};
};

} // namespace xmpp
