/*
 * Describes each client-receiver signalling IQ as a form: an action subject followed by an ordered
 * list of typed attributes, marked by how strictly they are expected. A class hands its form to
 * ActionIq on construction, and its static test, where it has one, hands a form to isKind together
 * with the raw element. The place of an attribute in the list, counted from 0, is the slot number
 * its accessors in the header use, so lists and accessors have to change together. Four kinds
 * carry more than attributes and add readAction and writeAction for a child element, text content
 * or a whole client record.
 */
#include "xmpp/signalingiqs.h"

#include "signaling/signalingvocabulary.h"

namespace xmpp::iq {
namespace {

namespace Subject = nuvel::signaling::Subject;
namespace Value = nuvel::signaling::Value;

using namespace attribute;

// Nineteen entries, slots 0 to 18. Optional ones take a slot just like required ones: name is
// fourth in the list and therefore slot 3, although the three before it are optional. An attribute
// inserted in the middle shifts every slot after it, so a new one is easiest to add at the end.
const ActionForm kConnectToMeeting{"connect-to-meeting",
                                   {optional("client-jid", Text),
                                    optional("marquel-version", Text),
                                    optional("branding", Text),
                                    required("name", Text),
                                    required("device-type", Text),
                                    required("device-os", Text),
                                    optional("screen-label", Text),
                                    optional("camera-label", Text),
                                    optional("audio-label", Text),
                                    required("meeting-id", Text),
                                    optional("pin", Text),
                                    optional("rotate", Number),
                                    required("width", Number),
                                    required("height", Number),
                                    optional("muted-screen", Flag),
                                    optional("muted-mic", Flag, 1),
                                    optional("touchback-control", Flag),
                                    optional("teacher", Number),
                                    optional("connection-status", Number)}};
// The subject comes from the signalling vocabulary and not from a literal, so a change to that
// constant changes both what is sent and what is recognised here.
const ActionForm kConnectionRefused{Subject::ConnectionRefused, {required("reason", Number, -1)}};
// The active camera flag takes its attribute name from the subject vocabulary, so that constant
// serves as an attribute here. It sits in slot 4 and pushes realtime-stats-enabled to slot 5,
// while the result-capabilities form has no such flag and keeps realtime-stats-enabled in slot 4.
// The participants have no entry because they travel in a child element.
const ActionForm kConnectedToMeeting{"connected-to-meeting",
                                     {required("active-display-allow", Flag),
                                      required("audio-allow", Flag),
                                      required("camera-allow", Flag),
                                      required("file-share-allow", Flag),
                                      required(Subject::ActiveCamera, Flag),
                                      optional("realtime-stats-enabled", Flag),
                                      required("whiteboard-allow", Flag),
                                      optional("login-as-teacher-allow", Flag),
                                      required("moderator-mode", Flag),
                                      optional("max-users", Number, -1),
                                      optional("mediaflux-allow", Flag),
                                      optional("meeting-unique-id", Text)}};
// The labels are marked ifPresent here and optional in connect-to-meeting, and they are placed
// differently too: screen-label is slot 5 here and slot 6 there. They hold their slots like the
// other entries, which puts rotate in slot 8.
const ActionForm kConnectToMarquelNotification{"connect-to-meeting-notification",
                                               {required("client-jid", Text),
                                                required("uid", Text),
                                                required("name", Text),
                                                required("device-type", Text),
                                                required("device-os", Text),
                                                ifPresent("screen-label", Text),
                                                ifPresent("camera-label", Text),
                                                ifPresent("audio-label", Text),
                                                optional("rotate", Number)}};
// Both numbers pass -1 as the third argument, where the width and height of connect-to-meeting
// pass none.
const ActionForm kSetScreenSize{"set-screen-size", {required("width", Number, -1), required("height", Number, -1)}};
// An empty list means no slots and no attribute for the kind test to require, which leaves the
// subject to tell this kind apart.
const ActionForm kDisconnectFromMeeting{"disconnect-from-meeting", {}};
// teacher is a Number and not a Flag, so its accessors have to go through number() and
// setNumber().
const ActionForm kSetTeacher{Subject::SetTeacher, {required("target", Text), required("teacher", Number, 1)}};
// The same shape as the teacher form, a text and then a number; the subject and the name of the
// second attribute are what separate the two.
const ActionForm kSetConnectionStatus{Subject::SetConnectionStatus,
                                      {required("target", Text),
                                       required("connection-status", Number, 1)}};
// Neither attribute is required, so an element that has only the subject still meets the attribute
// part of the test.
const ActionForm kBecomeActiveDisplay{"become-active-display", {optional("target", Text), optional("name", Text)}};
// This form and the five that follow hold the same single flag, so the subject alone separates
// them: if two had equal subjects, both tests would accept the same element.
const ActionForm kShowActiveDisplay{"show-active-display", {required("value", Flag)}};
const ActionForm kActiveDisplayCameraStatus{"active-display-camera-status", {required("value", Flag)}};
const ActionForm kMuteScreen{Subject::MuteScreen, {required("value", Flag)}};
const ActionForm kMuteMic{Subject::MuteMic, {required("value", Flag)}};
const ActionForm kCameraActivated{"camera-activated", {required("value", Flag)}};
const ActionForm kEnableFileSharing{Subject::EnableFileSharing, {required("value", Flag)}};
const ActionForm kShareFile{"share-file", {required("filename", Text)}};
// The answer repeats the file name next to the flag, since accepted alone would not say which file
// it is about.
const ActionForm kShareFileResponse{"share-file-response", {required("filename", Text), required("accepted", Flag)}};
// The subject lacks the "share-" that the constant's name suggests, so a search for that name will
// not find the string that is sent.
const ActionForm kShareFileDownloaded{"file-downloaded", {required("filename", Text)}};
const ActionForm kAirplayRotate{Subject::AirplayRotate, {required("angle", Number)}};
// The negotiation text has no entry because it is the content of the element, handled by
// readAction and writeAction. Media line indexes count from 0, so the -1 passed for
// sdp-m-line-index cannot be mistaken for a real one.
const ActionForm kWebrtcNegotiation{"webrtc-negotiation",
                                    {required("type", Text),
                                     required("call-id", Text),
                                     ifPresent("sdp-m-id", Text),
                                     ifPresent("sdp-m-line-index", Number, -1)}};
// This form and the next two have call-id as their single slot and differ only in the subject.
const ActionForm kCallUp{Subject::CallUp, {required("call-id", Text)}};
const ActionForm kHangUp{Subject::HangUp, {required("call-id", Text)}};
const ActionForm kAcceptCall{Subject::AcceptCall, {required("call-id", Text)}};
// The last attribute is spelled with a capital S. XML names are case-sensitive, so
// "mediastream-id" would be a different attribute and the test would not find it.
const ActionForm kTrackUuid{Subject::TrackUuid,
                            {required("call-id", Text),
                             required("track-id", Text),
                             required("uuid", Text),
                             required("mediaStream-id", Text)}};
const ActionForm kClearDrawings{"clear-drawings", {required("target", Text)}};
// Without attributes the message cannot name a file; what it cancels has to follow from the
// exchange it belongs to.
const ActionForm kShareFileCancel{Subject::ShareFileCancel, {}};
const ActionForm kMediaStreamLabel{Subject::MediastreamLabel, {required("stream", Text), required("label", Text)}};
// This form and the next four share call-id in slot 0 and file-id in slot 1. The pair identifies
// the transfer, and the subject says what happens to it.
const ActionForm kSendFile{Subject::SendFile, {required("call-id", Text), required("file-id", Text)}};
const ActionForm kAcceptFile{Subject::AcceptFile, {required("call-id", Text), required("file-id", Text)}};
const ActionForm kRejectFile{Subject::RejectFile, {required("call-id", Text), required("file-id", Text)}};
// Cancelling has one subject for the sending side and one for the receiving side, so these two
// forms are not interchangeable although their attributes are equal.
const ActionForm kCancelSendFile{Subject::CancelSendFile, {required("call-id", Text), required("file-id", Text)}};
const ActionForm kCancelReceiveFile{Subject::CancelReceiveFile, {required("call-id", Text), required("file-id", Text)}};
// The PresentationIq constructor takes its arguments in this order. presentationId is written in
// camel case, unlike share-audio, and has to keep that spelling.
const ActionForm kPresentation{Subject::Presentation,
                               {required("message", Text),
                                required("presentationId", Text),
                                optional("quality", Text),
                                optional("share-audio", Flag)}};
const ActionForm kPresentationMode{Subject::PresentationMode, {required("value", Flag)}};
// The names match slots 0 to 5 of connect-to-meeting in the same order, but all six are required
// here, while client-jid, marquel-version and branding are optional there.
const ActionForm kGetCapabilities{Subject::GetCapabilities,
                                  {required("client-jid", Text),
                                   required("marquel-version", Text),
                                   required("branding", Text),
                                   required("name", Text),
                                   required("device-type", Text),
                                   required("device-os", Text)}};
// The record is read and written whole; these are only what the kind test requires.
const ActionForm kClientInfoTest{Subject::ClientInfo,
                                 {required("client-jid", Text),
                                  required("uid", Text),
                                  required("name", Text),
                                  required("device-type", Text),
                                  required("device-os", Text)}};
// The list stays empty because MarquelClient reads and writes the attributes on the same element.
// Entries added here would make the form handle attributes that the record already handles.
const ActionForm kClientInfo{Subject::ClientInfo, {}};
// Slots 0 to 3 agree with connected-to-meeting, then the lists part: this one has no active camera
// flag but adds lobby-mode and pin-enabled, so max-users is slot 10 here and slot 9 there.
const ActionForm kResultCapabilities{Subject::ResultCapabilities,
                                     {optional("active-display-allow", Flag),
                                      optional("audio-allow", Flag),
                                      optional("camera-allow", Flag),
                                      optional("file-share-allow", Flag),
                                      optional("realtime-stats-enabled", Flag),
                                      optional("whiteboard-allow", Flag),
                                      optional("login-as-teacher-allow", Flag),
                                      optional("moderator-mode", Flag),
                                      optional("lobby-mode", Flag),
                                      optional("pin-enabled", Flag),
                                      optional("max-users", Number, -1),
                                      optional("mediaflux-allow", Flag)}};
// value is optional as well, so an answer may arrive without saying yes or no.
const ActionForm kBecomeActiveDisplayResponse{"become-active-display-response",
                                              {optional("target", Text),
                                               optional("value", Flag)}};

// Participants read from one connected-to-meeting.
const form::ListBound kParticipantBound{1000, "participants"};

} // namespace

// The constructor and the test name the same form, so what the class writes and what it recognises
// come from one list. The pairs below follow this pattern, except for ClientInfoIq, which uses two
// forms.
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

// ActionIq has to be constructed first, because the setters store into the slots of its form. Code
// that wants to read an element into this class must also pass four starting values, for example
// empty texts and false.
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

// The constructor takes the empty form and the test takes the one with the five required
// attributes. With the empty form in the test, an element without a client-jid or uid would be
// accepted too.
ClientInfoIq::ClientInfoIq() : ActionIq(kClientInfo) {}
bool ClientInfoIq::isClientInfoIq(const QDomElement& iq) { return isKind(kClientInfoTest, iq); }

// This class and the next define no kind test. Their forms mark every attribute as optional, so
// the attributes alone could not identify such an element.
ResultCapabilitiesIq::ResultCapabilitiesIq() : ActionIq(kResultCapabilities) {}

BecomeActiveDisplayResponseIq::BecomeActiveDisplayResponseIq() : ActionIq(kBecomeActiveDisplayResponse) {}

// ---- kinds with children or their own rules

void ConnectToMeetingIq::readAction(const QDomElement& action)
{
    // An empty or missing label is the track's own name.
    if (screenLabel().isEmpty())
        setScreenLabel(QLatin1String(Value::ScreenTrack));
    // The labels are checked one by one through slots 6 to 8, so the attributes must already be
    // stored when this runs. An element with only camera-label="Desk" keeps "Desk" and gets the
    // default names for screen and audio.
    if (cameraLabel().isEmpty())
        setCameraLabel(QLatin1String(Value::CameraTrack));
    if (audioLabel().isEmpty())
        setAudioLabel(QLatin1String(Value::AudioTrack));
    // A missing child gives a null element, and m_token then keeps the value it had. A child
    // without a token attribute sets it to an empty string.
    const QDomElement credentials = action.firstChildElement(QStringLiteral("teacher-credentials"));
    if (!credentials.isNull())
        m_token = credentials.attribute(QStringLiteral("token"));
}

void ConnectToMeetingIq::writeAction(QXmlStreamWriter* writer) const
{
    // The child is written even when there is no token. Once it is open, QXmlStreamWriter can add
    // no more attributes to the action element, so those have to be written before this method
    // runs.
    writer->writeStartElement(QStringLiteral("teacher-credentials"));
    form::writeAttribute(writer, QStringLiteral("token"), m_token);
    writer->writeEndElement();
}

// Entries are appended and m_clients is not cleared first, so participants the object already
// holds stay in front and count towards the bound.
void ConnectedToMeetingIq::readAction(const QDomElement& action)
{
    // From the first "marquel-client" on, every element is a participant.
    const QDomElement list = action.firstChildElement(QStringLiteral("marquel-clients"));
    // Without a list both elements are null and the loop does not run. Given the children note,
    // marquel-client, other, marquel-client, the walk skips note and reads the remaining three,
    // because nextSiblingElement() is called without a tag name.
    for (QDomElement entry = list.firstChildElement(QStringLiteral("marquel-client")); !entry.isNull();
         entry = entry.nextSiblingElement()) {
        // The bound is asked with the number already held, before the next entry is parsed. When
        // it refuses, the participants read so far are kept and the rest of the list is ignored,
        // with no sign of it to the caller.
        if (!kParticipantBound.admits(m_clients.size()))
            return;
        // A new record for each entry, so that an attribute missing from one participant cannot
        // keep the value of the participant before it.
        MarquelClient client;
        client.fromXml(entry);
        m_clients.append(client);
    }
}

void ConnectedToMeetingIq::writeAction(QXmlStreamWriter* writer) const
{
    // An empty meeting still writes the list element, which reads back as no participants.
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
    // CDATA lets line breaks, < and & through without escaping. A section cannot contain "]]>", so
    // Qt splits the text there into two sections; readAction joins all sections, and "a]]>b" comes
    // back whole.
    writer->writeCDATA(m_content);
}

void ClientInfoIq::readAction(const QDomElement& action)
{
    // The action element is itself the client record, so it is passed on directly, where
    // connected-to-meeting looks for child elements.
    m_client.fromXml(action);
}

void ClientInfoIq::writeAction(QXmlStreamWriter* writer) const
{
    // Passes false where the participant list passes true: the action element is already open and
    // has to receive the record itself, because readAction looks for it there.
    m_client.toXml(writer, false);
}

QDebug operator<<(QDebug debug, const SetConnectionStatusIq& iq)
{
    // nospace() and noquote() alter the stream the caller goes on using; the saver restores its
    // settings when this function returns.
    QDebugStateSaver saver(debug);
    // Without automatic spaces a label and its value join directly, as in "connection-status:1",
    // and texts appear without quotation marks.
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
