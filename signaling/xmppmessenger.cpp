/*
 * Turns outgoing JSON signalling messages into typed XMPP IQs and sends them through an
 * XMPPClient. send() looks up a sender by the message's subject; many senders only supply a
 * callback for their own fields, and sendSignaling adds the addressing and passes the IQ to one
 * client or to the whole table. clientJids maps participant uids to XMPP addresses: on the
 * receiver, announcing a participant can add an entry, and a departure or a refusal removes it, so
 * lookups needed for sending come before the removal. Answers to capability and device-management
 * requests bypass sendSignaling, because they must carry the id of the request. refusals counts
 * refused joins per account in the time that now() supplies.
 */
#include "signaling/xmppmessenger.h"

#include "app/core/appconfigurationmanager.h"

#include "signaling/localadmissionpolicy.h"
#include "signaling/logredaction.h"
#include "signaling/signalingvocabulary.h"
#include "signaling/threadaffinity.h"

#include <QDebug>
#include <QJsonArray>
#include <QXmppUtils.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace Key = nuvel::signaling::Key;
namespace Subject = nuvel::signaling::Subject;
namespace Value = nuvel::signaling::Value;
using namespace xmpp::iq;

namespace {

// A missing key and a value that is not a string both give an empty string; a JSON number is not
// converted to text.
QString text(const QJsonObject& message, const char* key)
{
    return message.value(QLatin1String(key)).toString();
}

bool flag(const QJsonObject& message, const char* key)
{
    return message.value(QLatin1String(key)).toBool();
}

// QJsonValue::toInt gives 0 for a missing key, for text and for a number with a fraction: 90 stays
// 90, but 90.5 becomes 0. Use truncated() where fractions are expected.
int number(const QJsonObject& message, const char* key)
{
    return message.value(QLatin1String(key)).toInt();
}

// Sizes arrive as any JSON number and go out truncated toward zero.
int truncated(const QJsonObject& message, const char* key)
{
    const double value = message.value(QLatin1String(key)).toDouble();
    // The range is tested before the cast because converting NaN or an out-of-range double to int
    // is undefined. Both bounds are excluded: 1919.6 becomes 1919 and -1.5 becomes -1, while
    // 2147483647 itself and anything above it become 0.
    if (!std::isfinite(value) || value >= 2147483647.0 || value <= -2147483648.0)
        return 0;
    return int(value);
}

QJsonObject object(const QJsonObject& message, const char* key)
{
    return message.value(QLatin1String(key)).toObject();
}

QString word(const char* value)
{
    return QString::fromLatin1(value);
}

nuvel::RemoteClientTable::Limits tableLimits(const nuvel::AppConfigurationManager& configuration)
{
    nuvel::RemoteClientTable::Limits limits;
    // A configured limit of zero or less is raised to 1, so that an account can still hold one
    // uid.
    limits.maxUidsPerAccount = std::max(1, configuration.xmppMaxUidsPerAccount());
    return limits;
}

template <class Iq>
Iq makeIq()
{
    // The branch not taken is discarded at compile time, so an IQ class needs just one of the two
    // constructors. The fallback passes three empty strings and false.
    if constexpr (std::is_default_constructible_v<Iq>)
        return Iq();
    else
        return Iq(QString(), QString(), QString(), false);
}

} // namespace

// The configuration may be null: the table limits then come from the shared instance, while the
// client is handed the null pointer as it is.
XMPPMessenger::XMPPMessenger(bool receiver, QObject* parent, const nuvel::AppConfigurationManager* configuration)
    : MessengerInterface(parent)
    , isReceiver(receiver)
    , client(new xmpp::XMPPClient(nullptr, configuration))
    , clientJids(tableLimits(configuration ? *configuration : *nuvel::AppConfigurationManager::instance()))
{
    // Registered under both spellings because Qt finds the type of a queued signal argument by its
    // name, which may be written with or without the class.
    qRegisterMetaType<XMPPMessenger::XMPPErrorCode>("XMPPErrorCode");
    qRegisterMetaType<XMPPMessenger::XMPPErrorCode>("XMPPMessenger::XMPPErrorCode");
    // now() reads the time elapsed since this start, so the clock has to run before a refusal is
    // recorded or a backoff is asked for.
    clock.start();
    fillSendFunctions();
}

XMPPMessenger::~XMPPMessenger()
{
    qDebug().noquote() << Q_FUNC_INFO;
    client->disconnect();
    delete client;
    client = nullptr;
}

QString XMPPMessenger::ownJid() const
{
    // The copy that is returned is made while the lock is still held, so a concurrent setOwnJid
    // cannot change the string halfway through the read.
    QMutexLocker locker(&ownJidLock);
    return m_ownJid;
}

void XMPPMessenger::setOwnJid(const QString& jid)
{
    QMutexLocker locker(&ownJidLock);
    m_ownJid = jid;
}

bool XMPPMessenger::isBackingOff(const QString& jid) const
{
    // The table of refusals is keyed by the bare address, as in connectionRefused. Both places
    // must shorten the JID in the same way, or a recorded refusal would not be found here.
    return refusals.backoffLeftMs(nuvel::RemoteClientTable::bareJid(jid), now()) > 0;
}

qint64 XMPPMessenger::now() const
{
    // Milliseconds on a steady scale, not the time of day. Refusals are recorded and checked
    // against this one source, so times from another clock must not be mixed in.
    return clockForTesting ? clockForTesting() : clock.elapsed();
}

void XMPPMessenger::setClockForTesting(std::function<qint64()> steadyMs)
{
    clockForTesting = std::move(steadyMs);
}

bool XMPPMessenger::isConnected() const
{
    return client && client->state() == xmpp::XMPPClient::Connected;
}

bool XMPPMessenger::logout()
{
    qDebug().noquote() << Q_FUNC_INFO;
    // Cleared before the client is looked at, so the request to be logged in is withdrawn even
    // when there is no client or its logout fails.
    loginRequested = false;
    return client ? client->logout() : false;
}

bool XMPPMessenger::terminateMeeting(const QString& meetingId)
{
    if (!client)
        return false;
    // The participants are forgotten before the request goes out and stay forgotten if it fails.
    // From then on a message to a single uid is dropped until that uid is entered again.
    clientJids.clear();
    return client->terminateMeeting(meetingId);
}

void XMPPMessenger::updatePresence(const QString& versionTag, const QString& status, const QString& receiverPlatform,
                                   int attendantsConnected)
{
    if (client)
        client->updatePresence(versionTag, status, receiverPlatform, attendantsConnected);
}

void XMPPMessenger::fillSendFunctions()
{
    // A subject without a row here is dropped by send(). Some subjects share a sender, which then
    // reads the subject again to tell them apart: RequestFile and FileRefused both lead to
    // shareFileResponse and differ in the accepted flag it sets.
    const std::initializer_list<std::pair<const char*, SendFunction>> rows = {
        {Subject::Negotiating, &XMPPMessenger::webrtcNegotiation},
        {Subject::CallUp, &XMPPMessenger::callUp},
        {Subject::HangUp, &XMPPMessenger::hangUp},
        {Subject::AcceptCall, &XMPPMessenger::acceptCall},
        {Subject::TrackUuid, &XMPPMessenger::trackUuid},
        {Subject::Connect, &XMPPMessenger::connectToMeeting},
        {Subject::Disconnect, &XMPPMessenger::disconnectFromMeeting},
        {Subject::ClientDisconnect, &XMPPMessenger::clientDisconnectFromMeeting},
        {Subject::SetTeacher, &XMPPMessenger::setTeacher},
        {Subject::SetConnectionStatus, &XMPPMessenger::setConnectionStatus},
        {Subject::ActiveDisplay, &XMPPMessenger::becomeActiveDisplay},
        {Subject::ActiveDisplayResponse, &XMPPMessenger::becomeActiveDisplayResponse},
        {Subject::ActiveDisplayUpdate, &XMPPMessenger::becomeActiveDisplay},
        {Subject::ActiveDisplayChange, &XMPPMessenger::becomeActiveDisplay},
        {Subject::ViewActiveDisplay, &XMPPMessenger::showActiveDisplay},
        {Subject::ConnectedToMarquel, &XMPPMessenger::connectedToMeeting},
        {Subject::DrawingCleared, &XMPPMessenger::clearDrawings},
        {Subject::MuteScreen, &XMPPMessenger::muteScreen},
        {Subject::MuteMic, &XMPPMessenger::muteMic},
        {Subject::ActiveCamera, &XMPPMessenger::cameraActivated},
        {Subject::ShareFile, &XMPPMessenger::shareFile},
        {Subject::RequestFile, &XMPPMessenger::shareFileResponse},
        {Subject::FileRefused, &XMPPMessenger::shareFileResponse},
        {Subject::FileDownloaded, &XMPPMessenger::shareFileDownloaded},
        {Subject::ScreenSize, &XMPPMessenger::setScreenSize},
        {Subject::EnableFileSharing, &XMPPMessenger::enableFileSharing},
        {Subject::DisableFileSharing, &XMPPMessenger::enableFileSharing},
        {Subject::AirplayRotate, &XMPPMessenger::airplayRotate},
        {Subject::ConnectionRefused, &XMPPMessenger::connectionRefused},
        {Subject::StatusCameraAd, &XMPPMessenger::activeDisplayCameraStatus},
        {Subject::ShareFileCancel, &XMPPMessenger::shareFileCancel},
        {Subject::MediastreamLabel, &XMPPMessenger::mediaStreamLabel},
        {Subject::SendFile, &XMPPMessenger::sendFile},
        {Subject::AcceptFile, &XMPPMessenger::acceptFile},
        {Subject::RejectFile, &XMPPMessenger::rejectFile},
        {Subject::CancelSendFile, &XMPPMessenger::cancelSendFile},
        {Subject::CancelReceiveFile, &XMPPMessenger::cancelReceiveFile},
        {Subject::PresentationMode, &XMPPMessenger::presentationMode},
        {Subject::Presentation, &XMPPMessenger::presentation},
        {Subject::ResultCapabilities, &XMPPMessenger::resultCapabilities},
        {Subject::MediaList, &XMPPMessenger::mediaList},
        {Subject::AddMedia, &XMPPMessenger::addMedia},
        {Subject::StepBackMedia, &XMPPMessenger::backMedia},
        {Subject::CancelDownload, &XMPPMessenger::cancelDownload},
        {Subject::CancelMedia, &XMPPMessenger::cancelMedia},
        {Subject::DownloadMedia, &XMPPMessenger::downloadMedia},
        {Subject::StepForwardMedia, &XMPPMessenger::forwardMedia},
        {Subject::MediaAdded, &XMPPMessenger::mediaAdded},
        {Subject::MediaError, &XMPPMessenger::mediaError},
        {Subject::MuteMedia, &XMPPMessenger::muteMedia},
        {Subject::PauseMedia, &XMPPMessenger::pauseMedia},
        {Subject::PlayMedia, &XMPPMessenger::playMedia},
        {Subject::RemoveMedia, &XMPPMessenger::removeMedia},
        {Subject::StopMedia, &XMPPMessenger::stopMedia},
        {Subject::DropFromLobby, &XMPPMessenger::dropFromLobby},
        {Subject::AddDeviceRequestResult, &XMPPMessenger::addDeviceRequestResult},
        {Subject::AddDeviceConfirmationResult, &XMPPMessenger::addDeviceConfirmationResult},
        {Subject::GetDeviceInfoResult, &XMPPMessenger::getDeviceInfoResult},
        {Subject::SetDeviceInfoResult, &XMPPMessenger::setDeviceInfoResult},
        {Subject::SetDeviceInfoError, &XMPPMessenger::setDeviceInfoError},
        {Subject::UpdateCommandResult, &XMPPMessenger::updateCommandResult},
        {Subject::UpdateCommandError, &XMPPMessenger::updateCommandError},
        {Subject::RebootCommandError, &XMPPMessenger::rebootCommandError},
    };
    for (const auto& row : rows)
        sendFunctions.insert(word(row.first), row.second);
}

// ---- send side

void XMPPMessenger::send(QJsonValue value)
{
    // The client table and the refusal counts are used on the send path without a lock, unlike
    // m_ownJid, so sending belongs to the thread of this object.
    LUMARO_ASSERT_OWN_THREAD(this);
    // A value that is not a JSON object becomes an empty object here. Its subject is then empty,
    // and the message is handled like one with an unknown subject.
    const QJsonObject message = value.toObject();
    if (!isConnected()) {
        qWarning().noquote() << Q_FUNC_INFO << "Dropped while the XMPP client is not connected:"
                             << nuvel::signaling::logText(message);
        return;
    }
    // constFind does not insert, so unknown subjects leave the table as it was. The bool that the
    // sender returns is not passed on: send() has no result, and a caller learns of a failure from
    // the log at most.
    const auto function = sendFunctions.constFind(text(message, Key::Subject));
    if (function == sendFunctions.constEnd()) {
        qWarning().noquote() << Q_FUNC_INFO << "Dropped: no IQ for the subject of"
                             << nuvel::signaling::logText(message);
        return;
    }
    (this->*function.value())(message);
}

// Builds the callback that sends one stanza and folds its outcome into result. It holds a
// reference to the caller's bool, so it must not be stored or called after that variable is gone;
// sendSignaling uses it within a single call.
XMPPMessenger::Completion XMPPMessenger::completion(bool& result)
{
    // sendPacket stands on the left of && on purpose: with result first, one failure would
    // short-circuit and the remaining clients would get nothing. For outcomes true, false, true,
    // three packets are sent and result ends as false.
    return [this, &result](const QXmppStanza& stanza) { result = client->sendPacket(stanza) && result; };
}

// The group address passes without a look at the table, even when the table is empty. The subject
// serves the warning alone.
bool XMPPMessenger::knownRecipient(const QString& to, const char* subject) const
{
    if (to == QLatin1String(Value::All) || clientJids.contains(to))
        return true;
    qWarning().noquote() << Q_FUNC_INFO << subject << "XMPP client not known:" << to;
    return false;
}

// Gives the address to send to, or an empty string when nothing shall go out over XMPP: for an
// unknown uid, for an entry without an address, and for a participant whose entry holds our own
// JID. Callers take an empty result as the sign to skip sending.
QString XMPPMessenger::recipientJid(const QString& uid, const char* what) const
{
    const auto it = clientJids.jids().constFind(uid);
    if (it == clientJids.jids().constEnd()) {
        qWarning().noquote() << Q_FUNC_INFO << what << "not sent: XMPP client not known:" << uid;
        return QString();
    }
    if (it->isEmpty()) {
        qWarning().noquote() << Q_FUNC_INFO << what << "not sent: no XMPP address for" << uid;
        return QString();
    }
    // connectToMeeting and connectedToMeeting enter our own JID for participants that have no
    // connection of their own. Meeting such an entry is normal, hence a debug line and not a
    // warning.
    if (*it == client->jid()) {
        // Reached through the local messenger, not over XMPP.
        qDebug().noquote() << Q_FUNC_INFO << what << "not sent over XMPP to the local participant" << uid;
        return QString();
    }
    return *it;
}

// Sends the same IQ object once per remote client and rewrites its address each time. Afterwards
// the caller's IQ still carries the id and the address of the last recipient.
template <class Family>
void XMPPMessenger::sendToEveryClient(Family& iq, const Completion& done)
{
    const QString own = client->jid();
    // Iterating over a copy keeps the iterators valid if sending leads to a change of the table.
    // QHash shares its data until one side is modified, so the copy is cheap.
    const QHash<QString, QString> snapshot = clientJids.jids();
    for (auto it = snapshot.constBegin(); it != snapshot.constEnd(); ++it) {
        // Skips entries without an address and local participants, which are stored under our own
        // JID.
        if (it->isEmpty() || *it == own)
            continue;
        // Each copy needs its own id. XMPP matches replies to requests by id, and the reused
        // object would otherwise send the same one to every client.
        iq.setId(QXmppUtils::generateStanzaHash());
        // The family address still holds the group value from sendSignaling and is replaced by the
        // uid of this recipient.
        iq.setFamilyTo(it.key());
        iq.setTo(*it);
        done(iq);
    }
}

void XMPPMessenger::sendSignalingIq(const QString& to, MarquelSignalingIq& iq, const Completion& done)
{
    if (to == QLatin1String(Value::All)) {
        // Only the receiver fans a message out. Elsewhere a message to the group address sends
        // nothing, and the result in sendSignaling stays true.
        if (isReceiver)
            sendToEveryClient(iq, done);
        return;
    }
    const QString jid = recipientJid(to, "signalling IQ");
    if (jid.isEmpty())
        return;
    iq.setTo(jid);
    done(iq);
}

void XMPPMessenger::sendMediaIq(const QString& to, MediaIq& iq, const Completion& done)
{
    // Unlike sendSignalingIq, the group address is served here whether or not this side is the
    // receiver.
    if (to == QLatin1String(Value::All)) {
        sendToEveryClient(iq, done);
        return;
    }
    const QString jid = recipientJid(to, "media IQ");
    if (jid.isEmpty())
        return;
    iq.setTo(jid);
    done(iq);
}

// Common path of the signalling senders: checks the recipient, creates the IQ, sets the shared
// addressing, lets fill add the fields of the IQ type and sends. sourceKey names the message field
// that becomes the IQ's source, since subjects differ in where they keep it: some use Source,
// others From, and a refusal uses To.
template <class Iq>
bool XMPPMessenger::sendSignaling(const QJsonValue& value, const char* sourceKey,
                                  const std::function<void(Iq&, const QJsonObject&)>& fill)
{
    const QJsonObject message = value.toObject();
    const QString to = text(message, Key::To);
    // Checked before the IQ is built, so fill does not run for an unknown recipient. This matters
    // because some callbacks add entries to clientJids.
    if (!knownRecipient(to, text(message, Key::Subject).toUtf8().constData()))
        return false;
    // Starts as true and is lowered by a failed packet. It therefore also stays true when nothing
    // had to be sent, as for a local participant.
    bool result = true;
    Iq iq = makeIq<Iq>();
    iq.setFrom(client->jid());
    iq.setFamilyFrom(text(message, Key::From));
    iq.setFamilyTo(to);
    iq.setSource(text(message, sourceKey));
    // Senders without fields of their own pass {}, which makes an empty std::function; calling
    // that would throw.
    if (fill)
        fill(iq, message);
    sendSignalingIq(to, iq, completion(result));
    return result;
}

bool XMPPMessenger::webrtcNegotiation(const QJsonValue& value)
{
    const QString type = text(value.toObject(), Key::Type);
    const bool candidate = type == QLatin1String(Value::NegotiationCandidate);
    // The type is checked first, so an unknown one creates no IQ. knownRecipient is asked here
    // just for the log: it writes its own warning for an unknown uid, and the message about the
    // type follows only when the recipient was fine.
    if (!candidate && type != QLatin1String(Value::NegotiationOffer) && type != QLatin1String(Value::NegotiationAnswer)) {
        if (knownRecipient(text(value.toObject(), Key::To), Subject::Negotiating))
            qWarning().noquote() << Q_FUNC_INFO << "No negociation type recognized:" << type;
        return false;
    }
    return sendSignaling<WebrtcNegotiationIq>(value, Key::Source, [candidate](auto& iq, const QJsonObject& m) {
        // The IQ has one content field for both kinds: the candidate line or the whole SDP, told
        // apart by the negotiation type.
        iq.setNegotiationType(text(m, Key::Type));
        iq.setCallId(text(m, Key::CallId));
        if (candidate) {
            iq.setSdpMId(text(m, Key::Id));
            // In a candidate, Id is the media id and Label the numeric line index. These are the
            // fields WebRTCSignaling::negotiateReceived reads on the way in.
            iq.setSdpMLineIndex(number(m, Key::Label));
            iq.setContent(text(m, Key::Candidate));
        } else {
            // An offer or answer describes the whole session and not one media line; -1 keeps it
            // distinct from index 0, which is a valid line.
            iq.setSdpMLineIndex(-1);
            iq.setContent(text(m, Key::Sdp));
        }
    });
}

bool XMPPMessenger::callUp(const QJsonValue& value)
{
    // The call id is forwarded as the text it arrived as. Unlike the receiving side in
    // WebRTCSignaling, nothing here parses it as a QUuid.
    return sendSignaling<CallUpIq>(value, Key::Source,
                                   [](auto& iq, const QJsonObject& m) { iq.setCallId(text(m, Key::CallId)); });
}

bool XMPPMessenger::hangUp(const QJsonValue& value)
{
    return sendSignaling<HangUpIq>(value, Key::Source,
                                   [](auto& iq, const QJsonObject& m) { iq.setCallId(text(m, Key::CallId)); });
}

bool XMPPMessenger::acceptCall(const QJsonValue& value)
{
    return sendSignaling<AcceptCallIq>(value, Key::Source,
                                       [](auto& iq, const QJsonObject& m) { iq.setCallId(text(m, Key::CallId)); });
}

bool XMPPMessenger::trackUuid(const QJsonValue& value)
{
    // Carries the same four values that WebRTCSignaling::trackUuidReceived hands on, so a field
    // added to one has to be added to the other.
    return sendSignaling<TrackUuidIq>(value, Key::Source, [](auto& iq, const QJsonObject& m) {
        iq.setCallId(text(m, Key::CallId));
        iq.setTrackId(text(m, Key::TrackId));
        iq.setUuid(text(m, Key::Uuid));
        iq.setMediaStreamId(text(m, Key::MediaStreamId));
    });
}

bool XMPPMessenger::connectToMeeting(const QJsonValue& value)
{
    qDebug().noquote() << Q_FUNC_INFO;
    return sendSignaling<ConnectToMeetingIq>(value, Key::Source, [this](auto& iq, const QJsonObject& m) {
        // Device properties sit in the node inside the body, while the meeting id and the PIN are
        // read from the top level of the message.
        const QJsonObject node = object(object(m, Key::Body), Key::Node);
        const QString source = text(m, Key::Source);
        // The receiver announces other participants and takes their address from the table; any
        // other side announces itself with its own JID. An entry added here exists before
        // sendSignaling sends the IQ, and since it holds our own JID, sendToEveryClient passes
        // over it.
        if (isReceiver) {
            // A participant not known here has no XMPP connection of its own.
            if (!clientJids.contains(source))
                clientJids.insert(source, client->jid());
            iq.setClientJid(clientJids.value(source));
        } else {
            iq.setClientJid(client->jid());
        }
        iq.setMarquelVersion(text(node, Key::MarquelVersion));
        iq.setName(text(node, Key::Name));
        iq.setDeviceType(text(node, Key::DeviceType));
        iq.setDeviceOs(text(node, Key::DeviceOs));
        iq.setScreenLabel(text(node, Key::ScreenLabel));
        iq.setCameraLabel(text(node, Key::CameraLabel));
        iq.setAudioLabel(text(node, Key::AudioLabel));
        iq.setMeetingId(text(m, Key::MeetingId));
        iq.setPin(text(m, Key::Pin));
        // Rotation must be a whole number, or number() turns it into 0. Width and height may carry
        // fractions: 1079.5 goes out as 1079.
        iq.setRotate(number(node, Key::Rotate));
        iq.setWidth(truncated(node, Key::Width));
        iq.setHeight(truncated(node, Key::Height));
        iq.setMutedScreen(flag(node, Key::MutedScreen));
        iq.setMutedMic(flag(node, Key::MutedMic));
        iq.setTouchbackControl(flag(node, Key::TouchbackControl));
        iq.setTeacher(number(node, Key::Teacher));
        iq.setConnectionStatus(number(node, Key::ConnectionStatus));
        // The token is nested one level deeper; without credentials the chain of empty objects
        // ends in an empty string.
        iq.setToken(text(object(node, Key::TeacherCredentials), Key::Token));
    });
}

bool XMPPMessenger::disconnectFromMeeting(const QJsonValue& value)
{
    // Sent before the entry is removed, so that a client that is leaving is still in the table
    // when the recipients are looked up. The removal then happens even if sending failed.
    const bool result = sendSignaling<DisconnectFromMeetingIq>(value, Key::Source, {});
    if (isReceiver)
        clientJids.remove(text(value.toObject(), Key::Source));
    return result;
}

// Sends no IQ: it only updates the receiver's table after a client has gone. Other sides have
// nothing to do and report success, while on the receiver an unknown uid gives false.
bool XMPPMessenger::clientDisconnectFromMeeting(const QJsonValue& value)
{
    if (!isReceiver)
        return true;
    const QString source = text(value.toObject(), Key::Source);
    if (!clientJids.remove(source)) {
        qWarning().noquote() << Q_FUNC_INFO << "XMPP client not known:" << source;
        return false;
    }
    return true;
}

bool XMPPMessenger::setTeacher(const QJsonValue& value)
{
    // The participant concerned is named by Target, which is separate from the recipient in To;
    // the change can thus be announced to everybody.
    return sendSignaling<SetTeacherIq>(value, Key::From, [](auto& iq, const QJsonObject& m) {
        iq.setTarget(text(m, Key::Target));
        iq.setTeacher(number(m, Key::Teacher));
    });
}

bool XMPPMessenger::setConnectionStatus(const QJsonValue& value)
{
    return sendSignaling<SetConnectionStatusIq>(value, Key::From, [](auto& iq, const QJsonObject& m) {
        iq.setTarget(text(m, Key::Target));
        iq.setConnectionStatus(number(m, Key::ConnectionStatus));
    });
}

bool XMPPMessenger::becomeActiveDisplay(const QJsonValue& value)
{
    return sendSignaling<BecomeActiveDisplayIq>(value, Key::From, [](auto& iq, const QJsonObject& m) {
        const bool change = text(m, Key::Subject) == QLatin1String(Subject::ActiveDisplayChange);
        // This leaves the callback, not the sender. A change with Activate false is still sent,
        // but without target and name, whereas the other three subjects routed here fill both.
        if (change && !flag(m, Key::Activate))
            return;
        iq.setTarget(text(m, Key::Target));
        iq.setName(text(m, Key::Name));
    });
}

bool XMPPMessenger::becomeActiveDisplayResponse(const QJsonValue& value)
{
    return sendSignaling<BecomeActiveDisplayResponseIq>(value, Key::From, [](auto& iq, const QJsonObject& m) {
        // The answer is nested in the body; when the body or the flag is missing, it goes out as a
        // refusal, that is false.
        iq.setValue(flag(object(m, Key::Body), Key::Success));
    });
}

bool XMPPMessenger::showActiveDisplay(const QJsonValue& value)
{
    // View is read from the top level of the message, not from the body as in
    // becomeActiveDisplayResponse.
    return sendSignaling<ShowActiveDisplayIq>(value, Key::Source,
                                              [](auto& iq, const QJsonObject& m) { iq.setValue(flag(m, Key::View)); });
}

bool XMPPMessenger::connectedToMeeting(const QJsonValue& value)
{
    qDebug().noquote() << Q_FUNC_INFO;
    // Tells a participant that has joined what the meeting permits and who is in it. The
    // permissions are top-level flags, and a missing one reads as false, so a permission has to be
    // stated to be granted.
    return sendSignaling<ConnectedToMeetingIq>(value, Key::From, [this](auto& iq, const QJsonObject& m) {
        iq.setActiveCamera(flag(m, Key::ActiveCamera));
        iq.setActiveDisplayAllow(flag(m, Key::ActiveDisplayAllow));
        iq.setAudioAllow(flag(m, Key::AudioAllow));
        iq.setCameraAllow(flag(m, Key::CameraAllow));
        iq.setFileShareAllow(flag(m, Key::FileShareAllow));
        iq.setRealtimeStatsEnabled(flag(m, Key::RealTimeMediaStatsEnabled));
        iq.setWhiteboardAllow(flag(m, Key::WhiteBoardAllow));
        iq.setLoginAsTeacherAllow(flag(m, Key::LoginAsTeacherAllow));
        iq.setModeratorMode(flag(m, Key::ModeratorMode));
        iq.setMaxUsers(number(m, Key::MaxUsers));
        iq.setMediafluxAllow(flag(m, Key::MediafluxAllow));
        iq.setMeetingUniqueId(text(m, Key::MeetingUniqueId));
        // Without a body or a node list this is an empty array: the IQ still goes out, with the
        // permissions but with no participants.
        const QJsonArray nodes = object(m, Key::Body).value(QLatin1String(Key::Nodes)).toArray();
        for (const QJsonValue& value : nodes) {
            const QJsonObject node = value.toObject();
            MarquelClient participant;
            const QString uid = text(node, Key::Uid);
            participant.setUid(uid);
            participant.setName(text(node, Key::Name));
            participant.setWidth(truncated(node, Key::Width));
            participant.setHeight(truncated(node, Key::Height));
            participant.setDeviceType(text(node, Key::DeviceType));
            participant.setDeviceOs(text(node, Key::DeviceOs));
            participant.setReceiver(flag(node, Key::Receiver));
            participant.setActiveDisplay(flag(node, Key::ActiveDisplay));
            participant.setScreenLabel(text(node, Key::ScreenLabel));
            participant.setCameraLabel(text(node, Key::CameraLabel));
            participant.setAudioLabel(text(node, Key::AudioLabel));
            participant.setRotate(number(node, Key::Rotate));
            participant.setMutedScreen(flag(node, Key::MutedScreen));
            participant.setMutedMic(flag(node, Key::MutedMic));
            participant.setTouchbackControl(flag(node, Key::TouchbackControl));
            participant.setTeacher(number(node, Key::Teacher));
            participant.setConnectionStatus(number(node, Key::ConnectionStatus));
            // The address depends on who sends. The receiver's own entry gets our JID; for the
            // others, the receiver side uses its table and first enters our JID for an unknown
            // uid, which marks that uid as local for recipientJid. A side that is not the receiver
            // leaves the address of the others unset.
            if (participant.receiver()) {
                participant.setClientJid(client->jid());
            } else if (isReceiver) {
                if (!clientJids.contains(uid))
                    clientJids.insert(uid, client->jid());
                participant.setClientJid(clientJids.value(uid));
            }
            iq.addMarquelClient(participant);
        }
    });
}

bool XMPPMessenger::clearDrawings(const QJsonValue& value)
{
    return sendSignaling<ClearDrawingsIq>(value, Key::From, [](auto& iq, const QJsonObject& m) {
        // Here Target lies in the body, while setTeacher and setConnectionStatus read it from the
        // top level.
        iq.setTarget(text(object(m, Key::Body), Key::Target));
    });
}

bool XMPPMessenger::muteScreen(const QJsonValue& value)
{
    return sendSignaling<MuteScreenIq>(value, Key::From, [](auto& iq, const QJsonObject& m) {
        // A missing body or flag reads as false, so a message without Mute goes out with the value
        // false and not as a request to mute.
        iq.setValue(flag(object(m, Key::Body), Key::Mute));
    });
}

bool XMPPMessenger::muteMic(const QJsonValue& value)
{
    return sendSignaling<MuteMicIq>(value, Key::From, [](auto& iq, const QJsonObject& m) {
        iq.setValue(flag(object(m, Key::Body), Key::Mute));
    });
}

bool XMPPMessenger::cameraActivated(const QJsonValue& value)
{
    return sendSignaling<CameraActivatedIq>(value, Key::Source, [](auto& iq, const QJsonObject& m) {
        // The state comes from Onoff in the body. activeDisplayCameraStatus reads the same field
        // but takes its source from From instead of Source.
        iq.setValue(flag(object(m, Key::Body), Key::Onoff));
    });
}

bool XMPPMessenger::shareFile(const QJsonValue& value)
{
    return sendSignaling<ShareFileIq>(value, Key::From, [](auto& iq, const QJsonObject& m) {
        iq.setFilename(text(object(m, Key::Body), Key::Filename));
    });
}

bool XMPPMessenger::shareFileResponse(const QJsonValue& value)
{
    return sendSignaling<ShareFileResponseIq>(value, Key::From, [](auto& iq, const QJsonObject& m) {
        iq.setFilename(text(object(m, Key::Body), Key::Filename));
        // The subject itself is the answer: RequestFile means the file is wanted and sets true,
        // FileRefused sets false. Another subject routed here would count as a refusal.
        iq.setAccepted(text(m, Key::Subject) == QLatin1String(Subject::RequestFile));
    });
}

bool XMPPMessenger::shareFileDownloaded(const QJsonValue& value)
{
    return sendSignaling<ShareFileDownloadedIq>(value, Key::From, [](auto& iq, const QJsonObject& m) {
        iq.setFilename(text(object(m, Key::Body), Key::Filename));
    });
}

bool XMPPMessenger::setScreenSize(const QJsonValue& value)
{
    qDebug().noquote() << Q_FUNC_INFO;
    return sendSignaling<SetScreenSizeIq>(value, Key::Source, [](auto& iq, const QJsonObject& m) {
        // Sizes may be fractional, so 1280.75 goes out as 1280. A missing or unrepresentable size
        // becomes 0, and the IQ is sent all the same.
        iq.setWidth(truncated(m, Key::Width));
        iq.setHeight(truncated(m, Key::Height));
    });
}

bool XMPPMessenger::enableFileSharing(const QJsonValue& value)
{
    return sendSignaling<EnableFileSharingIq>(value, Key::From, [](auto& iq, const QJsonObject& m) {
        // Both the enabling and the disabling subject lead here, and the value follows from the
        // subject alone; no flag in the message is consulted.
        iq.setValue(text(m, Key::Subject) == QLatin1String(Subject::EnableFileSharing));
    });
}

bool XMPPMessenger::airplayRotate(const QJsonValue& value)
{
    return sendSignaling<AirplayRotateIq>(value, Key::From, [](auto& iq, const QJsonObject& m) {
        // Only whole angles survive number(): 270 is kept, but 270.5 would go out as 0.
        iq.setAngle(number(object(m, Key::Body), Key::Angle));
    });
}

// Sends the refusal, counts it against the account and then forgets the client. The order matters:
// sending needs the table entry, and counting needs the address that was stored in it.
bool XMPPMessenger::connectionRefused(const QJsonValue& value)
{
    const QJsonObject message = value.toObject();
    const QString to = text(message, Key::To);
    const int reason = number(object(message, Key::Body), Key::Reason);
    // Looked up before the entry leaves with the refusal.
    const QString jid = clientJids.value(to);
    // Key::To serves as the source key, so the IQ names the refused client both as recipient and
    // as source.
    const bool result = sendSignaling<ConnectionRefusedIq>(
        value, Key::To, [reason](auto& iq, const QJsonObject&) { iq.setReason(reason); });
    // Only this one reason counts towards the backoff. Participants without an address, or with
    // our own JID, are left out, so a local participant cannot put our own account into backoff.
    if (reason == nuvel::LocalAdmissionPolicy::kReasonRefused && !jid.isEmpty() && jid != client->jid()) {
        // All resources of one account share one count.
        const QString account = nuvel::RemoteClientTable::bareJid(jid);
        // A result other than zero is the length of the backoff in seconds and is logged.
        // isBackingOff later reads the same record under the same bare address.
        if (const int seconds = refusals.refusalSent(account, now()))
            qWarning().noquote() << Q_FUNC_INFO << "Too many refused joins from" << account
                                 << ": its joins are refused for" << seconds << "s";
    }
    // Done last and regardless of the result: a refused client must not stay reachable through the
    // table, even if the refusal itself could not be sent.
    if (isReceiver)
        clientJids.remove(to);
    return result;
}

bool XMPPMessenger::activeDisplayCameraStatus(const QJsonValue& value)
{
    return sendSignaling<ActiveDisplayCameraStatusIq>(value, Key::From, [](auto& iq, const QJsonObject& m) {
        iq.setValue(flag(object(m, Key::Body), Key::Onoff));
    });
}

bool XMPPMessenger::shareFileCancel(const QJsonValue& value)
{
    // The empty callback means that the IQ carries the common addressing and nothing else.
    return sendSignaling<ShareFileCancelIq>(value, Key::Source, {});
}

bool XMPPMessenger::mediaStreamLabel(const QJsonValue& value)
{
    return sendSignaling<MediaStreamLabelIq>(value, Key::Source, [](auto& iq, const QJsonObject& m) {
        iq.setStream(text(m, Key::Stream));
        // Label is text here, read with text(), while a negotiation candidate uses the same key
        // for a number.
        iq.setLabel(text(m, Key::Label));
    });
}

namespace {
// Shared by the five file transfer senders, whose IQs carry the same two ids. The senders name the
// instantiation explicitly because a bare template name cannot be converted to the std::function
// parameter of sendSignaling.
template <class Iq>
void fillFileIds(Iq& iq, const QJsonObject& m)
{
    iq.setCallId(text(m, Key::CallId));
    iq.setFileId(text(m, Key::FileId));
}
} // namespace

bool XMPPMessenger::sendFile(const QJsonValue& value)
{
    // Call id and file id together identify the transfer, as in WebRTCSignaling::raiseFileSignal,
    // so the later answers and cancellations must repeat both.
    return sendSignaling<SendFileIq>(value, Key::Source, fillFileIds<SendFileIq>);
}

bool XMPPMessenger::acceptFile(const QJsonValue& value)
{
    return sendSignaling<AcceptFileIq>(value, Key::Source, fillFileIds<AcceptFileIq>);
}

bool XMPPMessenger::rejectFile(const QJsonValue& value)
{
    return sendSignaling<RejectFileIq>(value, Key::Source, fillFileIds<RejectFileIq>);
}

bool XMPPMessenger::cancelSendFile(const QJsonValue& value)
{
    return sendSignaling<CancelSendFileIq>(value, Key::Source, fillFileIds<CancelSendFileIq>);
}

bool XMPPMessenger::cancelReceiveFile(const QJsonValue& value)
{
    return sendSignaling<CancelReceiveFileIq>(value, Key::Source, fillFileIds<CancelReceiveFileIq>);
}

bool XMPPMessenger::presentationMode(const QJsonValue& value)
{
    return sendSignaling<PresentationModeIq>(value, Key::From, [](auto& iq, const QJsonObject& m) {
        // The mode is taken from Success in the body; without it the value is false.
        iq.setValue(flag(object(m, Key::Body), Key::Success));
    });
}

bool XMPPMessenger::presentation(const QJsonValue& value)
{
    return sendSignaling<PresentationIq>(value, Key::From, [](auto& iq, const QJsonObject& m) {
        const QJsonObject body = object(m, Key::Body);
        iq.setMessage(text(body, Key::Message));
        iq.setPresentationId(text(body, Key::PresentationId));
        iq.setQuality(text(body, Key::Quality));
        iq.setShareAudio(flag(body, Key::ShareAudio));
    });
}

// Answers a capabilities request directly, because sendSignaling neither repeats the id of a
// request nor marks the IQ as a result. The client to answer is found through Source, the one who
// asked, not through To.
bool XMPPMessenger::resultCapabilities(const QJsonValue& value)
{
    const QJsonObject m = value.toObject();
    const QString source = text(m, Key::Source);
    const QString jid = recipientJid(source, "capabilities answer");
    if (jid.isEmpty())
        return false;
    ResultCapabilitiesIq iq;
    // An XMPP result must carry the id of the request it answers, or the asking side cannot match
    // the two.
    iq.setId(text(m, Key::Id));
    iq.setType(QXmppIq::Result);
    iq.setTo(jid);
    iq.setFrom(client->jid());
    iq.setFamilyTo(text(m, Key::To));
    iq.setFamilyFrom(text(m, Key::From));
    // The source of the answer is the sender in From, because Source in the message names the
    // client that is being answered.
    iq.setSource(text(m, Key::From));
    iq.setActiveDisplayAllow(flag(m, Key::ActiveDisplayAllow));
    iq.setAudioAllow(flag(m, Key::AudioAllow));
    iq.setCameraAllow(flag(m, Key::CameraAllow));
    iq.setFileShareAllow(flag(m, Key::FileShareAllow));
    iq.setWhiteboardAllow(flag(m, Key::WhiteBoardAllow));
    iq.setLoginAsTeacherAllow(flag(m, Key::LoginAsTeacherAllow));
    iq.setModeratorMode(flag(m, Key::ModeratorMode));
    iq.setPinEnabled(flag(m, Key::PinEnabled));
    iq.setMaxUsers(number(m, Key::MaxUsers));
    iq.setMediafluxAllow(flag(m, Key::MediafluxAllow));
    iq.setLobbyMode(flag(m, Key::LobbyMode));
    return client->sendPacket(iq);
}

bool XMPPMessenger::dropFromLobby(const QJsonValue& value)
{
    const QJsonObject m = value.toObject();
    // The JID comes from the message itself: a client in the lobby need not have an entry in
    // clientJids.
    return client->dropFromLobby(text(m, Key::MeetingId), text(m, Key::ClientJid));
}

// Common end of the device-management answers. To holds an XMPP address here and not a participant
// uid, so clientJids is not consulted, and From is also taken from the message instead of from the
// client. The caller fills its own fields first and chooses between Result and Error.
bool XMPPMessenger::sendDeviceAnswer(QXmppIq& iq, const QJsonObject& message, QXmppIq::Type type)
{
    const QString to = text(message, Key::To);
    // Without a recipient there is nobody to answer, and an answer to our own JID would come back
    // to this client.
    if (to.isEmpty() || to == client->jid()) {
        qWarning().noquote() << Q_FUNC_INFO << "Device-management answer without a recipient dropped:"
                             << nuvel::signaling::logText(message);
        return false;
    }
    iq.setId(text(message, Key::Id));
    iq.setTo(to);
    iq.setFrom(text(message, Key::From));
    // Set explicitly and last, so the type chosen by the caller applies whatever type the IQ class
    // starts with.
    iq.setType(type);
    return client->sendPacket(iq);
}

bool XMPPMessenger::addDeviceRequestResult(const QJsonValue& value)
{
    const QJsonObject m = value.toObject();
    AddDeviceRequestIqResult iq;
    iq.setName(text(m, Key::Name));
    iq.setReceiverPlatform(text(m, Key::Platform));
    return sendDeviceAnswer(iq, m, QXmppIq::Result);
}

bool XMPPMessenger::addDeviceConfirmationResult(const QJsonValue& value)
{
    // Confirms with the id and the type alone; no field of the message beyond the addressing is
    // copied.
    AddDeviceConfirmationIqResult iq;
    return sendDeviceAnswer(iq, value.toObject(), QXmppIq::Result);
}

bool XMPPMessenger::updateCommandResult(const QJsonValue& value)
{
    UpdateIqResult iq;
    return sendDeviceAnswer(iq, value.toObject(), QXmppIq::Result);
}

bool XMPPMessenger::updateCommandError(const QJsonValue& value)
{
    UpdateIqError iq;
    return sendDeviceAnswer(iq, value.toObject(), QXmppIq::Error);
}

bool XMPPMessenger::rebootCommandError(const QJsonValue& value)
{
    // fillSendFunctions has a row for a failed reboot but none for a successful one, so a success
    // is not reported through this path.
    RebootIqError iq;
    return sendDeviceAnswer(iq, value.toObject(), QXmppIq::Error);
}

bool XMPPMessenger::setDeviceInfoResult(const QJsonValue& value)
{
    // Uses the class of the request itself and turns it into an answer through the Result type.
    SetDeviceInfoRequestIq iq;
    return sendDeviceAnswer(iq, value.toObject(), QXmppIq::Result);
}

// Reports the device configuration: general switches, then the proxy, then the media devices.
// Missing sections read as empty objects, so they yield false, empty text or no devices, and the
// answer is still sent.
bool XMPPMessenger::getDeviceInfoResult(const QJsonValue& value)
{
    const QJsonObject m = value.toObject();
    const QJsonObject configuration = object(m, Key::Configuration);
    GetDeviceInfoRequestIq iq;
    iq.setDeviceName(text(configuration, Key::DeviceName));
    iq.setCloudConnections(flag(configuration, Key::CloudConnections));
    iq.setFileSharing(flag(configuration, Key::FileSharing));
    // Pin is a flag here that says whether a PIN is in use, whereas connectToMeeting reads the
    // same key as the PIN text.
    iq.setPin(flag(configuration, Key::Pin));
    iq.setAirplay(flag(configuration, Key::AirPlay));
    const bool locked = flag(configuration, Key::LockSettings);
    iq.setLockSettings(locked);
    // The service learns whether a lock or a proxy password is set, never its value.
    if (locked)
        iq.setLockSettingsCode(word(Value::LockCodeSet));
    iq.setBackgroundImageUrl(text(configuration, Key::Background));

    const QJsonObject proxy = object(configuration, Key::Proxy);
    const QString type = text(proxy, Key::Type);
    iq.setProxyType(type);
    // The proxy type decides which fields are sent. HTTP and SOCKS5 give host, port and
    // credentials; the system proxy gives credentials alone; PAC gives credentials and the script
    // URL. Any other type sends nothing but the type.
    const bool hostAndPort = type == QLatin1String(Value::ProxyHttp) || type == QLatin1String(Value::ProxySocks5);
    const bool credentials =
        hostAndPort || type == QLatin1String(Value::ProxySystem) || type == QLatin1String(Value::ProxyPac);
    if (hostAndPort) {
        iq.setProxyHost(text(proxy, Key::Host));
        // The device configuration carries the port as the settings store it: text.
        const QJsonValue port = proxy.value(QLatin1String(Key::Port));
        // Accepts both forms: the text "8080" and the number 8080 give 8080. Text that is not
        // entirely a number, such as "80a", gives 0.
        iq.setProxyPort(port.isString() ? port.toString().toInt() : port.toInt());
    }
    if (credentials) {
        iq.setProxyUser(text(proxy, Key::User));
        if (!text(proxy, Key::Password).isEmpty())
            iq.setProxyPassword(word(Value::PasswordSet));
    }
    if (type == QLatin1String(Value::ProxyPac))
        iq.setPacUrl(text(proxy, Key::PacUrl));

    const QJsonObject devices = object(configuration, Key::MediaDevices);
    // Each row is a path into the media devices, first the kind and then the direction. Video
    // output has no row, so such entries would not be reported.
    const struct
    {
        const char* kind;
        const char* direction;
    } lists[] = {{Key::Audio, Key::Input}, {Key::Audio, Key::Output}, {Key::Video, Key::Input}};
    for (const auto& list : lists) {
        // A missing kind or direction gives an empty array, and the loop below adds nothing for
        // it.
        const QJsonArray entries = object(devices, list.kind).value(QLatin1String(list.direction)).toArray();
        for (const QJsonValue& entry : entries) {
            const QJsonObject d = entry.toObject();
            // Allocated anew for each entry, because the IQ is handed a shared pointer; one reused
            // object would make the entries overwrite each other.
            auto device = QSharedPointer<DeviceInfoElement::MediaDevice>::create();
            // Compares pointers, not text. This holds because kind was filled from these very
            // constants in the rows above; a kind read from JSON would need a string comparison.
            device->audio = list.kind == Key::Audio;
            device->video = list.kind == Key::Video;
            device->type = text(d, Key::Type);
            device->id = text(d, Key::Id);
            device->name = text(d, Key::Name);
            device->selected = flag(d, Key::Selected);
            iq.addMediaDevice(device);
        }
    }
    return sendDeviceAnswer(iq, m, QXmppIq::Result);
}

// Reports per setting what could not be applied. A setting counts as failed when its key is
// present in the error object, and several can be reported in one answer; settings that are not
// mentioned keep their flags untouched.
bool XMPPMessenger::setDeviceInfoError(const QJsonValue& value)
{
    const QJsonObject m = value.toObject();
    const QJsonObject errors = object(m, Key::Error);
    SetDeviceInfoIqError iq;
    const auto reason = [&errors](const char* key) { return text(object(errors, key), Key::Reason); };
    // Presence alone sets the error flag. An entry without a reason, or one that is not an object,
    // is still reported, with an empty reason text.
    const auto has = [&errors](const char* key) { return errors.contains(QLatin1String(key)); };
    if (has(Key::Background)) {
        iq.setBackgroundImageError(true);
        iq.setBackgroundImageErrorReason(reason(Key::Background));
    }
    if (has(Key::CloudConnections)) {
        iq.setCloudConnectionsError(true);
        iq.setCloudConnectionsErrorReason(reason(Key::CloudConnections));
    }
    if (has(Key::AirPlay)) {
        iq.setAirplayError(true);
        iq.setAirplayErrorReason(reason(Key::AirPlay));
    }
    if (has(Key::Pin)) {
        iq.setPinError(true);
        iq.setPinErrorReason(reason(Key::Pin));
    }
    if (has(Key::LockSettings)) {
        iq.setLockSettingsError(true);
        iq.setLockSettingsErrorReason(reason(Key::LockSettings));
    }
    if (has(Key::Proxy)) {
        iq.setProxyError(true);
        iq.setProxyErrorReason(reason(Key::Proxy));
    }
    if (has(Key::MediaDevices)) {
        iq.setMediaDevicesError(true);
        iq.setMediaDevicesErrorReason(reason(Key::MediaDevices));
    }
    if (has(Key::Network)) {
        iq.setNetInterfacesError(true);
        // The network reason lies one level deeper, under Wifi, so the shared lambda does not fit.
        // If another interface is listed instead, the flag is set and the reason stays empty.
        iq.setNetInterfacesErrorReason(text(object(object(errors, Key::Network), Key::Wifi), Key::Reason));
    }
    return sendDeviceAnswer(iq, m, QXmppIq::Error);
}
