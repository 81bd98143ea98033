/*
 * Translates between JSON signalling messages and the typed signals and calls the meeting uses. On
 * the way in, the base class picks a handler by subject; the handler unpacks the fields and emits
 * one signal, leaving the decision to whoever is connected. On the way out, a method builds one
 * message from its arguments, the settings or a session's state and passes it to send(). The
 * result of send() is ignored here, so a message made while no messenger is attached is lost.
 * Sessions are only read during the call and never stored.
 */
#include "signaling/sessionsignaling.h"

#include "app/core/appconfigurationmanager.h"
#include "app/core/settingsmanager.h"
#include "app/system/systemmanager.h"
#include "meeting/session.h"
#include "signaling/localservermessenger.h"
#include "signaling/messagefields.h"
#include "signaling/signalingvocabulary.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

namespace nuvel {

namespace Key = signaling::Key;
namespace Subject = signaling::Subject;
namespace Value = signaling::Value;

namespace {

// A client that names no branding joins under the product's own.
const QString kDefaultBranding = QStringLiteral("Marquel");
// "deviceType" of a lobby member's node.
const QString kLobbyDeviceType = QStringLiteral("lobby");

// A missing body, or one that is not an object, comes back as an empty object, so the handlers can
// look up fields without checking first and get the default values.
QJsonObject body(const QJsonObject& message)
{
    return message.value(QLatin1String(Key::Body)).toObject();
}

QString subject(const char* s)
{
    return QString::fromLatin1(s);
}

QString all()
{
    return QString::fromLatin1(Value::All);
}

} // namespace

SessionSignaling::SessionSignaling(QObject* parent)
    : SignalingInterface(parent)
{
}

// Runs from wire(), after attach() has set the messenger and before the calls kept by whenWired(),
// so those calls find these connections in place.
void SessionSignaling::connectToMessenger()
{
    // The cast gives null for any other kind of messenger. Only the local wiring is skipped then;
    // received messages still arrive through onReceivedMessage().
    auto* local = qobject_cast<LocalServerMessenger*>(messenger.data());
    if (!local)
        return;
    // Signal to signal: the local messenger's notice goes out as this object's own.
    // userDisconnected therefore has two sources, this one and disconnectReceived().
    connect(local, &LocalServerMessenger::userDisconnected, this, &SessionSignaling::userDisconnected);
    connect(local, &LocalServerMessenger::socketDisconnected, this, &SessionSignaling::socketDisconnected);
    // The interface list belongs to the GUI thread: a copy travels with the request.
    connect(this, &SessionSignaling::publishMarquelService, this, [local] {
        // Read at each emission rather than at wiring, so a later publish carries the interfaces
        // known at that moment.
        const QList<QNetworkInterface> interfaces = SystemManager::instance()->interfaces();
        QMetaObject::invokeMethod(
            local, [local, interfaces] { local->onPublishMarquelService(interfaces); }, Qt::QueuedConnection);
    });
}

void SessionSignaling::setMeetingId(const QString& meetingId)
{
    // Stored at once, so meetingId() answers even while there is no messenger. The deferred call
    // holds its own copy of the value: setting "A" and then "B" before wiring replays both in that
    // order, and "B" is what the messenger ends up with.
    m_meetingId = meetingId;
    whenWired([this, meetingId] {
        // Cast inside the deferred call, not before it: the messenger pointer is still null until
        // attach() has run.
        auto* local = qobject_cast<LocalServerMessenger*>(messenger.data());
        if (!local)
            return;
        QMetaObject::invokeMethod(local, [local, meetingId] { local->setMeetingId(meetingId); },
                                  Qt::QueuedConnection);
    });
}

// ---- received ----

void SessionSignaling::connectReceived(const QJsonObject& message)
{
    const QJsonObject messageBody = body(message);
    QJsonObject node = messageBody.value(QLatin1String(Key::Node)).toObject();
    // The credentials go to the meeting as an argument, never inside the node
    // that is shown and relayed.
    const QString token = node.value(QLatin1String(Key::TeacherCredentials)).toObject().value(QLatin1String(Key::Token)).toString();
    // Changes only this copy of the node; the received message keeps its credentials, so do not
    // pass that message on in place of the node.
    node.remove(QLatin1String(Key::TeacherCredentials));
    QString branding = signaling::textField(message, Key::Branding);
    if (branding.isEmpty())
        branding = kDefaultBranding;
    Q_EMIT userConnected(signaling::textField(message, Key::MeetingId), signaling::textField(message, Key::Pin), branding, token, node);
}

// Tells a client that leaves by itself from one that somebody else wants removed. Source "a" with
// from "a", or with no from, emits userDisconnected("a"); source "a" with from "b" emits
// userDisconnectReceived("a", "b").
void SessionSignaling::disconnectReceived(const QJsonObject& message)
{
    const QString source = signaling::textField(message, Key::Source);
    const QString from = signaling::textField(message, Key::From);
    if (from.isEmpty() || from == source)
        Q_EMIT userDisconnected(source);
    else
        Q_EMIT userDisconnectReceived(source, from);
}

void SessionSignaling::screenSizeReceived(const QJsonObject& message)
{
    // toInt() yields 0 for a missing or non-numeric side, so a message without a size emits
    // QSize(0, 0), which Qt counts as empty but still valid.
    Q_EMIT screenSize(signaling::textField(message, Key::From), QSize(message.value(QLatin1String(Key::Width)).toInt(),
                                                      message.value(QLatin1String(Key::Height)).toInt()));
}

void SessionSignaling::localSubscriptionReceived(const QJsonObject& message)
{
    // Must stay non-const: the const operator[] would not insert the missing keys that the lookups
    // below are meant to add.
    QJsonObject registration = message.value(QLatin1String(Key::LocalSubscription)).toObject();
    // Looked up with insertion: the meeting sees every field, missing ones as null.
    const QString channel = registration[QLatin1String(Key::Channel)].toString();
    const QString pin = registration[QLatin1String(Key::Pin)].toString();
    const QString flavour = registration[QLatin1String(Key::Flavour)].toString();
    // Emitted after the lookups so that the object already holds channel, pin and flavour. The
    // channel takes the place of the id and the flavour that of the branding.
    Q_EMIT localUserConnected(channel, pin, flavour, registration);
}

void SessionSignaling::lobbyJoinedReceived(const QJsonObject& message)
{
    // The node is built from scratch because a lobby message carries none. The client's JID
    // becomes its uid, the same value that the exited and dropped handlers emit, so a listener can
    // match a departure to this join.
    const QJsonObject node {{Key::DeviceType, kLobbyDeviceType},
                            {Key::Uid, signaling::textField(message, Key::ClientJid)},
                            {Key::Name, signaling::textField(message, Key::Name)}};
    Q_EMIT lobbyUserConnected(signaling::textField(message, Key::MeetingId), node);
}

void SessionSignaling::lobbyExitedReceived(const QJsonObject& message)
{
    Q_EMIT lobbyUserExited(signaling::textField(message, Key::ClientJid));
}

void SessionSignaling::droppedFromLobbyReceived(const QJsonObject& message)
{
    Q_EMIT lobbyUserDropped(signaling::textField(message, Key::ClientJid));
}

void SessionSignaling::getCapabilitiesReceived(const QJsonObject& message)
{
    // The whole message is passed on because sendCapabilities() needs its id, source, from and to
    // fields to address the answer.
    Q_EMIT getCapabilitiesRequest(message);
}

void SessionSignaling::clientInfoReceived(const QJsonObject& message)
{
    Q_EMIT clientInfo(signaling::textField(message, Key::From), body(message));
}

void SessionSignaling::presentationReceived(const QJsonObject& message)
{
    const QJsonObject messageBody = body(message);
    // The last argument is the presentation's id, although the signal's parameter has another
    // name.
    Q_EMIT presentationMessage(signaling::textField(message, Key::From), signaling::textField(messageBody, Key::Message),
                               signaling::textField(messageBody, Key::PresentationId));
}

void SessionSignaling::muteScreenReceived(const QJsonObject& message)
{
    const QJsonObject messageBody = body(message);
    // Mute is turned into enabled: mute true emits false. A missing mute reads as false and so
    // enables the screen. The uid comes from the body, so the screen meant need not be the
    // sender's.
    Q_EMIT screenEnabled(signaling::textField(messageBody, Key::Uid), !messageBody.value(QLatin1String(Key::Mute)).toBool());
}

void SessionSignaling::activeCameraReceived(const QJsonObject& message)
{
    // A missing onoff reads as false, so here the default is off. The camera is that of the
    // sender.
    Q_EMIT cameraEnabled(signaling::textField(message, Key::From), body(message).value(QLatin1String(Key::Onoff)).toBool());
}

void SessionSignaling::drawingClearedReceived(const QJsonObject& message)
{
    Q_EMIT clearWhiteboard(signaling::textField(body(message), Key::Target), signaling::textField(message, Key::From));
}

// ---- sent ----

void SessionSignaling::sessionConnected(Session* session, const QString& meetingId, const QString& pin)
{
    // The message is sent in the session's name: source and from are its uid, not the receiver's
    // address. A null session sends nothing.
    if (!session)
        return;
    QJsonObject message {{Key::Subject, subject(Subject::Connect)},
                         {Key::Source, session->uid()},
                         {Key::From, session->uid()},
                         {Key::To, all()},
                         {Key::Dest, all()},
                         {Key::MeetingId, meetingId},
                         {Key::Body, QJsonObject {{Key::Node, session->jsonNode()}}}};
    // Without a pin the field is left out altogether rather than sent empty.
    if (!pin.isEmpty())
        message.insert(Key::Pin, pin);
    send(message);
}

// Announces a departure in one of two forms. A lobby session is dropped with a message that names
// it by JID; any other is reported to all, with the session as source and the receiver as from.
void SessionSignaling::sessionDisconnected(Session* session)
{
    if (!session)
        return;
    if (session->type() == Session::SessionTypeLobby) {
        // The meeting id is present but empty here, since a session is all this method is given;
        // sendDropFromLobby() is the form that names the meeting.
        send({{Key::Subject, subject(Subject::DropFromLobby)},
              {Key::From, receiverAddress()},
              {Key::MeetingId, QString()},
              {Key::ClientJid, session->uid()}});
        // Keeps a lobby session from being announced to all as well.
        return;
    }
    send({{Key::Subject, subject(Subject::Disconnect)},
          {Key::From, receiverAddress()},
          {Key::To, all()},
          {Key::Source, session->uid()}});
}

// Needs no Session object, only the two identifiers, so it also serves for a lobby client that has
// none.
void SessionSignaling::sendDropFromLobby(const QString& meetingId, const QString& clientJid)
{
    send({{Key::Subject, subject(Subject::DropFromLobby)}, {Key::MeetingId, meetingId}, {Key::ClientJid, clientJid}});
}

void SessionSignaling::refuseConnection(const int& reason, Session* session)
{
    if (!session)
        return;
    // Sessions of these three casting types get no refusal message; for every other type the
    // reason code goes unchanged to that session alone.
    const Session::SessionType type = session->type();
    if (type == Session::SessionTypeAirplay || type == Session::SessionTypeMiracast
        || type == Session::SessionTypeGoogleCast)
        return;
    send({{Key::Subject, subject(Subject::ConnectionRefused)},
          {Key::Body, QJsonObject {{Key::Reason, reason}}},
          {Key::From, receiverAddress()},
          {Key::To, session->uid()},
          {Key::Dest, session->uid()}});
}

// Answers a registration such as the one localUserConnected carries. The address is its uid, which
// localSubscriptionReceived() does not fill in when the client left it out.
void SessionSignaling::sendLocalSubscription(const QJsonObject& registration, const QString& state)
{
    send({{Key::Subject, subject(Subject::LocalSubscription)},
          {Key::To, signaling::textField(registration, Key::Uid)},
          {Key::LocalSubscription, QJsonObject {{Key::State, state}}}});
}

void SessionSignaling::connectedToMarquel(Session* session, const QList<Session*>& sessions,
                                          const QString& meetingUniqueId)
{
    if (!session)
        return;
    QJsonArray nodes;
    // Null entries are skipped. The list is otherwise sent as given, so whether the new session
    // sees itself in it is up to the caller.
    for (const Session* s : sessions)
        if (s)
            nodes.append(s->jsonNode());
    // The allow flags are fixed here, while the camera state, moderator mode and user limit are
    // read at the time of sending. Unlike sendCapabilities(), nothing in this message depends on
    // the lobby mode.
    send({{Key::Subject, subject(Subject::ConnectedToMarquel)},
          {Key::Source, receiverAddress()},
          {Key::From, receiverAddress()},
          {Key::To, session->uid()},
          {Key::Dest, session->uid()},
          {Key::Target, session->uid()},
          {Key::ActiveDisplayAllow, true},
          {Key::AudioAllow, false},
          {Key::CameraAllow, false},
          {Key::FileShareAllow, true},
          {Key::ActiveCamera, session->camEnabled()},
          {Key::WhiteBoardAllow, true},
          {Key::LoginAsTeacherAllow, true},
          {Key::ModeratorMode, SettingsManager::instance()->moderatorMode()},
          {Key::MaxUsers, AppConfigurationManager::instance()->userLimit()},
          {Key::MediafluxAllow, true},
          {Key::MeetingUniqueId, meetingUniqueId},
          {Key::Body, QJsonObject {{Key::Nodes, nodes}}}});
}

// Answers a request by turning its addresses round: from "c" to "r" is answered from "r" to "c".
// Id and source are echoed unchanged, which lets the client match the answer to its question.
void SessionSignaling::sendCapabilities(const QJsonObject& request)
{
    const SettingsManager* settings = SettingsManager::instance();
    const AppConfigurationManager* config = AppConfigurationManager::instance();
    // Read once, so that the flags, the limit and the reported mode agree within one reply. With
    // the lobby on, the four flags built from it are false and the lobby's own user limit is
    // given.
    const bool lobby = settings->lobbyMode();
    // A field the request lacks is undefined, and QJsonObject does not store undefined values, so
    // it is absent from the reply too.
    const QJsonObject reply {{Key::Id, request.value(QLatin1String(Key::Id))},
                             {Key::Subject, subject(Subject::ResultCapabilities)},
                             {Key::Source, request.value(QLatin1String(Key::Source))},
                             {Key::From, request.value(QLatin1String(Key::To))},
                             {Key::To, request.value(QLatin1String(Key::From))},
                             {Key::ActiveDisplayAllow, !lobby},
                             {Key::FileShareAllow, !lobby},
                             {Key::WhiteBoardAllow, !lobby},
                             {Key::LoginAsTeacherAllow, !lobby},
                             {Key::AudioAllow, false},
                             {Key::CameraAllow, false},
                             {Key::ModeratorMode, settings->moderatorMode()},
                             {Key::PinEnabled, settings->pin()},
                             {Key::MaxUsers, lobby ? config->lobbyUserLimit() : config->userLimit()},
                             {Key::MediafluxAllow, true},
                             {Key::LobbyMode, lobby}};
    qDebug().noquote() << Q_FUNC_INFO << "Reply JSON Result Capabilities: "
                       << QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact));
    send(reply);
}

void SessionSignaling::sendActiveCamera(Session* session, bool on)
{
    if (!session)
        return;
    // Read once so that the comparison and the address use the same value. With receiver "r", a
    // change of its own session "r" goes to all, while one of client "c" goes only to "r".
    const QString receiver = receiverAddress();
    send({{Key::Subject, subject(Subject::ActiveCamera)},
          {Key::Body, QJsonObject {{Key::Onoff, on}}},
          {Key::From, session->uid()},
          {Key::Source, session->uid()},
          {Key::To, session->uid() == receiver ? all() : receiver}});
}

void SessionSignaling::sendChangePresenterResponse(Session* session, bool success)
{
    if (!session)
        return;
    send({{Key::Subject, subject(Subject::ActiveDisplayResponse)},
          {Key::Body, QJsonObject {{Key::Success, success}}},
          {Key::From, receiverAddress()},
          {Key::To, session->uid()},
          {Key::Dest, session->uid()}});
}

void SessionSignaling::sendMuteMic(Session* session, bool enabled)
{
    if (!session)
        return;
    // The argument says enabled but the message says mute, hence the negation: enabled true sends
    // mute false. The uid in the body names the session concerned.
    send({{Key::Subject, subject(Subject::MuteMic)},
          {Key::Body, QJsonObject {{Key::Uid, session->uid()}, {Key::Mute, !enabled}}},
          {Key::From, session->uid()},
          {Key::To, all()}});
}

void SessionSignaling::sendPresentation(Session* session, const QString& message, const QString& presentationId,
                                        const QString& quality, bool shareAudio)
{
    if (!session)
        return;
    // Quality and audio sharing only travel outwards: presentationReceived() reads just the
    // message and the presentation id.
    send({{Key::Subject, subject(Subject::Presentation)},
          {Key::Body, QJsonObject {{Key::Message, message},
                                   {Key::PresentationId, presentationId},
                                   {Key::Quality, quality},
                                   {Key::ShareAudio, shareAudio}}},
          {Key::From, receiverAddress()},
          {Key::To, session->uid()}});
}

// A null session has a meaning here, unlike in the other methods: the result goes to all. A caller
// that has lost its session must not call this expecting silence.
void SessionSignaling::sendPresentationMode(bool success, Session* session)
{
    send({{Key::Subject, subject(Subject::PresentationMode)},
          {Key::Body, QJsonObject {{Key::Success, success}}},
          {Key::From, receiverAddress()},
          {Key::To, session ? session->uid() : all()}});
}

// Origin is the sender named in from; session is the one whose size is reported and which is named
// as source. Both have the same type, so swapped arguments compile and report the wrong size.
void SessionSignaling::sendScreenSize(Session* origin, Session* session)
{
    if (!origin || !session)
        return;
    send({{Key::Subject, subject(Subject::ScreenSize)},
          {Key::From, origin->uid()},
          {Key::Source, session->uid()},
          {Key::To, all()},
          {Key::Height, session->size().height()},
          {Key::Width, session->size().width()}});
}

void SessionSignaling::sendDrawingCleared(Session* origin, Session* session)
{
    if (!origin || !session)
        return;
    // Origin is the one who cleared and session the one whose drawing is meant, matching the
    // target and from that drawingClearedReceived() reads.
    send({{Key::Subject, subject(Subject::DrawingCleared)},
          {Key::Body, QJsonObject {{Key::Node, origin->jsonNode()}, {Key::Target, session->uid()}}},
          {Key::From, origin->uid()},
          {Key::To, all()}});
}

} // namespace nuvel
