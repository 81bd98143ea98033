/*
 * Turns meeting-level calls into signals and JSON messages for the messenger, and turns received
 * messages back into Qt signals. Control requests such as start, terminate and logout go through
 * whenWired and then over the connections made in connectToMessenger, so the messenger hears none
 * of them before that wiring exists. Messages for clients are built as JSON objects and passed to
 * send. In the other direction the handlers for received messages pick typed fields out of the
 * JSON and emit one signal each, while login failures, disconnects and errors end in meetingFailed
 * or only in the log.
 */
#include "signaling/meetingsignaling.h"

#include "app/core/appconfigurationmanager.h"
#include "services/proxyutils.h"
#include "services/versionmanager.h"
#include "signaling/localservermessenger.h"
#include "signaling/localservices.h"
#include "signaling/messagefields.h"
#include "signaling/signalingvocabulary.h"

#include <QJsonArray>

namespace nuvel {

namespace Key = signaling::Key;
namespace Subject = signaling::Subject;

MeetingSignaling::MeetingSignaling(QObject* parent)
    : SignalingInterface(parent)
{
}

// Builds two sections: LocalParams, which holds just Enabled, and RemoteParams with the XMPP,
// version and proxy values. With lobby true, Enabled is false and branding and the lobby size are
// added; with lobby false, Enabled is true and the local services are added. The settings are read
// at the time of the call, so a later configuration change needs a new call.
QJsonObject MeetingSignaling::meetingParameters(bool lobby)
{
    const AppConfigurationManager* config = AppConfigurationManager::instance();
    const VersionManager* version = VersionManager::instance();
    QJsonObject remote {
        {Key::XmppServer, config->xmppHost()},
        {Key::XmppPort, config->xmppPort()},
        {Key::XmppNode, config->xmppNode()},
        {Key::XmppPassword, config->xmppPassword()},
        {Key::XmppDomain, config->xmppDomain()},
        {Key::XmppResource, config->xmppResource()},
        {Key::ApiVersion, config->restVersion()},
        {Key::MarquelVersion, version->currentVersion()},
        // The proxy settings belong to this thread; the login on the signalling thread gets copies.
        {Key::XmppProxyType, ProxyUtils::savedProxyType()},
        {Key::XmppProxyUser, ProxyUtils::savedProxyUser()},
        {Key::XmppProxyPassword, ProxyUtils::savedProxyPassword()},
    };
    if (lobby) {
        remote.insert(Key::Branding, config->branding());
        remote.insert(Key::LobbySize, config->lobbyUserLimit());
    } else {
        QJsonArray services;
        // The port is written as text, so port 8080 appears as the string "8080"; whoever reads
        // the list must not expect a number.
        for (const ServiceDefinition& service : localServices())
            services.append(QJsonObject {{Key::Name, service.name()},
                                         {Key::Host, service.host().toString()},
                                         {Key::Port, QString::number(service.port())}});
        // Without local services the key is left out altogether rather than sent as an empty
        // array.
        if (!services.isEmpty())
            remote.insert(Key::Services, services);
    }
    return {{Key::LocalParams, QJsonObject {{Key::Enabled, !lobby}}}, {Key::RemoteParams, remote}};
}

// The slots wired here belong to LocalServerMessenger, not to the general messenger interface,
// hence the cast. With no messenger, or one of another class, nothing is connected.
void MeetingSignaling::connectToMessenger()
{
    auto* local = qobject_cast<LocalServerMessenger*>(messenger.data());
    if (!local)
        return;
    // Everything below crosses between the GUI and signalling threads, queued.
    connect(local, &LocalServerMessenger::meetingCreated, this, &SignalingInterface::meetingCreated);
    connect(local, &LocalServerMessenger::meetingTerminated, this, &MeetingSignaling::meetingTerminated);
    // From here the direction turns: signals of this object drive slots of the messenger. Queued
    // delivery keeps the order of emission, so a terminate emitted before a logout is also handled
    // before it.
    connect(this, &MeetingSignaling::initLocalServer, local, &LocalServerMessenger::onInitLocalServerMessenger);
    connect(this, &MeetingSignaling::terminate, local, &LocalServerMessenger::onTerminate);
    connect(this, &MeetingSignaling::logout, local, &LocalServerMessenger::onLogout);
    connect(this, &MeetingSignaling::setPresenceAttributes, local, &LocalServerMessenger::onSetPresenceAttributes);
    connect(this, &MeetingSignaling::sessionRemovedFromMeeting, local, &LocalServerMessenger::removeLocalClient);
}

// lobby only shapes the parameters, whereas localConnection is handed on unchanged beside them.
void MeetingSignaling::initSignaling(bool localConnection, bool lobby)
{
    // The parameters as they are now, also when the messenger comes later.
    const QJsonObject params = meetingParameters(lobby);
    // Captured by value, because the lambda may run after this method has returned, when a
    // reference to params would dangle.
    whenWired([this, localConnection, params] { Q_EMIT initLocalServer(localConnection, params); });
}

// Without a LocalServerMessenger the answer is false, so false alone does not prove that a cloud
// connection exists.
bool MeetingSignaling::localConnection() const
{
    const auto* local = qobject_cast<const LocalServerMessenger*>(messenger.data());
    return local && local->isLocalConnection();
}

void MeetingSignaling::terminateMeeting(const QString& meetingId)
{
    whenWired([this, meetingId] { Q_EMIT terminate(meetingId); });
}

void MeetingSignaling::updatePresence(const QString& versionTag, const QString& status,
                                      const QString& receiverPlatform, int attendantsConnected)
{
    whenWired([=] { Q_EMIT setPresenceAttributes(versionTag, status, receiverPlatform, attendantsConnected); });
}

void MeetingSignaling::onLoginFailed()
{
    // Requested before meetingFailed is emitted, so that a directly connected listener that starts
    // a fallback does so after the logout was asked for.
    whenWired([this] { Q_EMIT logout(); });
    Q_EMIT meetingFailed(QStringLiteral("Signaling Login Failed."), true);
}

void MeetingSignaling::onDisconnected()
{
    whenWired([this] { Q_EMIT logout(); });
    Q_EMIT meetingFailed(QStringLiteral("Signaling disconnected."), true);
}

// Sorts the errors into three outcomes: failure without fallback, failure with fallback, and log
// entry only. Unlike a failed login or a disconnect, none of them requests a logout here. The text
// carries the enumerator's integer value, so a code of value 3 reads "Signaling Error code 3".
void MeetingSignaling::onSignalingError(const XMPPMessenger::XMPPErrorCode& errorCode)
{
    const QString message = QStringLiteral("Signaling Error code ") + QString::number(int(errorCode));
    qWarning().noquote() << Q_FUNC_INFO << message;
    switch (errorCode) {
    case XMPPMessenger::CredentialsError:
        // The configured credentials were refused: no fallback would help.
        Q_EMIT meetingFailed(message, false);
        break;
    case XMPPMessenger::CreateMeetingError:
    case XMPPMessenger::TerminateMeetingError:
        Q_EMIT meetingFailed(message, true);
        break;
    // These codes stop at the warning logged above: the meeting is not reported as failed and goes
    // on.
    case XMPPMessenger::UnkownError:
    case XMPPMessenger::SslError:
    case XMPPMessenger::ReceiverJidError:
        break;
    }
}

// The state travels in a nested Body object, not at the top level as in the other messages built
// here. From and Source are both the given sender, not the receiver's address, and the message is
// addressed to all.
void MeetingSignaling::sendCameraStatus(const QString& from, bool on)
{
    send({{Key::Subject, QString::fromLatin1(Subject::StatusCameraAd)},
          {Key::Body, QJsonObject {{Key::Onoff, on}}},
          {Key::From, from},
          {Key::Source, from},
          {Key::To, QString::fromLatin1(signaling::Value::All)}});
}

void MeetingSignaling::sendConnectionStatus(const QString& target, int status, const QString& to)
{
    send({{Key::Subject, QString::fromLatin1(Subject::SetConnectionStatus)},
          {Key::From, receiverAddress()},
          {Key::To, to},
          {Key::Target, target},
          {Key::ConnectionStatus, status}});
}

// An empty target is the "off" case: activeDisplayReceived reads it as enable false, and Source is
// emptied along with it. With target "a1", Source is the receiver's address.
void MeetingSignaling::sendActiveDisplay(const QString& target, const QString& name, const QString& to)
{
    send({{Key::Subject, QString::fromLatin1(Subject::ActiveDisplay)},
          {Key::From, receiverAddress()},
          {Key::To, to},
          {Key::Target, target},
          {Key::Source, target.isEmpty() ? QString() : receiverAddress()},
          {Key::Name, name}});
}

void MeetingSignaling::sendTeacherStatus(const QString& target, int teacher, const QString& to)
{
    send({{Key::Subject, QString::fromLatin1(Subject::SetTeacher)},
          {Key::From, receiverAddress()},
          {Key::To, to},
          {Key::Target, target},
          {Key::Teacher, teacher}});
}

// Unlike in sendActiveDisplay, Source is the receiver's address even when target is empty. The
// addressee is repeated under To, Dest and Inform, so the three must change together.
void MeetingSignaling::sendActiveDisplayUpdate(const QString& target, const QString& name, const QString& to)
{
    send({{Key::Subject, QString::fromLatin1(Subject::ActiveDisplayUpdate)},
          {Key::From, receiverAddress()},
          {Key::Source, receiverAddress()},
          {Key::Dest, to},
          {Key::To, to},
          {Key::Inform, to},
          {Key::Target, target},
          {Key::Name, name}});
}

// This message has no flag of its own: a target that is absent, empty or not text switches
// presenting off.
void MeetingSignaling::activeDisplayReceived(const QJsonObject& message)
{
    const QString target = signaling::textField(message, Key::Target);
    Q_EMIT presenterSet(target, signaling::textField(message, Key::From), !target.isEmpty());
}

// Here the Activate field decides, not the target, so a message can name a target and still switch
// it off. Only a JSON true enables; an absent field, the number 1 or the text "true" reads as
// false.
void MeetingSignaling::activeDisplayChangeReceived(const QJsonObject& message)
{
    Q_EMIT presenterSet(signaling::textField(message, Key::Target), signaling::textField(message, Key::From),
                        message.value(QLatin1String(Key::Activate)).toBool());
}

void MeetingSignaling::viewActiveDisplayReceived(const QJsonObject& message)
{
    Q_EMIT viewPresenter(signaling::textField(message, Key::Source), message.value(QLatin1String(Key::View)).toBool());
}

// A teacher value that is absent or not a JSON number arrives as 0, the same as an explicit 0.
void MeetingSignaling::setTeacherReceived(const QJsonObject& message)
{
    Q_EMIT teacherChanged(signaling::textField(message, Key::Target), message.value(QLatin1String(Key::Teacher)).toInt());
}

// As with the teacher value, a missing status cannot be told from status 0 by the listeners.
void MeetingSignaling::setConnectionStatusReceived(const QJsonObject& message)
{
    Q_EMIT setConnectionStatusMessageReceived(signaling::textField(message, Key::Target),
                                              message.value(QLatin1String(Key::ConnectionStatus)).toInt());
}

} // namespace nuvel
