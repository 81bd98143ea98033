// The receive side of XMPPMessenger: every IQ kind the client passes on
// becomes one signalling message.
#include "signaling/localadmissionpolicy.h"
#include "signaling/signalingvocabulary.h"
#include "signaling/xmppmessenger.h"

#include "media/media.h"
#include "xmpp/mediasignalingutils.h"

#include <QDebug>
#include <QJsonArray>

#include <type_traits>

namespace Key = nuvel::signaling::Key;
namespace Subject = nuvel::signaling::Subject;
namespace Value = nuvel::signaling::Value;
using namespace xmpp::iq;

namespace {

// Turns a vocabulary constant into a QString for use as a message value, one character per byte. A
// null pointer gives a null string.
QString word(const char* value)
{
    return QString::fromLatin1(value);
}

// The kinds whose messages also carry the addressed client as "dest".
template <class Iq>
QJsonObject withDest(const Iq& iq, QJsonObject keys)
{
    // The addressee ends up in the message twice for these kinds: here as "dest" and later, from
    // the same familyTo(), as "to" in receiveSignaling. The keys came by value, so the caller's
    // object is unchanged.
    keys.insert(QLatin1String(Key::Dest), iq.familyTo());
    return keys;
}

// Keys shared by the call kinds that carry no more than a call id: call up, hang up and accept.
template <class Iq>
QJsonObject callKeys(const Iq& iq)
{
    return withDest(iq, {{Key::CallId, iq.callId()}});
}

// Keys shared by the five file transfer kinds. A transfer is named by the call id and the file id
// together, so both travel in each of these messages.
template <class Iq>
QJsonObject fileKeys(const Iq& iq)
{
    return withDest(iq, {{Key::CallId, iq.callId()}, {Key::FileId, iq.fileId()}});
}

// In XMPP a get or set must be answered, while a result or error must not be. Replying to those
// could make two ends answer each other without end.
bool isRequest(const QXmppIq& iq)
{
    return iq.type() == QXmppIq::Set || iq.type() == QXmppIq::Get;
}

} // namespace

// Wires the client's IQ signals to the slots of this file. The client must already exist. Run it
// once per client: these are plain connections, so a second run would deliver each IQ twice and
// send its answers twice. A new IQ kind needs a row here as well as its slot, or it never becomes
// a message.
void XMPPMessenger::makeMarquelSignalingConnections()
{
    qDebug().noquote() << Q_FUNC_INFO;
    using C = xmpp::XMPPClient;
    using M = XMPPMessenger;
    // Both sides are member pointers, so a slot whose argument does not fit the signal fails to
    // compile instead of failing when the connection is made.
    connect(client, &C::connectToMeetingIqReceived, this, &M::onConnectToMeetingIqReceived);
    connect(client, &C::connectionRefusedIqReceived, this, &M::onConnectionRefusedIqReceived);
    connect(client, &C::connectedToMeetingIqReceived, this, &M::onConnectedToMeetingIqReceived);
    connect(client, &C::connectToMarquelNotificationIqReceived, this, &M::onConnectToMarquelNotificationIqReceived);
    connect(client, &C::setScreenSizeIqReceived, this, &M::onSetScreenSizeIqReceived);
    connect(client, &C::disconnectFromMeetingIqReceived, this, &M::onDisconnectFromMeetingIqReceived);
    connect(client, &C::setTeacherIqReceived, this, &M::onSetTeacherIqReceived);
    connect(client, &C::setConnectionStatusIqReceived, this, &M::onSetConnectionStatusIqReceived);
    connect(client, &C::becomeActiveDisplayIqReceived, this, &M::onBecomeActiveDisplayIqReceived);
    connect(client, &C::showActiveDisplayIqReceived, this, &M::onShowActiveDisplayIqReceived);
    connect(client, &C::activeDisplayCameraStatusIqReceived, this, &M::onActiveDisplayCameraStatusIqReceived);
    connect(client, &C::muteScreenIqReceived, this, &M::onMuteScreenIqReceived);
    connect(client, &C::muteMicIqReceived, this, &M::onMuteMicIqReceived);
    connect(client, &C::cameraActivatedIqReceived, this, &M::onCameraActivatedIqReceived);
    connect(client, &C::enableFileSharingIqReceived, this, &M::onEnableFileSharingIqReceived);
    connect(client, &C::shareFileIqReceived, this, &M::onShareFileIqReceived);
    connect(client, &C::shareFileResponseIqReceived, this, &M::onShareFileResponseIqReceived);
    connect(client, &C::shareFileDownloadedIqReceived, this, &M::onShareFileDownloadedIqReceived);
    connect(client, &C::airplayRotateIqReceived, this, &M::onAirplayRotateIqReceived);
    connect(client, &C::webrtcNegotiationIqReceived, this, &M::onWebrtcNegotiationIqReceived);
    connect(client, &C::callUpIqReceived, this, &M::onCallUpIqReceived);
    connect(client, &C::hangUpIqReceived, this, &M::onHangUpIqReceived);
    connect(client, &C::acceptCallIqReceived, this, &M::onAcceptCallIqReceived);
    connect(client, &C::trackUuidIqReceived, this, &M::onTrackUuidIqReceived);
    connect(client, &C::clearDrawingsIqReceived, this, &M::onClearDrawingsIqReceived);
    connect(client, &C::shareFileCancelIqReceived, this, &M::onShareFileCancelIqReceived);
    connect(client, &C::mediaStreamLabelIqReceived, this, &M::onMediaStreamLabelIqReceived);
    connect(client, &C::sendFileIqReceived, this, &M::onSendFileIqReceived);
    connect(client, &C::acceptFileIqReceived, this, &M::onAcceptFileIqReceived);
    connect(client, &C::rejectFileIqReceived, this, &M::onRejectFileIqReceived);
    connect(client, &C::cancelSendFileIqReceived, this, &M::onCancelSendFileIqReceived);
    connect(client, &C::cancelReceiveFileIqReceived, this, &M::onCancelReceiveFileIqReceived);
    connect(client, &C::presentationIqReceived, this, &M::onPresentationIqReceived);
    connect(client, &C::presentationModeIqReceived, this, &M::onPresentationModeIqReceived);
    connect(client, &C::getCapabilitiesIqReceived, this, &M::onGetCapabilitiesIqReceived);
    connect(client, &C::clientInfoIqReceived, this, &M::onClientInfoIqReceived);
    // The one row that carries a JID and no IQ. It stands in for the disconnect a client could not
    // send itself.
    connect(client, &C::presenceUnavailable, this, &M::onPresenceUnavailable);
    connect(client, &C::lobbyJoinedIqReceived, this, &M::onLobbyJoinedIqReceived);
    connect(client, &C::lobbyExitedIqReceived, this, &M::onLobbyExitedIqReceived);
    connect(client, &C::dropFromLobbyIqReceived, this, &M::onDropFromLobbyIqReceived);
    connect(client, &C::droppedFromLobbyIqReceived, this, &M::onDroppedFromLobbyIqReceived);
    connect(client, &C::requestLobbyMetaIqReceived, this, &M::onRequestLobbyMetaIqReceived);
    connect(client, &C::lobbyMetaIqReceived, this, &M::onLobbyMetaIqReceived);
    connect(client, &C::mediaListIqReceived, this, &M::onMediaListIqReceived);
    connect(client, &C::addMediaIqReceived, this, &M::onAddMediaIqReceived);
    connect(client, &C::backMediaIqReceived, this, &M::onBackMediaIqReceived);
    connect(client, &C::cancelDownloadIqReceived, this, &M::onCancelDownloadIqReceived);
    connect(client, &C::cancelMediaIqReceived, this, &M::onCancelMediaIqReceived);
    connect(client, &C::downloadMediaIqReceived, this, &M::onDownloadMediaIqReceived);
    connect(client, &C::forwardMediaIqReceived, this, &M::onForwardMediaIqReceived);
    connect(client, &C::mediaAddedIqReceived, this, &M::onMediaAddedIqReceived);
    connect(client, &C::mediaErrorIqReceived, this, &M::onMediaErrorIqReceived);
    connect(client, &C::muteMediaIqReceived, this, &M::onMuteMediaIqReceived);
    connect(client, &C::pauseMediaIqReceived, this, &M::onPauseMediaIqReceived);
    connect(client, &C::playMediaIqReceived, this, &M::onPlayMediaIqReceived);
    connect(client, &C::removeMediaIqReceived, this, &M::onRemoveMediaIqReceived);
    connect(client, &C::stopMediaIqReceived, this, &M::onStopMediaIqReceived);
    connect(client, &C::addDeviceRequestIqReceived, this, &M::onAddDeviceRequestIqReceived);
    connect(client, &C::addDeviceConfirmationIqReceived, this, &M::onAddDeviceConfirmationIqReceived);
    connect(client, &C::rebootIqReceived, this, &M::onRebootIqReceived);
    connect(client, &C::updateIqReceived, this, &M::onUpdateIqReceived);
    connect(client, &C::getDeviceInfoRequestIqReceived, this, &M::onGetDeviceInfoRequestIqReceived);
    connect(client, &C::setDeviceInfoRequestIqReceived, this, &M::onSetDeviceInfoRequestIqReceived);
}

// ---- checks and the common steps

bool XMPPMessenger::fromRecordedClient(const QXmppIq& iq, const QString& uid, const char* what)
{
    // Expiry runs before the lookup, so an entry whose time has run out can no longer vouch for a
    // sender.
    clientJids.expire(now());
    const auto it = clientJids.jids().constFind(uid);
    // The comparison is between full JIDs. The same account writing from another resource does not
    // match, and neither does a uid that was never recorded or a stanza without a sender.
    if (it != clientJids.jids().constEnd() && !iq.from().isEmpty() && *it == iq.from())
        return true;
    qWarning().noquote() << Q_FUNC_INFO << "Dropping a" << what << "IQ from" << iq.from()
                         << "which is not the XMPP address recorded for" << uid;
    // Callers return at once on false, so this error is the sender's one reply and no result may
    // follow it.
    client->answerError(iq, QXmppStanza::Error::Forbidden);
    return false;
}

// The two early refusals and the capability case answer the IQ here. A caller must therefore send
// nothing on No, and must itself answer on OverBounds, or the request would get two replies or
// none.
XMPPMessenger::Recorded XMPPMessenger::record(const QXmppIq& iq, const QString& uid,
                                              nuvel::RemoteClientTable::Kind kind, const char* what)
{
    const QString from = iq.from();
    // Without a uid or a sender there is nothing to record. The receiver's own JID is refused
    // because in the table it marks a participant reached without XMPP, and a remote client stored
    // under it would be taken for one of those.
    if (uid.isEmpty() || from.isEmpty() || from == client->jid()) {
        qWarning().noquote() << Q_FUNC_INFO << "Dropping a" << what << "IQ from" << from << "for the uid" << uid;
        client->answerError(iq, QXmppStanza::Error::BadRequest);
        return Recorded::No;
    }
    // Checked before admit, so that a uid in use stays with the JID that holds it. The same JID
    // asking again passes on to admit, which lets a client repeat its join.
    const auto it = clientJids.jids().constFind(uid);
    if (it != clientJids.jids().constEnd() && *it != from) {
        qWarning().noquote() << Q_FUNC_INFO << "Dropping a" << what << "IQ from" << from << ": the uid" << uid
                             << "belongs to another participant";
        client->answerError(iq, QXmppStanza::Error::Forbidden);
        return Recorded::No;
    }
    // The kind goes along with the entry, so the table can tell a joined client from one that has
    // merely asked for capabilities.
    if (clientJids.admit(uid, from, kind, now()) == nuvel::RemoteClientTable::Admission::Admitted)
        return Recorded::Yes;
    // A join over the bounds gets no IQ error here, because the caller turns it into a refusal the
    // client can show like a wrong PIN.
    if (kind == nuvel::RemoteClientTable::Kind::Join)
        return Recorded::OverBounds;
    client->answerError(iq, QXmppStanza::Error::ResourceConstraint);
    return Recorded::No;
}

// Builds the reply from a fresh object and copies nothing but the id and the swapped addresses.
// The body of the request, such as a PIN or a file name, is not echoed back.
template <class Iq>
void XMPPMessenger::answer(const Iq& iq)
{
    // Lets callers use this for every IQ they accept, whatever its type.
    if (!isRequest(iq))
        return;
    auto send = [&](QXmppIq& result) {
        // The requester matches a result to its request by this id, so it has to be the one
        // received.
        result.setId(iq.id());
        result.setTo(iq.from());
        result.setFrom(iq.to());
        result.setType(QXmppIq::Result);
        client->sendPacket(result);
    };
    // A kind that can be built empty is answered with its own type, others with a plain IQ. The
    // lobby path passes its IQ as a QXmppIq, so there the result is a plain one as well.
    if constexpr (std::is_default_constructible_v<Iq>) {
        Iq result;
        send(result);
    } else {
        QXmppIq result;
        send(result);
    }
}

// Common path of the signalling kinds: check the sender, acknowledge, complete the keys, hand the
// message to the meeting, then relay it if asked. The slots supply just the keys special to their
// kind.
template <class Iq>
void XMPPMessenger::receiveSignaling(const Iq& iq, const char* subject, QJsonObject keys, Forward forward)
{
    // Nothing may happen before this check. The claimed source is text in the body, and it counts
    // only once the stanza's sender is the address recorded for it.
    if (!fromRecordedClient(iq, iq.source(), subject))
        return;
    // Sent before the message is emitted, so the acknowledgement does not wait for whatever the
    // listeners do with it.
    answer(iq);
    // insert replaces an existing key, so these four values win over the same names in the slot's
    // keys. A slot cannot use them for something else.
    keys.insert(QLatin1String(Key::Subject), word(subject));
    keys.insert(QLatin1String(Key::From), iq.familyFrom());
    keys.insert(QLatin1String(Key::To), iq.familyTo());
    keys.insert(QLatin1String(Key::Source), iq.source());
    Q_EMIT received(keys);
    // Relaying takes three things at once: a kind that allows it, this end being the receiver, and
    // a message addressed to everyone. A message for a single uid goes to the meeting and no
    // further, even with Forward::Yes.
    if (forward == Forward::Yes && isReceiver && iq.familyTo() == QLatin1String(Value::All))
        forwardToOthers(keys, iq.from());
}

// Relays a client's broadcast. If A, B and C are connected and A mutes its microphone for all, B
// and C each get a copy addressed to their own uid, and A gets none.
void XMPPMessenger::forwardToOthers(const QJsonObject& message, const QString& senderJid)
{
    // The relay reuses the send function of the same subject, so a relayed message is built like
    // one of the meeting's own. A subject without such a function is not relayed.
    const auto function = sendFunctions.constFind(message.value(QLatin1String(Key::Subject)).toString());
    if (function == sendFunctions.constEnd())
        return;
    QJsonObject copy = message;
    // Iterates over its own copy of the table, so a change to the table while a copy is being sent
    // cannot invalidate the loop.
    const QHash<QString, QString> snapshot = clientJids.jids();
    for (auto it = snapshot.constBegin(); it != snapshot.constEnd(); ++it) {
        // Skips by address and not by uid, so a client that holds several uids does not get its
        // own message back under another of them.
        if (*it == senderJid)
            continue;
        // Only the addressee is rewritten on each pass. From and source keep naming the original
        // client, so the receivers see who acted.
        copy.insert(QLatin1String(Key::To), it.key());
        (this->*function.value())(copy);
    }
}

// The media requests the client leaves to be acknowledged here, once the sender
// is known; an addMedia is answered by the meeting's own notice.
template <class Iq>
constexpr bool kAcknowledgedMedia = !std::is_same_v<Iq, AddMediaIq> && !std::is_same_v<Iq, MediaErrorIq>;

// The media counterpart of receiveSignaling. The sender is checked against familyFrom(), the
// message has no "source" key, and there is no relay to the other clients.
template <class Iq>
void XMPPMessenger::receiveMedia(const Iq& iq, const char* subject, QJsonObject keys)
{
    if (!fromRecordedClient(iq, iq.familyFrom(), subject))
        return;
    // Decided at compile time per IQ kind. It has to stay after the sender check, since a dropped
    // request has already been answered with an error.
    if constexpr (kAcknowledgedMedia<Iq>)
        answer(iq);
    // The stanza id travels with the message, so that a later reply can refer to the request it
    // belongs to.
    keys.insert(QLatin1String(Key::Id), iq.id());
    keys.insert(QLatin1String(Key::Subject), word(subject));
    keys.insert(QLatin1String(Key::From), iq.familyFrom());
    keys.insert(QLatin1String(Key::To), iq.familyTo());
    Q_EMIT received(keys);
}

// Lobby messages name the stanza's own addresses as "from" and "to", not the family ones, and the
// sender is not looked up in the client table because the service is not a participant.
void XMPPMessenger::receiveLobby(const QXmppIq& iq, const char* subject, QJsonObject keys)
{
    answer(iq);
    keys.insert(QLatin1String(Key::Subject), word(subject));
    keys.insert(QLatin1String(Key::From), iq.from());
    keys.insert(QLatin1String(Key::To), iq.to());
    Q_EMIT received(keys);
}

// Unlike the other paths this one sends no answer. The command's result or error is a message of
// its own from the send side, and the id and sender stored here let it be matched and addressed.
void XMPPMessenger::receiveCommand(const QXmppIq& iq, const char* subject, QJsonObject keys)
{
    keys.insert(QLatin1String(Key::Subject), word(subject));
    // Written after the slot's keys and under a name some slots use as well, so a command's own
    // type value has to sit deeper, as the proxy type does inside "config".
    keys.insert(QLatin1String(Key::Type), word(Value::DeviceManagementType));
    keys.insert(QLatin1String(Key::To), iq.to());
    keys.insert(QLatin1String(Key::From), iq.from());
    keys.insert(QLatin1String(Key::Id), iq.id());
    Q_EMIT received(keys);
}

// One participant as the message body shows it, used both for the list of a connected client and
// for a single client's info. A join builds its node separately, since its values lie directly in
// the IQ and it adds the version and the teacher token.
QJsonObject XMPPMessenger::participantNode(const MarquelClient& c)
{
    return {{Key::Uid, c.uid()},
            {Key::Name, c.name()},
            {Key::Width, c.width()},
            {Key::Height, c.height()},
            {Key::DeviceType, c.deviceType()},
            {Key::DeviceOs, c.deviceOs()},
            {Key::Receiver, c.receiver()},
            {Key::ActiveDisplay, c.activeDisplay()},
            {Key::ScreenLabel, c.screenLabel()},
            {Key::CameraLabel, c.cameraLabel()},
            {Key::AudioLabel, c.audioLabel()},
            {Key::Rotate, c.rotate()},
            {Key::MutedScreen, c.mutedScreen()},
            {Key::MutedMic, c.mutedMic()},
            {Key::TouchbackControl, c.touchbackControl()},
            {Key::Teacher, c.teacher()},
            {Key::ConnectionStatus, c.connectionStatus()}};
}

// ---- joining

void XMPPMessenger::refuseJoin(const ConnectToMeetingIq& iq, const char* why)
{
    qWarning().noquote() << Q_FUNC_INFO << "Join of" << iq.source() << "sent by" << iq.from() << "refused:" << why;
    // The IQ itself is acknowledged as delivered; the refusal follows as a separate IQ. Callers
    // must not have answered already.
    answer(iq);
    ConnectionRefusedIq refusal;
    refusal.setFrom(client->jid());
    // Addressed straight to the stanza's sender. A refused client need not be in the table, so its
    // uid could not be resolved to an address.
    refusal.setTo(iq.from());
    // The refusal speaks in the name of the meeting's admin receiver, and carries the refused uid
    // as both addressee and source.
    refusal.setFamilyFrom(word(Value::AdminReceiver));
    refusal.setFamilyTo(iq.source());
    refusal.setSource(iq.source());
    refusal.setReason(nuvel::LocalAdmissionPolicy::kReasonRefused);
    client->sendPacket(refusal);
}

// A join passes two gates before the meeting sees it: the back-off of its account, then a place in
// the client table. Whether the PIN is right is left to the listeners of the message.
void XMPPMessenger::onConnectToMeetingIqReceived(ConnectToMeetingIq iq)
{
    // The back-off is kept per bare JID, so changing the resource does not end it. Checking it
    // first also means that a join held back takes no place in the table.
    if (refusals.backoffLeftMs(nuvel::RemoteClientTable::bareJid(iq.from()), now()) > 0) {
        refuseJoin(iq, "the account is backing off after refused PINs");
        return;
    }
    // The address is the stanza's sender, whatever the body names.
    switch (record(iq, iq.source(), nuvel::RemoteClientTable::Kind::Join, Subject::Connect)) {
    // record has already replied with an error, so a refusal here would be a second answer.
    case Recorded::No:
        return;
    case Recorded::OverBounds:
        refuseJoin(iq, "the account or the meeting holds as many remote clients as it may");
        return;
    case Recorded::Yes:
        break;
    }
    // This acknowledges the request and does not admit the client. The address is recorded by now,
    // so the listeners of the message below can already reply to the uid.
    answer(iq);
    // The uid is the one just recorded. "receiver" and "activeDisplay" are fixed to false, so a
    // joining client cannot announce itself as either, and the teacher token is nested under its
    // own credentials object.
    const QJsonObject node {{Key::Uid, iq.source()},
                            {Key::Name, iq.name()},
                            {Key::MarquelVersion, iq.marquelVersion()},
                            {Key::DeviceType, iq.deviceType()},
                            {Key::DeviceOs, iq.deviceOs()},
                            {Key::ScreenLabel, iq.screenLabel()},
                            {Key::CameraLabel, iq.cameraLabel()},
                            {Key::AudioLabel, iq.audioLabel()},
                            {Key::Rotate, iq.rotate()},
                            {Key::Width, iq.width()},
                            {Key::Height, iq.height()},
                            {Key::MutedScreen, iq.mutedScreen()},
                            {Key::MutedMic, iq.mutedMic()},
                            {Key::TouchbackControl, iq.touchbackControl()},
                            {Key::Teacher, iq.teacher()},
                            {Key::ConnectionStatus, iq.connectionStatus()},
                            {Key::TeacherCredentials, QJsonObject {{Key::Token, iq.token()}}},
                            {Key::Receiver, false},
                            {Key::ActiveDisplay, false}};
    Q_EMIT received(QJsonObject {{Key::Subject, word(Subject::Connect)},
                                 {Key::From, iq.familyFrom()},
                                 {Key::To, iq.familyTo()},
                                 {Key::Source, iq.source()},
                                 {Key::MeetingId, iq.meetingId()},
                                 {Key::Pin, iq.pin()},
                                 {Key::Branding, iq.branding()},
                                 {Key::Body, QJsonObject {{Key::Node, node}}}});
}

// A client may ask for capabilities before it joins, so this request too records the sender's
// address; without it the reply could not be delivered. The id is passed on because no result is
// sent from here.
void XMPPMessenger::onGetCapabilitiesIqReceived(GetCapabilitiesIq iq)
{
    if (record(iq, iq.source(), nuvel::RemoteClientTable::Kind::CapabilityRequest, Subject::GetCapabilities)
        != Recorded::Yes)
        return;
    // Answered by the meeting's "result-capabilities" under this id.
    Q_EMIT received(QJsonObject {{Key::Subject, word(Subject::GetCapabilities)},
                                 {Key::From, iq.familyFrom()},
                                 {Key::To, iq.familyTo()},
                                 {Key::Source, iq.source()},
                                 {Key::Id, iq.id()},
                                 {Key::MarquelVersion, iq.marquelVersion()},
                                 {Key::Branding, iq.branding()},
                                 {Key::Name, iq.name()},
                                 {Key::DeviceType, iq.deviceType()},
                                 {Key::DeviceOs, iq.deviceOs()}});
}

void XMPPMessenger::onConnectedToMeetingIqReceived(ConnectedToMeetingIq iq)
{
    qDebug().noquote() << Q_FUNC_INFO;
    // This kind records further uids below, so the sender must be known first. A stranger cannot
    // enter the table by sending a participant list.
    if (!fromRecordedClient(iq, iq.source(), Subject::ConnectedToMarquel))
        return;
    answer(iq);
    QJsonArray nodes;
    for (const MarquelClient& participant : iq.marquelClients()) {
        // Only the sender's own entries may come from its list, within its account's bound.
        const QString uid = participant.uid();
        // Three conditions guard the table: the entry names the sender's JID, its uid is not
        // empty, and the uid is free or already the sender's. If a client lists its uids A and B
        // and another client's C, A and B may be recorded and C is not.
        if (participant.clientJid() == iq.from() && !uid.isEmpty()
            && (!clientJids.contains(uid) || clientJids.value(uid) == iq.from()))
            clientJids.admit(uid, iq.from(), nuvel::RemoteClientTable::Kind::Join, now());
        // Every listed participant goes into the message, including those not recorded above and
        // those the table had no room for.
        nodes.append(participantNode(participant));
    }
    Q_EMIT received(QJsonObject {{Key::Subject, word(Subject::ConnectedToMarquel)},
                                 {Key::From, iq.familyFrom()},
                                 {Key::To, iq.familyTo()},
                                 {Key::Source, iq.source()},
                                 {Key::ActiveDisplayAllow, iq.activeDisplayAllow()},
                                 {Key::AudioAllow, iq.audioAllow()},
                                 {Key::CameraAllow, iq.cameraAllow()},
                                 {Key::FileShareAllow, iq.fileShareAllow()},
                                 {Key::ActiveCamera, iq.activeCamera()},
                                 {Key::RealTimeMediaStatsEnabled, iq.realtimeStatsEnabled()},
                                 {Key::WhiteBoardAllow, iq.whiteboardAllow()},
                                 {Key::LoginAsTeacherAllow, iq.loginAsTeacherAllow()},
                                 {Key::ModeratorMode, iq.moderatorMode()},
                                 {Key::MediafluxAllow, iq.mediafluxAllow()},
                                 {Key::MaxUsers, iq.maxUsers()},
                                 {Key::MeetingUniqueId, iq.meetingUniqueId()},
                                 {Key::Body, QJsonObject {{Key::Nodes, nodes}}}});
}

void XMPPMessenger::onConnectToMarquelNotificationIqReceived(ConnectToMarquelNotificationIq iq)
{
    // Nothing for the meeting; the request still gets its answer.
    answer(iq);
}

// The body is built before the sender is checked, which is harmless because it is handed on only
// if the check passes.
void XMPPMessenger::onClientInfoIqReceived(ClientInfoIq iq)
{
    receiveSignaling(iq, Subject::ClientInfo, {{Key::Body, participantNode(iq.marquelClient())}}, Forward::No);
}

void XMPPMessenger::onDisconnectFromMeetingIqReceived(DisconnectFromMeetingIq iq)
{
    // Read before the message is passed on, because listeners may change the table while they
    // handle it.
    const bool known = clientJids.value(iq.source()) == iq.from();
    // Must come before the removal: the sender check needs the entry, and without it the client's
    // own goodbye would be dropped as unknown.
    receiveSignaling(iq, Subject::Disconnect, {}, Forward::Yes);
    // The address is forgotten only when a client signs off for itself, with familyFrom equal to
    // source, and only on the receiver.
    if (known && isReceiver && iq.familyFrom() == iq.source())
        clientJids.remove(iq.source());
}

// A client whose resource went offline can no longer hang up: every uid it
// held is taken as having left, for the meeting and the others, at once.
void XMPPMessenger::onPresenceUnavailable(QString jid)
{
    if (!isReceiver)
        return;
    // One JID may hold several uids, so the lookup repeats until none is left. A JID with two uids
    // takes two passes and produces two disconnect messages; an unknown one produces none.
    for (QString uid = clientJids.uidOf(jid); !uid.isEmpty(); uid = clientJids.uidOf(jid)) {
        qWarning() << Q_FUNC_INFO << "Client" << uid << "went offline: it leaves the meeting";
        // The loop depends on this: uidOf would otherwise find the same uid again and never end.
        // It also keeps the departed uid out of the copies sent below.
        clientJids.remove(uid);
        // Shaped like the message of a client that leaves by itself, so the listeners need no
        // separate case for a lost one.
        const QJsonObject keys {{QLatin1String(Key::Subject), word(Subject::Disconnect)},
                                {QLatin1String(Key::From), uid},
                                {QLatin1String(Key::To), QLatin1String(Value::All)},
                                {QLatin1String(Key::Source), uid}};
        Q_EMIT received(keys);
        // Called directly, since no IQ passed through receiveSignaling. Further uids of the same
        // JID may still be in the table at this point, and the sender argument keeps copies from
        // going to them.
        forwardToOthers(keys, jid);
    }
}

// The reason sits inside "body", not at the top level of the message.
void XMPPMessenger::onConnectionRefusedIqReceived(ConnectionRefusedIq iq)
{
    receiveSignaling(iq, Subject::ConnectionRefused, {{Key::Body, QJsonObject {{Key::Reason, iq.reason()}}}},
                     Forward::Yes);
}

// ---- the other signalling kinds

void XMPPMessenger::onSetScreenSizeIqReceived(SetScreenSizeIq iq)
{
    receiveSignaling(iq, Subject::ScreenSize, {{Key::Width, iq.width()}, {Key::Height, iq.height()}}, Forward::Yes);
}

// The target is the participant the change applies to, and may differ from the source, which is
// the client that asked for it.
void XMPPMessenger::onSetTeacherIqReceived(SetTeacherIq iq)
{
    receiveSignaling(iq, Subject::SetTeacher, {{Key::Target, iq.target()}, {Key::Teacher, iq.teacher()}},
                     Forward::Yes);
}

void XMPPMessenger::onSetConnectionStatusIqReceived(SetConnectionStatusIq iq)
{
    qDebug().noquote() << Q_FUNC_INFO << iq;
    receiveSignaling(iq, Subject::SetConnectionStatus,
                     {{Key::Target, iq.target()}, {Key::ConnectionStatus, iq.connectionStatus()}}, Forward::Yes);
}

void XMPPMessenger::onBecomeActiveDisplayIqReceived(BecomeActiveDisplayIq iq)
{
    receiveSignaling(iq, Subject::ActiveDisplay, {{Key::Target, iq.target()}}, Forward::Yes);
}

void XMPPMessenger::onShowActiveDisplayIqReceived(ShowActiveDisplayIq iq)
{
    receiveSignaling(iq, Subject::ViewActiveDisplay, {{Key::View, iq.value()}}, Forward::Yes);
}

void XMPPMessenger::onActiveDisplayCameraStatusIqReceived(ActiveDisplayCameraStatusIq iq)
{
    receiveSignaling(iq, Subject::StatusCameraAd, {{Key::Body, QJsonObject {{Key::Onoff, iq.value()}}}}, Forward::Yes);
}

void XMPPMessenger::onCameraActivatedIqReceived(CameraActivatedIq iq)
{
    receiveSignaling(iq, Subject::ActiveCamera, {{Key::Body, QJsonObject {{Key::Onoff, iq.value()}}}}, Forward::Yes);
}

// The uid in the body is the checked source, so a client can report the screen state of no uid but
// one recorded for its own address.
void XMPPMessenger::onMuteScreenIqReceived(MuteScreenIq iq)
{
    receiveSignaling(iq, Subject::MuteScreen,
                     {{Key::Body, QJsonObject {{Key::Mute, iq.value()}, {Key::Uid, iq.source()}}}}, Forward::Yes);
}

void XMPPMessenger::onMuteMicIqReceived(MuteMicIq iq)
{
    receiveSignaling(iq, Subject::MuteMic,
                     {{Key::Body, QJsonObject {{Key::Mute, iq.value()}, {Key::Uid, iq.source()}}}}, Forward::Yes);
}

// One IQ kind with a flag becomes one of two subjects, and the flag is not repeated as a key. The
// relay looks up its send function by the chosen subject, so both need one to reach the other
// clients.
void XMPPMessenger::onEnableFileSharingIqReceived(EnableFileSharingIq iq)
{
    receiveSignaling(iq, iq.value() ? Subject::EnableFileSharing : Subject::DisableFileSharing, {}, Forward::Yes);
}

void XMPPMessenger::onShareFileIqReceived(ShareFileIq iq)
{
    receiveSignaling(iq, Subject::ShareFile, {{Key::Body, QJsonObject {{Key::Filename, iq.filename()}}}},
                     Forward::Yes);
}

// The answer to an offered file: accepted becomes a request for the file, declined becomes a
// refusal. Both name the file in the body, so the offer can be found again.
void XMPPMessenger::onShareFileResponseIqReceived(ShareFileResponseIq iq)
{
    receiveSignaling(iq, iq.accepted() ? Subject::RequestFile : Subject::FileRefused,
                     {{Key::Body, QJsonObject {{Key::Filename, iq.filename()}}}}, Forward::Yes);
}

void XMPPMessenger::onShareFileDownloadedIqReceived(ShareFileDownloadedIq iq)
{
    receiveSignaling(iq, Subject::FileDownloaded, {{Key::Body, QJsonObject {{Key::Filename, iq.filename()}}}},
                     Forward::Yes);
}

// Not relayed, unlike the other share file kinds, even when it is addressed to everyone.
void XMPPMessenger::onShareFileCancelIqReceived(ShareFileCancelIq iq)
{
    receiveSignaling(iq, Subject::ShareFileCancel, {}, Forward::No);
}

void XMPPMessenger::onAirplayRotateIqReceived(AirplayRotateIq iq)
{
    receiveSignaling(iq, Subject::AirplayRotate, {{Key::Body, QJsonObject {{Key::Angle, iq.angle()}}}},
                     Forward::Yes);
}

void XMPPMessenger::onClearDrawingsIqReceived(ClearDrawingsIq iq)
{
    receiveSignaling(iq, Subject::DrawingCleared, {{Key::Body, QJsonObject {{Key::Target, iq.target()}}}},
                     Forward::Yes);
}

void XMPPMessenger::onPresentationIqReceived(PresentationIq iq)
{
    receiveSignaling(iq, Subject::Presentation,
                     {{Key::Body, QJsonObject {{Key::Message, iq.message()},
                                               {Key::PresentationId, iq.presentationId()},
                                               {Key::Quality, iq.quality()},
                                               {Key::ShareAudio, iq.shareAudio()}}}},
                     Forward::No);
}

void XMPPMessenger::onPresentationModeIqReceived(PresentationModeIq iq)
{
    receiveSignaling(iq, Subject::PresentationMode, {{Key::Body, QJsonObject {{Key::Success, iq.value()}}}},
                     Forward::No);
}

void XMPPMessenger::onMediaStreamLabelIqReceived(MediaStreamLabelIq iq)
{
    receiveSignaling(iq, Subject::MediastreamLabel, {{Key::Stream, iq.stream()}, {Key::Label, iq.label()}},
                     Forward::No);
}

// One IQ carries every step of a WebRTC negotiation, and its content means something different in
// each. The type decides under which key it is handed on.
void XMPPMessenger::onWebrtcNegotiationIqReceived(WebrtcNegotiationIq iq)
{
    QJsonObject keys = withDest(iq, {{Key::CallId, iq.callId()}, {Key::Type, iq.negotiationType()}});
    const QString type = iq.negotiationType();
    // For a candidate, "id" is the media section's mid and "label" its line index. "id" is free
    // for this because receiveSignaling does not write the stanza id.
    if (type == QLatin1String(Value::NegotiationCandidate)) {
        keys.insert(QLatin1String(Key::Id), iq.sdpMId());
        keys.insert(QLatin1String(Key::Label), iq.sdpMLineIndex());
        keys.insert(QLatin1String(Key::Candidate), iq.content());
    } else if (type == QLatin1String(Value::NegotiationOffer) || type == QLatin1String(Value::NegotiationAnswer)) {
        keys.insert(QLatin1String(Key::Sdp), iq.content());
    }
    receiveSignaling(iq, Subject::Negotiating, keys, Forward::No);
}

void XMPPMessenger::onCallUpIqReceived(CallUpIq iq)
{
    receiveSignaling(iq, Subject::CallUp, callKeys(iq), Forward::No);
}

void XMPPMessenger::onHangUpIqReceived(HangUpIq iq)
{
    receiveSignaling(iq, Subject::HangUp, callKeys(iq), Forward::No);
}

void XMPPMessenger::onAcceptCallIqReceived(AcceptCallIq iq)
{
    receiveSignaling(iq, Subject::AcceptCall, callKeys(iq), Forward::No);
}

// Ties a track of the call to a uuid and its media stream. It stays between the client and the
// meeting, like the other call kinds.
void XMPPMessenger::onTrackUuidIqReceived(TrackUuidIq iq)
{
    receiveSignaling(iq, Subject::TrackUuid,
                     withDest(iq, {{Key::CallId, iq.callId()},
                                   {Key::TrackId, iq.trackId()},
                                   {Key::Uuid, iq.uuid()},
                                   {Key::MediaStreamId, iq.mediaStreamId()}}),
                     Forward::No);
}

void XMPPMessenger::onSendFileIqReceived(SendFileIq iq)
{
    receiveSignaling(iq, Subject::SendFile, fileKeys(iq), Forward::No);
}

void XMPPMessenger::onAcceptFileIqReceived(AcceptFileIq iq)
{
    receiveSignaling(iq, Subject::AcceptFile, fileKeys(iq), Forward::No);
}

void XMPPMessenger::onRejectFileIqReceived(RejectFileIq iq)
{
    receiveSignaling(iq, Subject::RejectFile, fileKeys(iq), Forward::No);
}

void XMPPMessenger::onCancelSendFileIqReceived(CancelSendFileIq iq)
{
    receiveSignaling(iq, Subject::CancelSendFile, fileKeys(iq), Forward::No);
}

void XMPPMessenger::onCancelReceiveFileIqReceived(CancelReceiveFileIq iq)
{
    receiveSignaling(iq, Subject::CancelReceiveFile, fileKeys(iq), Forward::No);
}

// ---- media

void XMPPMessenger::onMediaListIqReceived(MediaListIq iq)
{
    QJsonArray items;
    for (const nuvel::media::MediaPtr& item : iq.mediaList()) {
        // The list holds shared pointers and an empty one has no JSON form, so it is left out. The
        // array can then be shorter than the received list.
        if (item)
            items.append(item->toJson());
    }
    // An empty list is still passed on, as an empty array, so the listeners can tell it from no
    // message at all.
    receiveMedia(iq, Subject::MediaList, {{Key::MediaList, items}});
}

// This request gets no result here, so the stanza id that receiveMedia adds is what links the
// meeting's notice to it.
void XMPPMessenger::onAddMediaIqReceived(AddMediaIq iq)
{
    QJsonObject keys;
    // Without an item the message carries no "media".
    if (iq.media())
        keys.insert(QLatin1String(Key::Media), iq.media()->toJson());
    receiveMedia(iq, Subject::AddMedia, keys);
}

// The playback commands from here on carry no more than the id of the media item. Whether such an
// item exists is not checked here, so the listeners must expect unknown ids.
void XMPPMessenger::onBackMediaIqReceived(BackMediaIq iq)
{
    receiveMedia(iq, Subject::StepBackMedia, {{Key::MediaId, iq.mediaId()}});
}

void XMPPMessenger::onCancelDownloadIqReceived(CancelDownloadIq iq)
{
    receiveMedia(iq, Subject::CancelDownload, {{Key::MediaId, iq.mediaId()}});
}

void XMPPMessenger::onCancelMediaIqReceived(CancelMediaIq iq)
{
    receiveMedia(iq, Subject::CancelMedia, {{Key::MediaId, iq.mediaId()}});
}

void XMPPMessenger::onDownloadMediaIqReceived(DownloadMediaIq iq)
{
    receiveMedia(iq, Subject::DownloadMedia, {{Key::MediaId, iq.mediaId()}});
}

void XMPPMessenger::onForwardMediaIqReceived(ForwardMediaIq iq)
{
    receiveMedia(iq, Subject::StepForwardMedia, {{Key::MediaId, iq.mediaId()}});
}

void XMPPMessenger::onMediaAddedIqReceived(MediaAddedIq iq)
{
    receiveMedia(iq, Subject::MediaAdded, {{Key::MediaId, iq.mediaId()}});
}

// Not acknowledged, as it reports a failure and asks for nothing. The error code is passed on as
// received.
void XMPPMessenger::onMediaErrorIqReceived(MediaErrorIq iq)
{
    receiveMedia(iq, Subject::MediaError, {{Key::MediaId, iq.mediaId()}, {Key::ErrorCode, iq.errorCode()}});
}

// One kind for both directions: the flag tells muting from unmuting, so it has to travel with the
// media id.
void XMPPMessenger::onMuteMediaIqReceived(MuteMediaIq iq)
{
    receiveMedia(iq, Subject::MuteMedia, {{Key::MediaId, iq.mediaId()}, {Key::Muted, iq.mute()}});
}

void XMPPMessenger::onPauseMediaIqReceived(PauseMediaIq iq)
{
    receiveMedia(iq, Subject::PauseMedia, {{Key::MediaId, iq.mediaId()}});
}

void XMPPMessenger::onPlayMediaIqReceived(PlayMediaIq iq)
{
    receiveMedia(iq, Subject::PlayMedia, {{Key::MediaId, iq.mediaId()}});
}

void XMPPMessenger::onRemoveMediaIqReceived(RemoveMediaIq iq)
{
    receiveMedia(iq, Subject::RemoveMedia, {{Key::MediaId, iq.mediaId()}});
}

void XMPPMessenger::onStopMediaIqReceived(StopMediaIq iq)
{
    receiveMedia(iq, Subject::StopMedia, {{Key::MediaId, iq.mediaId()}});
}

// ---- lobby (the client takes these from the meetings service only)

void XMPPMessenger::onLobbyJoinedIqReceived(LobbyJoinedIq iq)
{
    // A lobby member has no uid yet, so its JID serves as both key and address. The insert comes
    // before the message, so a listener can already write to the member when it hears of it.
    clientJids.insert(iq.clientJid(), iq.clientJid());
    receiveLobby(iq, Subject::LobbyJoined,
                 {{Key::MeetingId, iq.meetingId()}, {Key::ClientJid, iq.clientJid()}, {Key::Name, iq.name()}});
}

void XMPPMessenger::onLobbyExitedIqReceived(LobbyExitedIq iq)
{
    // Removed before the message goes out, so the listeners see a table without the member. The
    // answer is unaffected, since it goes to the sender of the IQ.
    clientJids.remove(iq.clientJid());
    receiveLobby(iq, Subject::LobbyExited,
                 {{Key::MeetingId, iq.meetingId()}, {Key::ClientJid, iq.clientJid()}, {Key::Method, iq.method()}});
}

void XMPPMessenger::onDroppedFromLobbyIqReceived(DroppedFromLobbyIq iq)
{
    // The same clean-up as for a member that leaves by itself; the subject tells the listeners
    // which of the two it was.
    clientJids.remove(iq.clientJid());
    receiveLobby(iq, Subject::DroppedFromLobby,
                 {{Key::MeetingId, iq.meetingId()}, {Key::ClientJid, iq.clientJid()}, {Key::Method, iq.method()}});
}

// A request to drop a member, not the news that it has gone, so the table keeps the entry until
// the exited or dropped notice arrives.
void XMPPMessenger::onDropFromLobbyIqReceived(DropFromLobbyIq iq)
{
    receiveLobby(iq, Subject::DropFromLobby, {{Key::MeetingId, iq.meetingId()}, {Key::ClientJid, iq.clientJid()}});
}

void XMPPMessenger::onRequestLobbyMetaIqReceived(RequestLobbyMetaIq iq)
{
    receiveLobby(iq, Subject::RequestLobbyMeta, {{Key::MeetingId, iq.meetingId()}});
}

void XMPPMessenger::onLobbyMetaIqReceived(LobbyMetaIq iq)
{
    const LobbyContents lobby = iq.lobby();
    QJsonArray members;
    // The members are listed in the message but not recorded in the client table; that happens as
    // each one's joined notice arrives.
    for (const LobbyMember& member : lobby.members)
        members.append(QJsonObject {{Key::ClientJid, member.clientJid}, {Key::Name, member.name}});
    // "size" is the number the service states and is not counted from "members", so the two need
    // not agree.
    receiveLobby(iq, Subject::LobbyMeta,
                 {{Key::MeetingId, lobby.meetingId}, {Key::Size, lobby.size}, {Key::Members, members}});
}

// ---- device management (the client takes these from the configured service only)

void XMPPMessenger::onAddDeviceRequestIqReceived(AddDeviceRequestIq iq)
{
    // The timeout is cast to a signed 64-bit integer, one of the number types a QJsonValue can be
    // built from.
    receiveCommand(iq, Subject::AddDeviceRequest, {{Key::Code, iq.code()}, {Key::Timeout, qint64(iq.timeout())}});
}

void XMPPMessenger::onAddDeviceConfirmationIqReceived(AddDeviceConfirmationIq iq)
{
    receiveCommand(iq, Subject::AddDeviceConfirmation,
                   {{Key::AccountName, iq.accountName()}, {Key::UserName, iq.userName()}});
}

// Carries no keys of its own; the id and sender added by receiveCommand are all that the reply
// needs.
void XMPPMessenger::onGetDeviceInfoRequestIqReceived(GetDeviceInfoRequestIq iq)
{
    receiveCommand(iq, Subject::GetDeviceInfo, {});
}

// "when" becomes a double, the number type of JSON, which holds whole numbers exactly up to 2 to
// the power of 53. The command is only passed on here, and carrying it out is left to the
// listeners.
void XMPPMessenger::onRebootIqReceived(RebootIq iq)
{
    receiveCommand(iq, Subject::RebootCommand, {{Key::Inmediate, iq.immediate()}, {Key::When, double(iq.when())}});
}

void XMPPMessenger::onUpdateIqReceived(UpdateIq iq)
{
    receiveCommand(iq, Subject::UpdateCommand, {{Key::Inmediate, iq.immediate()}, {Key::When, double(iq.when())}});
}

// Translates the sections present in the request into a "config" object. A section that was not
// sent leaves no key, so a listener can tell "do not change" from "set to empty" or "set to
// false".
void XMPPMessenger::onSetDeviceInfoRequestIqReceived(SetDeviceInfoRequestIq iq)
{
    qDebug().noquote() << "!!!." << Q_FUNC_INFO;
    const DeviceInfoElement info = iq.deviceInfo();
    using S = DeviceInfoElement;
    QJsonObject config;
    if (info.hasSection(S::BackgroundImage))
        config.insert(QLatin1String(Key::Background), info.backgroundImageUrl());
    if (info.hasSection(S::CloudConnections))
        config.insert(QLatin1String(Key::CloudConnections), info.cloudConnections());
    if (info.hasSection(S::Airplay))
        config.insert(QLatin1String(Key::AirPlay), info.airplay());
    if (info.hasSection(S::Pin))
        config.insert(QLatin1String(Key::Pin), info.pin());
    if (info.hasSection(S::LockSettings)) {
        config.insert(QLatin1String(Key::LockSettings), info.lockSettings());
        // The code is included only when the lock is being switched on. Switching it off sends the
        // flag alone.
        if (info.lockSettings())
            config.insert(QLatin1String(Key::LockSettingsCode), info.lockSettingsCode());
    }
    // Reduces the device list to at most three choices: audio input, audio output and video input.
    if (info.hasSection(S::MediaDevices)) {
        QJsonObject audio;
        QJsonObject video;
        for (const QSharedPointer<S::MediaDevice>& device : info.mediaDevices()) {
            // Only the selected devices matter here; the rest of the list, and empty pointers, are
            // passed over.
            if (!device || !device->selected)
                continue;
            const QJsonObject entry {{Key::Id, device->id},
                                     {Key::Name, device->name},
                                     {Key::Type, device->type},
                                     {Key::Selected, device->selected}};
            // The same vocabulary words serve twice: as the device type compared here and as the
            // key the choice is stored under below.
            const bool input = device->type == QLatin1String(Key::Input);
            const bool output = device->type == QLatin1String(Key::Output);
            // The first matching branch wins, so an input marked as both audio and video counts as
            // audio. A second selected device for the same place replaces the first: with two
            // audio inputs selected, the later one stays. A video output matches no branch and is
            // ignored.
            if (device->audio && input)
                audio.insert(QLatin1String(Key::Input), entry);
            else if (device->audio && output)
                audio.insert(QLatin1String(Key::Output), entry);
            else if (device->video && input)
                video.insert(QLatin1String(Key::Input), entry);
        }
        QJsonObject mediaDevices;
        if (!audio.isEmpty())
            mediaDevices.insert(QLatin1String(Key::Audio), audio);
        if (!video.isEmpty())
            mediaDevices.insert(QLatin1String(Key::Video), video);
        // A section without any usable selection leaves the key out altogether, so an empty object
        // is not mistaken for a choice.
        if (!mediaDevices.isEmpty())
            config.insert(QLatin1String(Key::MediaDevices), mediaDevices);
    }
    // All six proxy keys are written together, whatever the proxy type, so the section replaces
    // the proxy settings as a whole. The type inside it is the proxy's and does not clash with the
    // message's own "type".
    if (info.hasSection(S::Proxy))
        config.insert(QLatin1String(Key::Proxy), QJsonObject {{Key::Type, info.proxyType()},
                                                              {Key::Host, info.proxyHost()},
                                                              {Key::Port, info.proxyPort()},
                                                              {Key::User, info.proxyUser()},
                                                              {Key::Password, info.proxyPassword()},
                                                              {Key::PacUrl, info.pacUrl()}});
    // Sent even if no section was recognised, with an empty "config", so that the service's
    // request still reaches the part that answers it.
    receiveCommand(iq, Subject::SetDeviceInfo, {{Key::Config, config}});
}
