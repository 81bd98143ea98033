#include "xmpp/signalingiqs.h"

#include "signaling/signalingvocabulary.h"

namespace xmpp::iq {
namespace {

namespace Subject = nuvel::signaling::Subject;
namespace Value = nuvel::signaling::Value;

const ActionForm kConnectToMeeting{"connect-to-meeting", {{"client-jid", ActionAttribute::Text, false, false, 0}, {"marquel-version", ActionAttribute::Text, false, false, 0}, {"branding", ActionAttribute::Text, false, false, 0}, {"name", ActionAttribute::Text, true, false, 0}, {"device-type", ActionAttribute::Text, true, false, 0}, {"device-os", ActionAttribute::Text, true, false, 0}, {"screen-label", ActionAttribute::Text, false, false, 0}, {"camera-label", ActionAttribute::Text, false, false, 0}, {"audio-label", ActionAttribute::Text, false, false, 0}, {"meeting-id", ActionAttribute::Text, true, false, 0}, {"pin", ActionAttribute::Text, false, false, 0}, {"rotate", ActionAttribute::Number, false, false, 0}, {"width", ActionAttribute::Number, true, false, 0}, {"height", ActionAttribute::Number, true, false, 0}, {"muted-screen", ActionAttribute::Flag, false, false, 0}, {"muted-mic", ActionAttribute::Flag, false, false, 1}, {"touchback-control", ActionAttribute::Flag, false, false, 0}, {"teacher", ActionAttribute::Number, false, false, 0}, {"connection-status", ActionAttribute::Number, false, false, 0}}};
const ActionForm kConnectionRefused{Subject::ConnectionRefused, {{"reason", ActionAttribute::Number, true, false, -1}}};
const ActionForm kConnectedToMeeting{"connected-to-meeting", {{"active-display-allow", ActionAttribute::Flag, true, false, 0}, {"audio-allow", ActionAttribute::Flag, true, false, 0}, {"camera-allow", ActionAttribute::Flag, true, false, 0}, {"file-share-allow", ActionAttribute::Flag, true, false, 0}, {"active-camera", ActionAttribute::Flag, true, false, 0}, {"realtime-stats-enabled", ActionAttribute::Flag, false, false, 0}, {"whiteboard-allow", ActionAttribute::Flag, true, false, 0}, {"login-as-teacher-allow", ActionAttribute::Flag, false, false, 0}, {"moderator-mode", ActionAttribute::Flag, true, false, 0}, {"max-users", ActionAttribute::Number, false, false, -1}, {"mediaflux-allow", ActionAttribute::Flag, false, false, 0}, {"meeting-unique-id", ActionAttribute::Text, false, false, 0}}};
const ActionForm kConnectToMarquelNotification{"connect-to-meeting-notification", {{"client-jid", ActionAttribute::Text, true, false, 0}, {"uid", ActionAttribute::Text, true, false, 0}, {"name", ActionAttribute::Text, true, false, 0}, {"device-type", ActionAttribute::Text, true, false, 0}, {"device-os", ActionAttribute::Text, true, false, 0}, {"screen-label", ActionAttribute::Text, false, true, 0}, {"camera-label", ActionAttribute::Text, false, true, 0}, {"audio-label", ActionAttribute::Text, false, true, 0}, {"rotate", ActionAttribute::Number, false, false, 0}}};
const ActionForm kSetScreenSize{"set-screen-size", {{"width", ActionAttribute::Number, true, false, -1}, {"height", ActionAttribute::Number, true, false, -1}}};
const ActionForm kDisconnectFromMeeting{"disconnect-from-meeting", {}};
const ActionForm kSetTeacher{Subject::SetTeacher, {{"target", ActionAttribute::Text, true, false, 0}, {"teacher", ActionAttribute::Number, true, false, 1}}};
const ActionForm kSetConnectionStatus{Subject::SetConnectionStatus, {{"target", ActionAttribute::Text, true, false, 0}, {"connection-status", ActionAttribute::Number, true, false, 1}}};
const ActionForm kBecomeActiveDisplay{"become-active-display", {{"target", ActionAttribute::Text, false, false, 0}, {"name", ActionAttribute::Text, false, false, 0}}};
const ActionForm kShowActiveDisplay{"show-active-display", {{"value", ActionAttribute::Flag, true, false, 0}}};
const ActionForm kActiveDisplayCameraStatus{"active-display-camera-status", {{"value", ActionAttribute::Flag, true, false, 0}}};
const ActionForm kMuteScreen{Subject::MuteScreen, {{"value", ActionAttribute::Flag, true, false, 0}}};
const ActionForm kMuteMic{Subject::MuteMic, {{"value", ActionAttribute::Flag, true, false, 0}}};
const ActionForm kCameraActivated{"camera-activated", {{"value", ActionAttribute::Flag, true, false, 0}}};
const ActionForm kEnableFileSharing{Subject::EnableFileSharing, {{"value", ActionAttribute::Flag, true, false, 0}}};
const ActionForm kShareFile{"share-file", {{"filename", ActionAttribute::Text, true, false, 0}}};
const ActionForm kShareFileResponse{"share-file-response", {{"filename", ActionAttribute::Text, true, false, 0}, {"accepted", ActionAttribute::Flag, true, false, 0}}};
const ActionForm kShareFileDownloaded{"file-downloaded", {{"filename", ActionAttribute::Text, true, false, 0}}};
const ActionForm kAirplayRotate{Subject::AirplayRotate, {{"angle", ActionAttribute::Number, true, false, 0}}};
const ActionForm kWebrtcNegotiation{"webrtc-negotiation", {{"type", ActionAttribute::Text, true, false, 0}, {"call-id", ActionAttribute::Text, true, false, 0}, {"sdp-m-id", ActionAttribute::Text, false, true, 0}, {"sdp-m-line-index", ActionAttribute::Number, false, true, -1}}};
const ActionForm kCallUp{Subject::CallUp, {{"call-id", ActionAttribute::Text, true, false, 0}}};
const ActionForm kHangUp{Subject::HangUp, {{"call-id", ActionAttribute::Text, true, false, 0}}};
const ActionForm kAcceptCall{Subject::AcceptCall, {{"call-id", ActionAttribute::Text, true, false, 0}}};
const ActionForm kTrackUuid{Subject::TrackUuid, {{"call-id", ActionAttribute::Text, true, false, 0}, {"track-id", ActionAttribute::Text, true, false, 0}, {"uuid", ActionAttribute::Text, true, false, 0}, {"mediaStream-id", ActionAttribute::Text, true, false, 0}}};
const ActionForm kClearDrawings{"clear-drawings", {{"target", ActionAttribute::Text, true, false, 0}}};
const ActionForm kShareFileCancel{Subject::ShareFileCancel, {}};
const ActionForm kMediaStreamLabel{Subject::MediastreamLabel, {{"stream", ActionAttribute::Text, true, false, 0}, {"label", ActionAttribute::Text, true, false, 0}}};
const ActionForm kSendFile{Subject::SendFile, {{"call-id", ActionAttribute::Text, true, false, 0}, {"file-id", ActionAttribute::Text, true, false, 0}}};
const ActionForm kAcceptFile{Subject::AcceptFile, {{"call-id", ActionAttribute::Text, true, false, 0}, {"file-id", ActionAttribute::Text, true, false, 0}}};
const ActionForm kRejectFile{Subject::RejectFile, {{"call-id", ActionAttribute::Text, true, false, 0}, {"file-id", ActionAttribute::Text, true, false, 0}}};
const ActionForm kCancelSendFile{Subject::CancelSendFile, {{"call-id", ActionAttribute::Text, true, false, 0}, {"file-id", ActionAttribute::Text, true, false, 0}}};
const ActionForm kCancelReceiveFile{Subject::CancelReceiveFile, {{"call-id", ActionAttribute::Text, true, false, 0}, {"file-id", ActionAttribute::Text, true, false, 0}}};
const ActionForm kPresentation{Subject::Presentation, {{"message", ActionAttribute::Text, true, false, 0}, {"presentationId", ActionAttribute::Text, true, false, 0}, {"quality", ActionAttribute::Text, false, false, 0}, {"share-audio", ActionAttribute::Flag, false, false, 0}}};
const ActionForm kPresentationMode{Subject::PresentationMode, {{"value", ActionAttribute::Flag, true, false, 0}}};
const ActionForm kGetCapabilities{Subject::GetCapabilities, {{"client-jid", ActionAttribute::Text, true, false, 0}, {"marquel-version", ActionAttribute::Text, true, false, 0}, {"branding", ActionAttribute::Text, true, false, 0}, {"name", ActionAttribute::Text, true, false, 0}, {"device-type", ActionAttribute::Text, true, false, 0}, {"device-os", ActionAttribute::Text, true, false, 0}}};
// The record is read and written whole; these are only what the kind test requires.
const ActionForm kClientInfoTest{Subject::ClientInfo, {{"client-jid", ActionAttribute::Text, true, false, 0}, {"uid", ActionAttribute::Text, true, false, 0}, {"name", ActionAttribute::Text, true, false, 0}, {"device-type", ActionAttribute::Text, true, false, 0}, {"device-os", ActionAttribute::Text, true, false, 0}}};
const ActionForm kClientInfo{Subject::ClientInfo, {}};
const ActionForm kResultCapabilities{Subject::ResultCapabilities, {{"active-display-allow", ActionAttribute::Flag, false, false, 0}, {"audio-allow", ActionAttribute::Flag, false, false, 0}, {"camera-allow", ActionAttribute::Flag, false, false, 0}, {"file-share-allow", ActionAttribute::Flag, false, false, 0}, {"realtime-stats-enabled", ActionAttribute::Flag, false, false, 0}, {"whiteboard-allow", ActionAttribute::Flag, false, false, 0}, {"login-as-teacher-allow", ActionAttribute::Flag, false, false, 0}, {"moderator-mode", ActionAttribute::Flag, false, false, 0}, {"lobby-mode", ActionAttribute::Flag, false, false, 0}, {"pin-enabled", ActionAttribute::Flag, false, false, 0}, {"max-users", ActionAttribute::Number, false, false, -1}, {"mediaflux-allow", ActionAttribute::Flag, false, false, 0}}};
const ActionForm kBecomeActiveDisplayResponse{"become-active-display-response", {{"target", ActionAttribute::Text, false, false, 0}, {"value", ActionAttribute::Flag, false, false, 0}}};

// Participants read from one connected-to-meeting; the rest are dropped.
constexpr int kMaxMarquelClients = 1000;

} // namespace

ConnectToMeetingIq::ConnectToMeetingIq() : ActionIq(kConnectToMeeting) {}
bool ConnectToMeetingIq::isConnectToMeetingIq(const QDomElement& iq) { return isKind(kConnectToMeeting, iq); }

ConnectionRefusedIq::ConnectionRefusedIq() : ActionIq(kConnectionRefused) {}
bool ConnectionRefusedIq::isConnectionRefusedIq(const QDomElement& iq) { return isKind(kConnectionRefused, iq); }

ConnectedToMeetingIq::ConnectedToMeetingIq() : ActionIq(kConnectedToMeeting) {}
bool ConnectedToMeetingIq::isConnectedToMeetingIq(const QDomElement& iq) { return isKind(kConnectedToMeeting, iq); }

ConnectToMarquelNotificationIq::ConnectToMarquelNotificationIq() : ActionIq(kConnectToMarquelNotification) {}
bool ConnectToMarquelNotificationIq::isConnectToMarquelNotificationIq(const QDomElement& iq) { return isKind(kConnectToMarquelNotification, iq); }

SetScreenSizeIq::SetScreenSizeIq() : ActionIq(kSetScreenSize) {}
bool SetScreenSizeIq::isSetScreenSizeIq(const QDomElement& iq) { return isKind(kSetScreenSize, iq); }

DisconnectFromMeetingIq::DisconnectFromMeetingIq() : ActionIq(kDisconnectFromMeeting) {}
bool DisconnectFromMeetingIq::isDisconnectFromMeetingIq(const QDomElement& iq) { return isKind(kDisconnectFromMeeting, iq); }

SetTeacherIq::SetTeacherIq() : ActionIq(kSetTeacher) {}
bool SetTeacherIq::isSetTeacherIq(const QDomElement& iq) { return isKind(kSetTeacher, iq); }

SetConnectionStatusIq::SetConnectionStatusIq() : ActionIq(kSetConnectionStatus) {}
bool SetConnectionStatusIq::isSetConnectionStatusIq(const QDomElement& iq) { return isKind(kSetConnectionStatus, iq); }

BecomeActiveDisplayIq::BecomeActiveDisplayIq() : ActionIq(kBecomeActiveDisplay) {}
bool BecomeActiveDisplayIq::isBecomeActiveDisplayIq(const QDomElement& iq) { return isKind(kBecomeActiveDisplay, iq); }

ShowActiveDisplayIq::ShowActiveDisplayIq() : ActionIq(kShowActiveDisplay) {}
bool ShowActiveDisplayIq::isShowActiveDisplayIq(const QDomElement& iq) { return isKind(kShowActiveDisplay, iq); }

ActiveDisplayCameraStatusIq::ActiveDisplayCameraStatusIq() : ActionIq(kActiveDisplayCameraStatus) {}
bool ActiveDisplayCameraStatusIq::isActiveDisplayCameraStatusIq(const QDomElement& iq) { return isKind(kActiveDisplayCameraStatus, iq); }

MuteScreenIq::MuteScreenIq() : ActionIq(kMuteScreen) {}
bool MuteScreenIq::isMuteScreenIq(const QDomElement& iq) { return isKind(kMuteScreen, iq); }

MuteMicIq::MuteMicIq() : ActionIq(kMuteMic) {}
bool MuteMicIq::isMuteMicIq(const QDomElement& iq) { return isKind(kMuteMic, iq); }

CameraActivatedIq::CameraActivatedIq() : ActionIq(kCameraActivated) {}
bool CameraActivatedIq::isCameraActivatedIq(const QDomElement& iq) { return isKind(kCameraActivated, iq); }

EnableFileSharingIq::EnableFileSharingIq() : ActionIq(kEnableFileSharing) {}
bool EnableFileSharingIq::isEnableFileSharingIq(const QDomElement& iq) { return isKind(kEnableFileSharing, iq); }

ShareFileIq::ShareFileIq() : ActionIq(kShareFile) {}
bool ShareFileIq::isShareFileIq(const QDomElement& iq) { return isKind(kShareFile, iq); }

ShareFileResponseIq::ShareFileResponseIq() : ActionIq(kShareFileResponse) {}
bool ShareFileResponseIq::isShareFileResponseIq(const QDomElement& iq) { return isKind(kShareFileResponse, iq); }

ShareFileDownloadedIq::ShareFileDownloadedIq() : ActionIq(kShareFileDownloaded) {}
bool ShareFileDownloadedIq::isShareFileDownloadedIq(const QDomElement& iq) { return isKind(kShareFileDownloaded, iq); }

AirplayRotateIq::AirplayRotateIq() : ActionIq(kAirplayRotate) {}
bool AirplayRotateIq::isAirplayRotateIq(const QDomElement& iq) { return isKind(kAirplayRotate, iq); }

WebrtcNegotiationIq::WebrtcNegotiationIq() : ActionIq(kWebrtcNegotiation) {}
bool WebrtcNegotiationIq::isWebrtcNegotiationIq(const QDomElement& iq) { return isKind(kWebrtcNegotiation, iq); }

CallUpIq::CallUpIq() : ActionIq(kCallUp) {}
bool CallUpIq::isCallUpIq(const QDomElement& iq) { return isKind(kCallUp, iq); }

HangUpIq::HangUpIq() : ActionIq(kHangUp) {}
bool HangUpIq::isHangUpIq(const QDomElement& iq) { return isKind(kHangUp, iq); }

AcceptCallIq::AcceptCallIq() : ActionIq(kAcceptCall) {}
bool AcceptCallIq::isAcceptCallIq(const QDomElement& iq) { return isKind(kAcceptCall, iq); }

TrackUuidIq::TrackUuidIq() : ActionIq(kTrackUuid) {}
bool TrackUuidIq::isTrackUuidIq(const QDomElement& iq) { return isKind(kTrackUuid, iq); }

ClearDrawingsIq::ClearDrawingsIq() : ActionIq(kClearDrawings) {}
bool ClearDrawingsIq::isClearDrawingsIq(const QDomElement& iq) { return isKind(kClearDrawings, iq); }

ShareFileCancelIq::ShareFileCancelIq() : ActionIq(kShareFileCancel) {}
bool ShareFileCancelIq::isShareFileCancelIq(const QDomElement& iq) { return isKind(kShareFileCancel, iq); }

MediaStreamLabelIq::MediaStreamLabelIq() : ActionIq(kMediaStreamLabel) {}
bool MediaStreamLabelIq::isMediaStreamLabelIq(const QDomElement& iq) { return isKind(kMediaStreamLabel, iq); }

SendFileIq::SendFileIq() : ActionIq(kSendFile) {}
bool SendFileIq::isSendFileIq(const QDomElement& iq) { return isKind(kSendFile, iq); }

AcceptFileIq::AcceptFileIq() : ActionIq(kAcceptFile) {}
bool AcceptFileIq::isAcceptFileIq(const QDomElement& iq) { return isKind(kAcceptFile, iq); }

RejectFileIq::RejectFileIq() : ActionIq(kRejectFile) {}
bool RejectFileIq::isRejectFileIq(const QDomElement& iq) { return isKind(kRejectFile, iq); }

CancelSendFileIq::CancelSendFileIq() : ActionIq(kCancelSendFile) {}
bool CancelSendFileIq::isCancelSendFileIq(const QDomElement& iq) { return isKind(kCancelSendFile, iq); }

CancelReceiveFileIq::CancelReceiveFileIq() : ActionIq(kCancelReceiveFile) {}
bool CancelReceiveFileIq::isCancelReceiveFileIq(const QDomElement& iq) { return isKind(kCancelReceiveFile, iq); }

PresentationIq::PresentationIq(const QString& message, const QString& presentationId, const QString& quality, bool shareAudio)
    : ActionIq(kPresentation)
{
    setMessage(message);
    setPresentationId(presentationId);
    setQuality(quality);
    setShareAudio(shareAudio);
}
bool PresentationIq::isPresentationIq(const QDomElement& iq) { return isKind(kPresentation, iq); }

PresentationModeIq::PresentationModeIq() : ActionIq(kPresentationMode) {}
bool PresentationModeIq::isPresentationModeIq(const QDomElement& iq) { return isKind(kPresentationMode, iq); }

GetCapabilitiesIq::GetCapabilitiesIq() : ActionIq(kGetCapabilities) {}
bool GetCapabilitiesIq::isGetCapabilitiesIq(const QDomElement& iq) { return isKind(kGetCapabilities, iq); }

ClientInfoIq::ClientInfoIq() : ActionIq(kClientInfo) {}
bool ClientInfoIq::isClientInfoIq(const QDomElement& iq) { return isKind(kClientInfoTest, iq); }

ResultCapabilitiesIq::ResultCapabilitiesIq() : ActionIq(kResultCapabilities) {}

BecomeActiveDisplayResponseIq::BecomeActiveDisplayResponseIq() : ActionIq(kBecomeActiveDisplayResponse) {}

// ---- kinds with children or their own rules

void ConnectToMeetingIq::readAction(const QDomElement& action)
{
    // An empty or missing label is the track's own name.
    if (screenLabel().isEmpty())
        setScreenLabel(QLatin1String(Value::ScreenTrack));
    if (cameraLabel().isEmpty())
        setCameraLabel(QLatin1String(Value::CameraTrack));
    if (audioLabel().isEmpty())
        setAudioLabel(QLatin1String(Value::AudioTrack));
    const QDomElement credentials = action.firstChildElement(QStringLiteral("teacher-credentials"));
    if (!credentials.isNull())
        m_token = credentials.attribute(QStringLiteral("token"));
}

void ConnectToMeetingIq::writeAction(QXmlStreamWriter* writer) const
{
    writer->writeStartElement(QStringLiteral("teacher-credentials"));
    form::writeAttribute(writer, QStringLiteral("token"), m_token);
    writer->writeEndElement();
}

void ConnectedToMeetingIq::readAction(const QDomElement& action)
{
    // From the first "marquel-client" on, every element is a participant.
    const QDomElement list = action.firstChildElement(QStringLiteral("marquel-clients"));
    for (QDomElement entry = list.firstChildElement(QStringLiteral("marquel-client")); !entry.isNull();
         entry = entry.nextSiblingElement()) {
        if (m_clients.size() >= kMaxMarquelClients) {
            static bool logged = false;
            if (!logged) {
                logged = true;
                qWarning() << Q_FUNC_INFO << "More than" << kMaxMarquelClients << "participants; the rest is dropped";
            }
            return;
        }
        MarquelClient client;
        client.fromXml(entry);
        m_clients.append(client);
    }
}

void ConnectedToMeetingIq::writeAction(QXmlStreamWriter* writer) const
{
    writer->writeStartElement(QStringLiteral("marquel-clients"));
    for (const MarquelClient& client : m_clients)
        client.toXml(writer, true);
    writer->writeEndElement();
}

void WebrtcNegotiationIq::readAction(const QDomElement& action)
{
    // Every text and CDATA node inside, in order.
    m_content = action.text();
}

void WebrtcNegotiationIq::writeAction(QXmlStreamWriter* writer) const
{
    writer->writeCDATA(m_content);
}

void ClientInfoIq::readAction(const QDomElement& action)
{
    m_client.fromXml(action);
}

void ClientInfoIq::writeAction(QXmlStreamWriter* writer) const
{
    m_client.toXml(writer, false);
}

QDebug operator<<(QDebug debug, const SetConnectionStatusIq& iq)
{
    QDebugStateSaver saver(debug);
    debug.nospace().noquote() << "Set Connection Status IQ: " << '\n'
                              << "type:" << iq.typeToString() << '\n'
                              << "id:" << iq.id() << '\n'
                              << "from:" << iq.from() << '\n'
                              << "to:" << iq.to() << '\n'
                              << "ts:" << iq.ts().toString(Qt::ISODateWithMs) << '\n'
                              << "fromUUID:" << iq.familyFrom() << '\n'
                              << "toUUID:" << iq.familyTo() << '\n'
                              << "sourceUUID:" << iq.source() << '\n'
                              << "target:" << iq.target() << '\n'
                              << "connection-status:" << iq.connectionStatus() << '\n';
    return debug;
}

} // namespace xmpp::iq
