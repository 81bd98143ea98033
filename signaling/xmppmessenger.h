#pragma once

#include "signaling/messengerinterface.h"
#include "signaling/refusalbackoff.h"
#include "signaling/remoteclienttable.h"
#include "xmpp/xmppclient.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutex>
#include <QString>

#include <functional>

namespace nuvel {
class AppConfigurationManager;
}

// The messenger of the remote clients: each outgoing signalling message
// becomes the IQ of its subject, addressed through the table of the clients'
// XMPP addresses, and each IQ received from a client (or from the meetings
// and device-management services) becomes a signalling message. Lives on the
// signalling thread with its client; only ownJid() may be called elsewhere.
//
// A client's address is the stanza sender of its own join or capability
// request; an IQ that names a uid whose recorded address is not its sender is
// dropped, a request among them refused as forbidden.
class XMPPMessenger : public MessengerInterface
{
    Q_OBJECT
public:
    enum XMPPErrorCode {
        UnkownError = 0,
        CredentialsError = 1,
        SslError = 3,
        CreateMeetingError = 4,
        TerminateMeetingError = 5,
        ReceiverJidError = 6
    };
    Q_ENUM(XMPPErrorCode)

    // Over the program's configuration unless one is given.
    explicit XMPPMessenger(bool isReceiver, QObject* parent = nullptr,
                           const nuvel::AppConfigurationManager* configuration = nullptr);
    ~XMPPMessenger() override;

    bool isConnected() const;
    bool terminateMeeting(const QString& meetingId);
    void updatePresence(const QString& versionTag, const QString& status, const QString& receiverPlatform,
                        int attendantsConnected);
    // The receiver's full JID of the last login; any thread.
    QString ownJid() const;
    // Whether remote PIN refusals currently hold back that JID's account.
    bool isBackingOff(const QString& jid) const;
    // Steady milliseconds of the back-off and the client table; signalling thread.
    void setClockForTesting(std::function<qint64()> steadyMs);
    const nuvel::RemoteClientTable& clientTableForTesting() const { return clientJids; }

public Q_SLOTS:
    bool logout() override;
    void send(QJsonValue message) override;

Q_SIGNALS:
    void loginFail();
    void xmppError(XMPPMessenger::XMPPErrorCode errorCode);
    void disconnected();

protected:
    xmpp::XMPPClient* xmppClient() const { return client; }
    void setOwnJid(const QString& jid);
    void makeMarquelSignalingConnections();

    // Set by init before a login, cleared by logout.
    bool loginRequested = false;

private Q_SLOTS:
    void onConnectToMeetingIqReceived(xmpp::iq::ConnectToMeetingIq iq);
    void onConnectionRefusedIqReceived(xmpp::iq::ConnectionRefusedIq iq);
    void onConnectedToMeetingIqReceived(xmpp::iq::ConnectedToMeetingIq iq);
    void onConnectToMarquelNotificationIqReceived(xmpp::iq::ConnectToMarquelNotificationIq iq);
    void onSetScreenSizeIqReceived(xmpp::iq::SetScreenSizeIq iq);
    void onDisconnectFromMeetingIqReceived(xmpp::iq::DisconnectFromMeetingIq iq);
    void onPresenceUnavailable(QString jid);
    void onSetTeacherIqReceived(xmpp::iq::SetTeacherIq iq);
    void onSetConnectionStatusIqReceived(xmpp::iq::SetConnectionStatusIq iq);
    void onBecomeActiveDisplayIqReceived(xmpp::iq::BecomeActiveDisplayIq iq);
    void onShowActiveDisplayIqReceived(xmpp::iq::ShowActiveDisplayIq iq);
    void onActiveDisplayCameraStatusIqReceived(xmpp::iq::ActiveDisplayCameraStatusIq iq);
    void onMuteScreenIqReceived(xmpp::iq::MuteScreenIq iq);
    void onMuteMicIqReceived(xmpp::iq::MuteMicIq iq);
    void onCameraActivatedIqReceived(xmpp::iq::CameraActivatedIq iq);
    void onEnableFileSharingIqReceived(xmpp::iq::EnableFileSharingIq iq);
    void onShareFileIqReceived(xmpp::iq::ShareFileIq iq);
    void onShareFileResponseIqReceived(xmpp::iq::ShareFileResponseIq iq);
    void onShareFileDownloadedIqReceived(xmpp::iq::ShareFileDownloadedIq iq);
    void onAirplayRotateIqReceived(xmpp::iq::AirplayRotateIq iq);
    void onWebrtcNegotiationIqReceived(xmpp::iq::WebrtcNegotiationIq iq);
    void onCallUpIqReceived(xmpp::iq::CallUpIq iq);
    void onHangUpIqReceived(xmpp::iq::HangUpIq iq);
    void onAcceptCallIqReceived(xmpp::iq::AcceptCallIq iq);
    void onTrackUuidIqReceived(xmpp::iq::TrackUuidIq iq);
    void onClearDrawingsIqReceived(xmpp::iq::ClearDrawingsIq iq);
    void onShareFileCancelIqReceived(xmpp::iq::ShareFileCancelIq iq);
    void onMediaStreamLabelIqReceived(xmpp::iq::MediaStreamLabelIq iq);
    void onSendFileIqReceived(xmpp::iq::SendFileIq iq);
    void onAcceptFileIqReceived(xmpp::iq::AcceptFileIq iq);
    void onRejectFileIqReceived(xmpp::iq::RejectFileIq iq);
    void onCancelSendFileIqReceived(xmpp::iq::CancelSendFileIq iq);
    void onCancelReceiveFileIqReceived(xmpp::iq::CancelReceiveFileIq iq);
    void onPresentationIqReceived(xmpp::iq::PresentationIq iq);
    void onPresentationModeIqReceived(xmpp::iq::PresentationModeIq iq);
    void onGetCapabilitiesIqReceived(xmpp::iq::GetCapabilitiesIq iq);
    void onClientInfoIqReceived(xmpp::iq::ClientInfoIq iq);

    void onMediaListIqReceived(xmpp::iq::MediaListIq iq);
    void onAddMediaIqReceived(xmpp::iq::AddMediaIq iq);
    void onBackMediaIqReceived(xmpp::iq::BackMediaIq iq);
    void onCancelDownloadIqReceived(xmpp::iq::CancelDownloadIq iq);
    void onCancelMediaIqReceived(xmpp::iq::CancelMediaIq iq);
    void onDownloadMediaIqReceived(xmpp::iq::DownloadMediaIq iq);
    void onForwardMediaIqReceived(xmpp::iq::ForwardMediaIq iq);
    void onMediaAddedIqReceived(xmpp::iq::MediaAddedIq iq);
    void onMediaErrorIqReceived(xmpp::iq::MediaErrorIq iq);
    void onMuteMediaIqReceived(xmpp::iq::MuteMediaIq iq);
    void onPauseMediaIqReceived(xmpp::iq::PauseMediaIq iq);
    void onPlayMediaIqReceived(xmpp::iq::PlayMediaIq iq);
    void onRemoveMediaIqReceived(xmpp::iq::RemoveMediaIq iq);
    void onStopMediaIqReceived(xmpp::iq::StopMediaIq iq);

    void onLobbyJoinedIqReceived(xmpp::iq::LobbyJoinedIq iq);
    void onLobbyExitedIqReceived(xmpp::iq::LobbyExitedIq iq);
    void onDroppedFromLobbyIqReceived(xmpp::iq::DroppedFromLobbyIq iq);
    void onDropFromLobbyIqReceived(xmpp::iq::DropFromLobbyIq iq);
    void onRequestLobbyMetaIqReceived(xmpp::iq::RequestLobbyMetaIq iq);
    void onLobbyMetaIqReceived(xmpp::iq::LobbyMetaIq iq);

    void onAddDeviceRequestIqReceived(xmpp::iq::AddDeviceRequestIq iq);
    void onAddDeviceConfirmationIqReceived(xmpp::iq::AddDeviceConfirmationIq iq);
    void onGetDeviceInfoRequestIqReceived(xmpp::iq::GetDeviceInfoRequestIq iq);
    void onRebootIqReceived(xmpp::iq::RebootIq iq);
    void onUpdateIqReceived(xmpp::iq::UpdateIq iq);
    void onSetDeviceInfoRequestIqReceived(xmpp::iq::SetDeviceInfoRequestIq iq);

private:
    using SendFunction = bool (XMPPMessenger::*)(const QJsonValue&);
    // Hands one addressed copy of an IQ to the client.
    using Completion = std::function<void(const QXmppStanza&)>;
    enum class Forward { No, Yes };

    void fillSendFunctions();
    Completion completion(bool& result);

    // ---- send side
    template <class Iq>
    bool sendSignaling(const QJsonValue& value, const char* sourceKey,
                       const std::function<void(Iq&, const QJsonObject&)>& fill);
    template <class Iq>
    bool sendMedia(Iq iq);
    bool knownRecipient(const QString& to, const char* function) const;
    void sendSignalingIq(const QString& to, xmpp::iq::MarquelSignalingIq& iq, const Completion& done);
    void sendMediaIq(const QString& to, xmpp::iq::MediaIq& iq, const Completion& done);
    // The broadcast copies: one per client reached over XMPP, each with its own id.
    template <class Family>
    void sendToEveryClient(Family& iq, const Completion& done);
    // The JID of the uid when the IQ may go there; empty (and logged) when not.
    QString recipientJid(const QString& uid, const char* what) const;
    // Answers to device-management commands go back where the command came from.
    bool sendDeviceAnswer(QXmppIq& iq, const QJsonObject& message, QXmppIq::Type type);

    bool webrtcNegotiation(const QJsonValue& message);
    bool callUp(const QJsonValue& message);
    bool hangUp(const QJsonValue& message);
    bool acceptCall(const QJsonValue& message);
    bool trackUuid(const QJsonValue& message);
    bool connectToMeeting(const QJsonValue& message);
    bool disconnectFromMeeting(const QJsonValue& message);
    bool clientDisconnectFromMeeting(const QJsonValue& message);
    bool setTeacher(const QJsonValue& message);
    bool setConnectionStatus(const QJsonValue& message);
    bool becomeActiveDisplay(const QJsonValue& message);
    bool becomeActiveDisplayResponse(const QJsonValue& message);
    bool showActiveDisplay(const QJsonValue& message);
    bool connectedToMeeting(const QJsonValue& message);
    bool clearDrawings(const QJsonValue& message);
    bool muteScreen(const QJsonValue& message);
    bool muteMic(const QJsonValue& message);
    bool cameraActivated(const QJsonValue& message);
    bool shareFile(const QJsonValue& message);
    bool shareFileResponse(const QJsonValue& message);
    bool shareFileDownloaded(const QJsonValue& message);
    bool setScreenSize(const QJsonValue& message);
    bool enableFileSharing(const QJsonValue& message);
    bool airplayRotate(const QJsonValue& message);
    bool connectionRefused(const QJsonValue& message);
    bool activeDisplayCameraStatus(const QJsonValue& message);
    bool shareFileCancel(const QJsonValue& message);
    bool mediaStreamLabel(const QJsonValue& message);
    bool sendFile(const QJsonValue& message);
    bool acceptFile(const QJsonValue& message);
    bool rejectFile(const QJsonValue& message);
    bool cancelSendFile(const QJsonValue& message);
    bool cancelReceiveFile(const QJsonValue& message);
    bool presentationMode(const QJsonValue& message);
    bool presentation(const QJsonValue& message);
    bool resultCapabilities(const QJsonValue& message);
    bool mediaList(const QJsonValue& message);
    bool addMedia(const QJsonValue& message);
    bool backMedia(const QJsonValue& message);
    bool cancelDownload(const QJsonValue& message);
    bool cancelMedia(const QJsonValue& message);
    bool downloadMedia(const QJsonValue& message);
    bool forwardMedia(const QJsonValue& message);
    bool mediaAdded(const QJsonValue& message);
    bool mediaError(const QJsonValue& message);
    bool muteMedia(const QJsonValue& message);
    bool pauseMedia(const QJsonValue& message);
    bool playMedia(const QJsonValue& message);
    bool removeMedia(const QJsonValue& message);
    bool stopMedia(const QJsonValue& message);
    bool dropFromLobby(const QJsonValue& message);
    bool addDeviceRequestResult(const QJsonValue& message);
    bool addDeviceConfirmationResult(const QJsonValue& message);
    bool getDeviceInfoResult(const QJsonValue& message);
    bool setDeviceInfoResult(const QJsonValue& message);
    bool setDeviceInfoError(const QJsonValue& message);
    bool updateCommandResult(const QJsonValue& message);
    bool updateCommandError(const QJsonValue& message);
    bool rebootCommandError(const QJsonValue& message);

    // ---- receive side
    qint64 now() const;
    // The stanza sender is the JID recorded for the uid; when not, logged and
    // a request refused as forbidden.
    bool fromRecordedClient(const QXmppIq& iq, const QString& uid, const char* what);
    // Records the sender of a join or capability request for its uid, within
    // the table's bounds, unless the uid belongs to another JID. A request
    // that is not recorded is answered with an error here, except a join
    // over the bounds, which the caller refuses.
    enum class Recorded { Yes, No, OverBounds };
    Recorded record(const QXmppIq& iq, const QString& uid, nuvel::RemoteClientTable::Kind kind, const char* what);
    // The empty result of a get or set IQ, addresses swapped.
    template <class Iq>
    void answer(const Iq& iq);
    template <class Iq>
    void receiveSignaling(const Iq& iq, const char* subject, QJsonObject keys, Forward forward);
    template <class Iq>
    void receiveMedia(const Iq& iq, const char* subject, QJsonObject keys);
    void receiveLobby(const QXmppIq& iq, const char* subject, QJsonObject keys);
    void receiveCommand(const QXmppIq& iq, const char* subject, QJsonObject keys);
    void forwardToOthers(const QJsonObject& message, const QString& senderJid);
    // A join refused here, unseen by the meeting: answered, then refused as the
    // meeting refuses a wrong PIN.
    void refuseJoin(const xmpp::iq::ConnectToMeetingIq& iq, const char* why);
    static QJsonObject participantNode(const xmpp::iq::MarquelClient& client);

    const bool isReceiver;
    xmpp::XMPPClient* client = nullptr;
    QHash<QString, SendFunction> sendFunctions;
    // uid (or a lobby member's JID) -> full JID; the own JID marks a
    // participant reached without XMPP. Bounded in total and per account.
    nuvel::RemoteClientTable clientJids;
    // Keyed by account (bare JID).
    nuvel::RefusalBackoff refusals;
    QElapsedTimer clock;
    std::function<qint64()> clockForTesting;
    mutable QMutex ownJidLock;
    QString m_ownJid;
};

Q_DECLARE_METATYPE(XMPPMessenger::XMPPErrorCode)
