/*
 * Gives each client-receiver signalling message a class of its own, with named and typed accessors
 * over the numbered slots kept by ActionIq. A slot number is a position in the attribute list that
 * the class's constructor passes on, so number and type must agree with that list; the compiler
 * cannot check it. Where a class has a static test, a received iq can be matched to it before an
 * object is made. Only the token, the participants, the negotiation text and the client record
 * live outside the slots, in members that readAction fills and writeAction sends.
 */
#pragma once

#include "xmpp/iqaction.h"
#include "xmpp/marquelclient.h"

#include <QDebug>
#include <QList>

namespace xmpp::iq {

// The client-receiver signalling kinds. Each reads and writes the attributes
// of its action element in order: texts left out when empty, flags and
// numbers always written; a kind's manager takes it when the action element
// carries the attributes its test requires.

class ConnectToMeetingIq : public ActionIq<MarquelSignalingIq>
{
public:
    // Sets up the slots of the connect-to-meeting form; the accessors below cover them all, 0 to
    // 18, in list order.
    ConnectToMeetingIq();
    // Takes the whole iq element, while readAction gets the action element inside it.
    static bool isConnectToMeetingIq(const QDomElement& iq);

    // A getter and its setter share one slot number and have to change together, or a value would
    // be stored under one attribute and read from another.
    QString clientJid() const { return values().text(0); }
    void setClientJid(const QString& value) { values().setText(0, value); }
    QString marquelVersion() const { return values().text(1); }
    void setMarquelVersion(const QString& value) { values().setText(1, value); }
    QString branding() const { return values().text(2); }
    void setBranding(const QString& value) { values().setText(2, value); }
    QString name() const { return values().text(3); }
    void setName(const QString& value) { values().setText(3, value); }
    QString deviceType() const { return values().text(4); }
    void setDeviceType(const QString& value) { values().setText(4, value); }
    QString deviceOs() const { return values().text(5); }
    void setDeviceOs(const QString& value) { values().setText(5, value); }
    // After reading, a label that was missing or empty has been replaced by the default name of
    // its track. On an object filled by setters it stays as set.
    QString screenLabel() const { return values().text(6); }
    void setScreenLabel(const QString& value) { values().setText(6, value); }
    QString cameraLabel() const { return values().text(7); }
    void setCameraLabel(const QString& value) { values().setText(7, value); }
    QString audioLabel() const { return values().text(8); }
    void setAudioLabel(const QString& value) { values().setText(8, value); }
    QString meetingId() const { return values().text(9); }
    void setMeetingId(const QString& value) { values().setText(9, value); }
    // Kept as text, so a pin such as 0042 does not lose its leading zeros.
    QString pin() const { return values().text(10); }
    void setPin(const QString& value) { values().setText(10, value); }
    int rotate() const { return values().number(11); }
    void setRotate(int value) { values().setNumber(11, value); }
    int width() const { return values().number(12); }
    void setWidth(int value) { values().setNumber(12, value); }
    int height() const { return values().number(13); }
    void setHeight(int value) { values().setNumber(13, value); }
    bool mutedScreen() const { return values().flag(14); }
    void setMutedScreen(bool value) { values().setFlag(14, value); }
    // The form gives this flag a third argument of 1 and gives muted-screen none, so look there
    // before assuming that the two read the same when nothing was set.
    bool mutedMic() const { return values().flag(15); }
    void setMutedMic(bool value) { values().setFlag(15, value); }
    bool touchbackControl() const { return values().flag(16); }
    void setTouchbackControl(bool value) { values().setFlag(16, value); }
    // A number and not a flag, as in SetTeacherIq, which carries an attribute of the same name for
    // a given target.
    int teacher() const { return values().number(17); }
    void setTeacher(int value) { values().setNumber(17, value); }
    // SetConnectionStatusIq carries an attribute of the same name, but in slot 1.
    int connectionStatus() const { return values().number(18); }
    void setConnectionStatus(int value) { values().setNumber(18, value); }
    // The teacher-credentials token: opaque, carried unchanged.
    QString token() const { return m_token; }
    // Stored outside the slots, because the token belongs to the teacher-credentials child and not
    // to the action element.
    void setToken(const QString& value) { m_token = value; }

protected:
    // Needs the slots filled first: it looks at the labels already read and replaces only the
    // empty ones.
    void readAction(const QDomElement& action) override;
    // Adds the credentials child only. Default labels are not filled in when sending; the reading
    // side does that.
    void writeAction(QXmlStreamWriter* writer) const override;

private:
    // Stays as it was when an element without teacher-credentials is read.
    QString m_token;
};

// The reason is handed on as a plain int; giving the number a meaning is up to the code that uses
// it.
class ConnectionRefusedIq : public ActionIq<MarquelSignalingIq>
{
public:
    ConnectionRefusedIq();
    static bool isConnectionRefusedIq(const QDomElement& iq);

    int reason() const { return values().number(0); }
    void setReason(int value) { values().setNumber(0, value); }
};

// Combines the permissions of a meeting, held in slots, with its participants, held in m_clients
// and sent in a marquel-clients child.
class ConnectedToMeetingIq : public ActionIq<MarquelSignalingIq>
{
public:
    ConnectedToMeetingIq();
    static bool isConnectedToMeetingIq(const QDomElement& iq);

    bool activeDisplayAllow() const { return values().flag(0); }
    void setActiveDisplayAllow(bool value) { values().setFlag(0, value); }
    bool audioAllow() const { return values().flag(1); }
    void setAudioAllow(bool value) { values().setFlag(1, value); }
    bool cameraAllow() const { return values().flag(2); }
    void setCameraAllow(bool value) { values().setFlag(2, value); }
    bool fileShareAllow() const { return values().flag(3); }
    void setFileShareAllow(bool value) { values().setFlag(3, value); }
    // ResultCapabilitiesIq has no counterpart to this slot, so from here on the two classes number
    // their common values differently. Copy between them by accessor name and not by slot.
    bool activeCamera() const { return values().flag(4); }
    void setActiveCamera(bool value) { values().setFlag(4, value); }
    bool realtimeStatsEnabled() const { return values().flag(5); }
    void setRealtimeStatsEnabled(bool value) { values().setFlag(5, value); }
    bool whiteboardAllow() const { return values().flag(6); }
    void setWhiteboardAllow(bool value) { values().setFlag(6, value); }
    bool loginAsTeacherAllow() const { return values().flag(7); }
    void setLoginAsTeacherAllow(bool value) { values().setFlag(7, value); }
    bool moderatorMode() const { return values().flag(8); }
    void setModeratorMode(bool value) { values().setFlag(8, value); }
    // The one number in this class; reading it with flag() would not match its type in the form.
    int maxUsers() const { return values().number(9); }
    void setMaxUsers(int value) { values().setNumber(9, value); }
    bool mediafluxAllow() const { return values().flag(10); }
    void setMediafluxAllow(bool value) { values().setFlag(10, value); }
    QString meetingUniqueId() const { return values().text(11); }
    void setMeetingUniqueId(const QString& value) { values().setText(11, value); }
    // Returns a copy, which Qt shares until one side changes. Editing the returned list does not
    // alter the iq; use addMarquelClient for that.
    QList<MarquelClient> marquelClients() const { return m_clients; }
    // Adds at the end without looking for duplicates. The participant bound is applied when
    // reading, not here.
    void addMarquelClient(const MarquelClient& client) { m_clients.append(client); }

protected:
    // Adds to the participants already held, so read into a new object to get just those of one
    // element.
    void readAction(const QDomElement& action) override;
    void writeAction(QXmlStreamWriter* writer) const override;

private:
    // Keeps the order in which participants were read or added, and writeAction sends them in that
    // order.
    QList<MarquelClient> m_clients;
};

// Describes a client and its device much as ConnectToMeetingIq does, but with a uid and without
// the meeting's own values. The uid takes slot 1, where the other class has the version, so slot
// numbers do not carry over between the two.
class ConnectToMarquelNotificationIq : public ActionIq<MarquelSignalingIq>
{
public:
    ConnectToMarquelNotificationIq();
    static bool isConnectToMarquelNotificationIq(const QDomElement& iq);

    QString clientJid() const { return values().text(0); }
    void setClientJid(const QString& value) { values().setText(0, value); }
    QString uid() const { return values().text(1); }
    void setUid(const QString& value) { values().setText(1, value); }
    QString name() const { return values().text(2); }
    void setName(const QString& value) { values().setText(2, value); }
    QString deviceType() const { return values().text(3); }
    void setDeviceType(const QString& value) { values().setText(3, value); }
    QString deviceOs() const { return values().text(4); }
    void setDeviceOs(const QString& value) { values().setText(4, value); }
    // There is no readAction here to supply track names, so a label missing from the element is
    // not replaced by a default as it is in ConnectToMeetingIq.
    QString screenLabel() const { return values().text(5); }
    void setScreenLabel(const QString& value) { values().setText(5, value); }
    QString cameraLabel() const { return values().text(6); }
    void setCameraLabel(const QString& value) { values().setText(6, value); }
    QString audioLabel() const { return values().text(7); }
    void setAudioLabel(const QString& value) { values().setText(7, value); }
    int rotate() const { return values().number(8); }
    void setRotate(int value) { values().setNumber(8, value); }
};

// Both sizes are required, so an element with just a width is not taken by the test.
class SetScreenSizeIq : public ActionIq<MarquelSignalingIq>
{
public:
    SetScreenSizeIq();
    static bool isSetScreenSizeIq(const QDomElement& iq);

    int width() const { return values().number(0); }
    void setWidth(int value) { values().setNumber(0, value); }
    int height() const { return values().number(1); }
    void setHeight(int value) { values().setNumber(1, value); }
};

// Has no accessors because its form has no attributes; the subject is the whole message.
class DisconnectFromMeetingIq : public ActionIq<MarquelSignalingIq>
{
public:
    DisconnectFromMeetingIq();
    static bool isDisconnectFromMeetingIq(const QDomElement& iq);

};

// Assigns a teacher number to the client named by target. The target is a text in slot 0 and the
// number follows in slot 1.
class SetTeacherIq : public ActionIq<MarquelSignalingIq>
{
public:
    SetTeacherIq();
    static bool isSetTeacherIq(const QDomElement& iq);

    QString target() const { return values().text(0); }
    void setTarget(const QString& value) { values().setText(0, value); }
    int teacher() const { return values().number(1); }
    void setTeacher(int value) { values().setNumber(1, value); }
};

// Laid out like SetTeacherIq. It is the one class here with a debug operator, declared at the end
// of this header.
class SetConnectionStatusIq : public ActionIq<MarquelSignalingIq>
{
public:
    SetConnectionStatusIq();
    static bool isSetConnectionStatusIq(const QDomElement& iq);

    QString target() const { return values().text(0); }
    void setTarget(const QString& value) { values().setText(0, value); }
    int connectionStatus() const { return values().number(1); }
    void setConnectionStatus(int value) { values().setNumber(1, value); }
};

// BecomeActiveDisplayResponseIq is the answering class. Both attributes are optional here, so a
// handler must be ready for an element that names neither target nor name.
class BecomeActiveDisplayIq : public ActionIq<MarquelSignalingIq>
{
public:
    BecomeActiveDisplayIq();
    static bool isBecomeActiveDisplayIq(const QDomElement& iq);

    QString target() const { return values().text(0); }
    void setTarget(const QString& value) { values().setText(0, value); }
    QString name() const { return values().text(1); }
    void setName(const QString& value) { values().setText(1, value); }
};

// Holds a single flag in slot 0, as do the five classes after it. Their accessors are all called
// value(), so the class is the only thing that says what the flag refers to.
class ShowActiveDisplayIq : public ActionIq<MarquelSignalingIq>
{
public:
    ShowActiveDisplayIq();
    static bool isShowActiveDisplayIq(const QDomElement& iq);

    bool value() const { return values().flag(0); }
    void setValue(bool value) { values().setFlag(0, value); }
};

class ActiveDisplayCameraStatusIq : public ActionIq<MarquelSignalingIq>
{
public:
    ActiveDisplayCameraStatusIq();
    static bool isActiveDisplayCameraStatusIq(const QDomElement& iq);

    bool value() const { return values().flag(0); }
    void setValue(bool value) { values().setFlag(0, value); }
};

// The flag gives the state itself and is not a toggle, so sending the same value twice carries the
// same state twice.
class MuteScreenIq : public ActionIq<MarquelSignalingIq>
{
public:
    MuteScreenIq();
    static bool isMuteScreenIq(const QDomElement& iq);

    bool value() const { return values().flag(0); }
    void setValue(bool value) { values().setFlag(0, value); }
};

// Carries the microphone flag by itself; in ConnectToMeetingIq the value comes along with the
// request as mutedMic().
class MuteMicIq : public ActionIq<MarquelSignalingIq>
{
public:
    MuteMicIq();
    static bool isMuteMicIq(const QDomElement& iq);

    bool value() const { return values().flag(0); }
    void setValue(bool value) { values().setFlag(0, value); }
};

class CameraActivatedIq : public ActionIq<MarquelSignalingIq>
{
public:
    CameraActivatedIq();
    static bool isCameraActivatedIq(const QDomElement& iq);

    bool value() const { return values().flag(0); }
    void setValue(bool value) { values().setFlag(0, value); }
};

class EnableFileSharingIq : public ActionIq<MarquelSignalingIq>
{
public:
    EnableFileSharingIq();
    static bool isEnableFileSharingIq(const QDomElement& iq);

    bool value() const { return values().flag(0); }
    void setValue(bool value) { values().setFlag(0, value); }
};

// Carries the name of the file and nothing of its content. The name is also the only attribute the
// response and the downloaded message can use to refer back to it.
class ShareFileIq : public ActionIq<MarquelSignalingIq>
{
public:
    ShareFileIq();
    static bool isShareFileIq(const QDomElement& iq);

    QString filename() const { return values().text(0); }
    void setFilename(const QString& value) { values().setText(0, value); }
};

// One class serves both outcomes, with accepted() false for a refusal. Transfers inside a call
// work differently and have AcceptFileIq and RejectFileIq.
class ShareFileResponseIq : public ActionIq<MarquelSignalingIq>
{
public:
    ShareFileResponseIq();
    static bool isShareFileResponseIq(const QDomElement& iq);

    QString filename() const { return values().text(0); }
    void setFilename(const QString& value) { values().setText(0, value); }
    bool accepted() const { return values().flag(1); }
    void setAccepted(bool value) { values().setFlag(1, value); }
};

// Travels under the subject "file-downloaded", which differs from the class name.
class ShareFileDownloadedIq : public ActionIq<MarquelSignalingIq>
{
public:
    ShareFileDownloadedIq();
    static bool isShareFileDownloadedIq(const QDomElement& iq);

    QString filename() const { return values().text(0); }
    void setFilename(const QString& value) { values().setText(0, value); }
};

// The angle passes through as the integer it was given.
class AirplayRotateIq : public ActionIq<MarquelSignalingIq>
{
public:
    AirplayRotateIq();
    static bool isAirplayRotateIq(const QDomElement& iq);

    int angle() const { return values().number(0); }
    void setAngle(int value) { values().setNumber(0, value); }
};

// Carries one step of WebRTC negotiation for the call named by call-id. The slots say which step
// it is and which media section it concerns, while the text itself is kept in m_content.
class WebrtcNegotiationIq : public ActionIq<MarquelSignalingIq>
{
public:
    WebrtcNegotiationIq();
    static bool isWebrtcNegotiationIq(const QDomElement& iq);

    // Reads the "type" attribute of the action element. The longer name keeps it apart from the iq
    // stanza's own type.
    QString negotiationType() const { return values().text(0); }
    void setNegotiationType(const QString& value) { values().setText(0, value); }
    QString callId() const { return values().text(1); }
    void setCallId(const QString& value) { values().setText(1, value); }
    QString sdpMId() const { return values().text(2); }
    void setSdpMId(const QString& value) { values().setText(2, value); }
    // Indexes count from 0, so 0 is a real media section and must not be read as "not set".
    int sdpMLineIndex() const { return values().number(3); }
    void setSdpMLineIndex(int value) { values().setNumber(3, value); }
    // The candidate line or session description.
    QString content() const { return m_content; }
    // Pass the text unescaped: it is written as CDATA, and escaping it beforehand would reach the
    // other side as literal characters.
    void setContent(const QString& value) { m_content = value; }

protected:
    // Replaces the content held before; an element without text gives an empty string.
    void readAction(const QDomElement& action) override;
    void writeAction(QXmlStreamWriter* writer) const override;

private:
    QString m_content;
};

// callId ties the messages of one call together, so the call, track, file and negotiation classes
// must use the same id for it. It is slot 0 in all of them except WebrtcNegotiationIq, where it is
// slot 1.
class CallUpIq : public ActionIq<MarquelSignalingIq>
{
public:
    CallUpIq();
    static bool isCallUpIq(const QDomElement& iq);

    QString callId() const { return values().text(0); }
    void setCallId(const QString& value) { values().setText(0, value); }
};

// Only the call is named; the message has no attribute for why it ended.
class HangUpIq : public ActionIq<MarquelSignalingIq>
{
public:
    HangUpIq();
    static bool isHangUpIq(const QDomElement& iq);

    QString callId() const { return values().text(0); }
    void setCallId(const QString& value) { values().setText(0, value); }
};

class AcceptCallIq : public ActionIq<MarquelSignalingIq>
{
public:
    AcceptCallIq();
    static bool isAcceptCallIq(const QDomElement& iq);

    QString callId() const { return values().text(0); }
    void setCallId(const QString& value) { values().setText(0, value); }
};

// Links a track and its media stream to a uuid within one call. All four texts are required, so
// the test turns down an element that lacks one of them.
class TrackUuidIq : public ActionIq<MarquelSignalingIq>
{
public:
    TrackUuidIq();
    static bool isTrackUuidIq(const QDomElement& iq);

    QString callId() const { return values().text(0); }
    void setCallId(const QString& value) { values().setText(0, value); }
    QString trackId() const { return values().text(1); }
    void setTrackId(const QString& value) { values().setText(1, value); }
    QString uuid() const { return values().text(2); }
    void setUuid(const QString& value) { values().setText(2, value); }
    // The attribute behind this slot is "mediaStream-id", with a capital S, unlike the lower-case
    // names of the other three.
    QString mediaStreamId() const { return values().text(3); }
    void setMediaStreamId(const QString& value) { values().setText(3, value); }
};

// target is required here, whereas BecomeActiveDisplayIq can leave it out.
class ClearDrawingsIq : public ActionIq<MarquelSignalingIq>
{
public:
    ClearDrawingsIq();
    static bool isClearDrawingsIq(const QDomElement& iq);

    QString target() const { return values().text(0); }
    void setTarget(const QString& value) { values().setText(0, value); }
};

// Names neither a file nor a call. CancelSendFileIq and CancelReceiveFileIq are the ones to use
// when a particular transfer is meant.
class ShareFileCancelIq : public ActionIq<MarquelSignalingIq>
{
public:
    ShareFileCancelIq();
    static bool isShareFileCancelIq(const QDomElement& iq);

};

// Has no call-id, so the stream text has to be enough to find the stream that gets the label.
class MediaStreamLabelIq : public ActionIq<MarquelSignalingIq>
{
public:
    MediaStreamLabelIq();
    static bool isMediaStreamLabelIq(const QDomElement& iq);

    QString stream() const { return values().text(0); }
    void setStream(const QString& value) { values().setText(0, value); }
    QString label() const { return values().text(1); }
    void setLabel(const QString& value) { values().setText(1, value); }
};

// The first of five classes with the same two slots. A transfer keeps its call-id and file-id
// through all of them, which is how an answer or a cancellation is matched to the offer.
class SendFileIq : public ActionIq<MarquelSignalingIq>
{
public:
    SendFileIq();
    static bool isSendFileIq(const QDomElement& iq);

    QString callId() const { return values().text(0); }
    void setCallId(const QString& value) { values().setText(0, value); }
    QString fileId() const { return values().text(1); }
    void setFileId(const QString& value) { values().setText(1, value); }
};

// Accepts by repeating the two ids of the offer; a refusal is a separate class and not a flag in
// this one.
class AcceptFileIq : public ActionIq<MarquelSignalingIq>
{
public:
    AcceptFileIq();
    static bool isAcceptFileIq(const QDomElement& iq);

    QString callId() const { return values().text(0); }
    void setCallId(const QString& value) { values().setText(0, value); }
    QString fileId() const { return values().text(1); }
    void setFileId(const QString& value) { values().setText(1, value); }
};

class RejectFileIq : public ActionIq<MarquelSignalingIq>
{
public:
    RejectFileIq();
    static bool isRejectFileIq(const QDomElement& iq);

    QString callId() const { return values().text(0); }
    void setCallId(const QString& value) { values().setText(0, value); }
    QString fileId() const { return values().text(1); }
    void setFileId(const QString& value) { values().setText(1, value); }
};

// Has the same attributes as CancelReceiveFileIq, so the class has to be chosen by the side of the
// transfer that is meant.
class CancelSendFileIq : public ActionIq<MarquelSignalingIq>
{
public:
    CancelSendFileIq();
    static bool isCancelSendFileIq(const QDomElement& iq);

    QString callId() const { return values().text(0); }
    void setCallId(const QString& value) { values().setText(0, value); }
    QString fileId() const { return values().text(1); }
    void setFileId(const QString& value) { values().setText(1, value); }
};

class CancelReceiveFileIq : public ActionIq<MarquelSignalingIq>
{
public:
    CancelReceiveFileIq();
    static bool isCancelReceiveFileIq(const QDomElement& iq);

    QString callId() const { return values().text(0); }
    void setCallId(const QString& value) { values().setText(0, value); }
    QString fileId() const { return values().text(1); }
    void setFileId(const QString& value) { values().setText(1, value); }
};

// The only class here without a default constructor, which matters to generic code that creates an
// object before reading into it.
class PresentationIq : public ActionIq<MarquelSignalingIq>
{
public:
    // quality and share-audio are optional in the form but not in this signature; pass an empty
    // text and false when there is nothing to say about them.
    PresentationIq(const QString& message, const QString& presentationId, const QString& quality, bool shareAudio);
    static bool isPresentationIq(const QDomElement& iq);

    QString message() const { return values().text(0); }
    void setMessage(const QString& value) { values().setText(0, value); }
    QString presentationId() const { return values().text(1); }
    void setPresentationId(const QString& value) { values().setText(1, value); }
    QString quality() const { return values().text(2); }
    void setQuality(const QString& value) { values().setText(2, value); }
    // A flag in slot 3, after three texts.
    bool shareAudio() const { return values().flag(3); }
    void setShareAudio(bool value) { values().setFlag(3, value); }
};

// Carries a flag without naming a presentation; the presentation id is found only in
// PresentationIq.
class PresentationModeIq : public ActionIq<MarquelSignalingIq>
{
public:
    PresentationModeIq();
    static bool isPresentationModeIq(const QDomElement& iq);

    bool value() const { return values().flag(0); }
    void setValue(bool value) { values().setFlag(0, value); }
};

// Describes the client with the same six values, in the same slots, as the start of
// ConnectToMeetingIq, but has no meeting id or pin. The matching permission flags are in
// ResultCapabilitiesIq.
class GetCapabilitiesIq : public ActionIq<MarquelSignalingIq>
{
public:
    GetCapabilitiesIq();
    static bool isGetCapabilitiesIq(const QDomElement& iq);

    QString clientJid() const { return values().text(0); }
    void setClientJid(const QString& value) { values().setText(0, value); }
    QString marquelVersion() const { return values().text(1); }
    void setMarquelVersion(const QString& value) { values().setText(1, value); }
    QString branding() const { return values().text(2); }
    void setBranding(const QString& value) { values().setText(2, value); }
    QString name() const { return values().text(3); }
    void setName(const QString& value) { values().setText(3, value); }
    QString deviceType() const { return values().text(4); }
    void setDeviceType(const QString& value) { values().setText(4, value); }
    QString deviceOs() const { return values().text(5); }
    void setDeviceOs(const QString& value) { values().setText(5, value); }
};

// Wraps one client record whose attributes sit directly on the action element. Its form has no
// entries, so there is no slot to use through values(); the data goes through m_client.
class ClientInfoIq : public ActionIq<MarquelSignalingIq>
{
public:
    ClientInfoIq();
    // Asks for client-jid, uid, name, device-type and device-os, although the form given to the
    // constructor lists no attributes.
    static bool isClientInfoIq(const QDomElement& iq);


    // Returns a reference into this object: copy the record if it has to outlive the iq, and
    // expect a later setMarquelClient to show through it.
    const MarquelClient& marquelClient() const { return m_client; }
    void setMarquelClient(const MarquelClient& client) { m_client = client; }

protected:
    void readAction(const QDomElement& action) override;
    void writeAction(QXmlStreamWriter* writer) const override;

private:
    MarquelClient m_client;
};

// Holds much the same permissions as ConnectedToMeetingIq, with lobby mode and pin added, but no
// active camera, meeting id or participants. It declares no kind test, so an incoming element
// cannot be recognised through this class.
class ResultCapabilitiesIq : public ActionIq<MarquelSignalingIq>
{
public:
    ResultCapabilitiesIq();

    bool activeDisplayAllow() const { return values().flag(0); }
    void setActiveDisplayAllow(bool value) { values().setFlag(0, value); }
    bool audioAllow() const { return values().flag(1); }
    void setAudioAllow(bool value) { values().setFlag(1, value); }
    bool cameraAllow() const { return values().flag(2); }
    void setCameraAllow(bool value) { values().setFlag(2, value); }
    bool fileShareAllow() const { return values().flag(3); }
    void setFileShareAllow(bool value) { values().setFlag(3, value); }
    // Slot 4 here and slot 5 in ConnectedToMeetingIq, because that class has the active camera
    // flag in between.
    bool realtimeStatsEnabled() const { return values().flag(4); }
    void setRealtimeStatsEnabled(bool value) { values().setFlag(4, value); }
    bool whiteboardAllow() const { return values().flag(5); }
    void setWhiteboardAllow(bool value) { values().setFlag(5, value); }
    bool loginAsTeacherAllow() const { return values().flag(6); }
    void setLoginAsTeacherAllow(bool value) { values().setFlag(6, value); }
    bool moderatorMode() const { return values().flag(7); }
    void setModeratorMode(bool value) { values().setFlag(7, value); }
    bool lobbyMode() const { return values().flag(8); }
    void setLobbyMode(bool value) { values().setFlag(8, value); }
    bool pinEnabled() const { return values().flag(9); }
    void setPinEnabled(bool value) { values().setFlag(9, value); }
    // Slot 10 here and slot 9 in ConnectedToMeetingIq; the two added flags before it move it back.
    int maxUsers() const { return values().number(10); }
    void setMaxUsers(int value) { values().setNumber(10, value); }
    bool mediafluxAllow() const { return values().flag(11); }
    void setMediafluxAllow(bool value) { values().setFlag(11, value); }
};

// Answers with a flag in slot 1, where the request has the name, so only the target occupies the
// same slot in both. Like ResultCapabilitiesIq it has no kind test.
class BecomeActiveDisplayResponseIq : public ActionIq<MarquelSignalingIq>
{
public:
    BecomeActiveDisplayResponseIq();

    QString target() const { return values().text(0); }
    void setTarget(const QString& value) { values().setText(0, value); }
    bool value() const { return values().flag(1); }
    void setValue(bool value) { values().setFlag(1, value); }
};

// Takes QDebug by value so that it can follow a temporary such as qDebug(). It is declared in the
// namespace of the iq class, which lets the compiler find it from other namespaces by its
// argument.
QDebug operator<<(QDebug debug, const SetConnectionStatusIq& iq);

} // namespace xmpp::iq
