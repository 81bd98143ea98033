/*
 * Ties each signalling object to the one shared signalling thread and routes received messages to
 * virtual handlers by subject. Setup has two steps: attach() connects the object to the thread and
 * fills its handler table, then wire() lets the subclass connect its own signals and runs the
 * calls that whenWired() kept. The flags for both steps only ever go from false to true, so each
 * step happens once per object. Sending needs just the first step; work that goes through
 * whenWired() waits for the second.
 */
#include "signaling/signalinginterface.h"

#include "app/core/settingsmanager.h"
#include "signaling/localservermessenger.h"
#include "signaling/messengerinterface.h"
#include "signaling/signalinginterfaceprivate.h"
#include "signaling/signalingvocabulary.h"
#include "signaling/threadaffinity.h"

#include <QDebug>

#include <utility>

namespace nuvel {

namespace Subject = signaling::Subject;

namespace {
// Calls for the messenger kept while it does not exist yet; the meeting makes
// a handful per creation.
constexpr int kMaxCallsUntilWired = 32;
} // namespace

SignalingInterface::SignalingInterface(QObject* parent)
    : QObject(parent)
{
    // Three cases follow. Without a thread, this object starts one and waits for initialized();
    // with a thread whose messenger is not ready, it only waits; with a ready messenger, it
    // attaches right here.
    SignalingInterfacePrivate* thread = SignalingInterfacePrivate::instance();
    if (!thread) {
        // The parent is passed on, not this object, because later signalling objects share the
        // same thread.
        thread = SignalingInterfacePrivate::createAndStart(parent);
        connect(thread, &SignalingInterfacePrivate::initialized, this, &SignalingInterface::onSignalingCreated);
        return;
    }
    // Connected before the readiness check, so a messenger that becomes ready in between is not
    // missed. If both paths fire, attach() returns false the second time and nothing is wired
    // twice.
    connect(thread, &SignalingInterfacePrivate::initialized, this, &SignalingInterface::onSignalingCreated);
    if (thread->isMessengerReady()) {
        qDebug() << "<<< Signaling thread is running.";
        // Attached at once, so no message emitted from now on is missed. The
        // subclass is not constructed yet, so its own wiring has to wait for
        // the event loop: a virtual call from here would not reach it.
        if (attach())
            QMetaObject::invokeMethod(this, [this] { wire(); }, Qt::QueuedConnection);
    }
}

SignalingInterface::~SignalingInterface()
{
    // Emptied first, so a message that still arrives during destruction finds no handler. Only
    // this object's copy is cleared; the shared static table is untouched.
    signalingFunctions.clear();
    // The thread may already have ended before the last signalling object goes, hence the check.
    if (SignalingInterfacePrivate* thread = SignalingInterfacePrivate::instance())
        thread->disconnectSignaling(this);
    // Cuts what is connected to this object's own signals; QObject's destructor removes the
    // connections in which it is the receiver.
    disconnect();
}

// Needs attach() but not wire(), so an object attached in its constructor can send before its
// subclass wiring has run. True means handed over, not delivered.
bool SignalingInterface::send(const QJsonObject& message)
{
    // Without a messenger nobody would receive it.
    if (!messenger)
        return false;
    Q_EMIT sendMessage(QJsonValue(message));
    return true;
}

// Depends on the current mode, so two calls can differ; a caller that compares and then uses the
// address should read it once. In lobby mode without a local messenger the result is empty.
QString SignalingInterface::receiverAddress() const
{
    if (SettingsManager::instance()->lobbyMode()) {
        // A copy taken under the messenger's lock: the signalling thread replaces it at each login.
        if (auto* local = qobject_cast<LocalServerMessenger*>(messenger.data()))
            return local->ownJid();
        return QString();
    }
    return QString::fromLatin1(signaling::Value::AdminReceiver);
}

void SignalingInterface::applyCloudConnectionSetting()
{
    // Read now and captured by value. If the call is kept until wiring, it applies the mode as it
    // was here, so a change of the setting needs another call.
    const bool allowed = !SettingsManager::instance()->lobbyMode();
    whenWired([this, allowed] {
        auto* local = qobject_cast<LocalServerMessenger*>(messenger.data());
        if (!local)
            return;
        QMetaObject::invokeMethod(
            local, [local, allowed] { local->setBroadcastAllowed(allowed); }, Qt::QueuedConnection);
    });
}

void SignalingInterface::onSignalingCreated()
{
    // Runs after construction, so wire() can be called directly and its virtual call reaches the
    // subclass. When the constructor has already attached, attach() is false and its queued wire()
    // stays the only one.
    if (attach())
        wire();
}

void SignalingInterface::wire()
{
    LUMARO_ASSERT_OWN_THREAD(this);
    // Comes before the kept calls, which count on the subclass's connections being there.
    connectToMessenger();
    // Set before the replay: a kept call that itself uses whenWired() then runs at once instead of
    // joining a list that nobody would run again. It runs ahead of the calls still waiting.
    wired = true;
    // The list is moved out first, so the loop does not walk a member that a call could change.
    const QVector<std::function<void()>> calls = std::exchange(untilWired, {});
    for (const std::function<void()>& call : calls)
        call();
}

void SignalingInterface::whenWired(std::function<void()> call)
{
    LUMARO_ASSERT_OWN_THREAD(this);
    if (wired) {
        call();
        return;
    }
    // With 32 calls kept, the 33rd is dropped and the earlier ones stay in order. The newest
    // request is the one that is lost.
    if (untilWired.size() >= kMaxCallsUntilWired) {
        // Warns once per object; the flag is never reset.
        if (!untilWiredFullLogged)
            qWarning().noquote() << Q_FUNC_INFO << "No messenger yet; dropped a call over the limit of"
                                 << kMaxCallsUntilWired;
        untilWiredFullLogged = true;
        return;
    }
    // The list dies with this object, so a kept call that captures this cannot outlive it.
    untilWired.append(std::move(call));
}

// Returns true only on the one call that does the work, which callers take as the signal to wire.
// It is false when already attached, without a thread, or before the messenger is ready, and in
// the last two cases it can be tried again.
bool SignalingInterface::attach()
{
    LUMARO_ASSERT_OWN_THREAD(this);
    SignalingInterfacePrivate* thread = SignalingInterfacePrivate::instance();
    if (attached || !thread || !thread->isMessengerReady())
        return false;
    attached = true;

    thread->connectSignaling(this);
    // From here on send() accepts messages. The guarded pointer turns null by itself when the
    // messenger is destroyed, and send() then returns false again.
    messenger = thread->messenger();
    connect(thread, &SignalingInterfacePrivate::connected, this, &SignalingInterface::onConnected);
    connect(thread, &SignalingInterfacePrivate::disconnected, this, &SignalingInterface::onDisconnected);
    connect(thread, &SignalingInterfacePrivate::loginFailed, this, &SignalingInterface::onLoginFailed);
    connect(thread, &SignalingInterfacePrivate::signalingError, this, &SignalingInterface::onSignalingError);
    connect(thread, &SignalingInterfacePrivate::receivedMessage, this, &SignalingInterface::onReceivedMessage);
    // Filled in the same call that connects receivedMessage, so a message delivered through the
    // event loop cannot arrive before its handlers are known.
    signalingFunctions = subjectHandlers();
    return true;
}

void SignalingInterface::onReceivedMessage(const QJsonValue& message)
{
    LUMARO_ASSERT_OWN_THREAD(this);
    // A value that is not an object becomes an empty one with an empty subject, which is looked up
    // like any other.
    const QJsonObject object = message.toObject();
    const QString subject = object.value(signaling::Key::Subject).toString();
    const auto it = signalingFunctions.constFind(subject);
    // Only a subject without a row in the table is logged. One that has a row but no override in
    // the subclass ends silently in the empty base handler.
    if (it == signalingFunctions.constEnd()) {
        qWarning().noquote() << Q_FUNC_INFO << "No signaling function implemented for" << subject;
        return;
    }
    (this->*it.value())(object);
}

// Built on first use and shared by all objects. The entries point to virtual functions, so calling
// one through an object runs the subclass's override. A new subject needs both a virtual handler
// in the class and a row here; without the row its messages are logged and dropped.
const QMap<QString, SignalingInterface::Handler>& SignalingInterface::subjectHandlers()
{
    static const QMap<QString, Handler> table {
        {Subject::Connect, &SignalingInterface::connectReceived},
        {Subject::Disconnect, &SignalingInterface::disconnectReceived},
        {Subject::ScreenSize, &SignalingInterface::screenSizeReceived},
        {Subject::ConnectedToMarquel, &SignalingInterface::connectedToMarquelReceived},
        {Subject::ConnectionRefused, &SignalingInterface::connectionRefusedReceived},
        {Subject::Negotiating, &SignalingInterface::negotiateReceived},
        {Subject::CallUp, &SignalingInterface::callUpReceived},
        {Subject::AcceptCall, &SignalingInterface::acceptCallReceived},
        {Subject::HangUp, &SignalingInterface::hangUpReceived},
        {Subject::TrackUuid, &SignalingInterface::trackUuidReceived},
        {Subject::SendFile, &SignalingInterface::sendFileReceived},
        {Subject::AcceptFile, &SignalingInterface::acceptFileReceived},
        {Subject::CancelSendFile, &SignalingInterface::cancelSendFileReceived},
        {Subject::CancelReceiveFile, &SignalingInterface::cancelReceiveFileReceived},
        {Subject::RejectFile, &SignalingInterface::rejectFileReceived},
        {Subject::ClientDisconnect, &SignalingInterface::clientDisconnectReceived},
        {Subject::ReceiverDisconnect, &SignalingInterface::receiverDisconnectReceived},
        {Subject::LocalSubscription, &SignalingInterface::localSubscriptionReceived},
        {Subject::ActiveDisplay, &SignalingInterface::activeDisplayReceived},
        {Subject::ActiveDisplayUpdate, &SignalingInterface::activeDisplayUpdateReceived},
        {Subject::ViewActiveDisplay, &SignalingInterface::viewActiveDisplayReceived},
        {Subject::ActiveDisplayChange, &SignalingInterface::activeDisplayChangeReceived},
        {Subject::StatusCameraAd, &SignalingInterface::cameraStatusReceived},
        {Subject::SetTeacher, &SignalingInterface::setTeacherReceived},
        {Subject::SetConnectionStatus, &SignalingInterface::setConnectionStatusReceived},
        {Subject::LobbyJoined, &SignalingInterface::lobbyJoinedReceived},
        {Subject::LobbyExited, &SignalingInterface::lobbyExitedReceived},
        {Subject::DroppedFromLobby, &SignalingInterface::droppedFromLobbyReceived},
        {Subject::GetCapabilities, &SignalingInterface::getCapabilitiesReceived},
        {Subject::ClientInfo, &SignalingInterface::clientInfoReceived},
        {Subject::Presentation, &SignalingInterface::presentationReceived},
        {Subject::MuteScreen, &SignalingInterface::muteScreenReceived},
        {Subject::MuteMic, &SignalingInterface::muteMicReceived},
        {Subject::ActiveCamera, &SignalingInterface::activeCameraReceived},
        {Subject::ShareFile, &SignalingInterface::shareFileReceived},
        {Subject::RequestFile, &SignalingInterface::requestFileReceived},
        {Subject::FileRefused, &SignalingInterface::fileRefusedReceived},
        {Subject::FileDownloaded, &SignalingInterface::fileDownloadedReceived},
        {Subject::EnableFileSharing, &SignalingInterface::enableFileSharingReceived},
        {Subject::DisableFileSharing, &SignalingInterface::disableFileSharingReceived},
        {Subject::ShareFileCancel, &SignalingInterface::shareFileCancelReceived},
        {Subject::AirplayRotate, &SignalingInterface::airplayRotateReceived},
        {Subject::DrawingCleared, &SignalingInterface::drawingClearedReceived},
        {Subject::MediaList, &SignalingInterface::mediaListReceived},
        {Subject::AddMedia, &SignalingInterface::addMediaReceived},
        {Subject::StepBackMedia, &SignalingInterface::backMediaReceived},
        {Subject::CancelDownload, &SignalingInterface::cancelDownloadReceived},
        {Subject::CancelMedia, &SignalingInterface::cancelMediaReceived},
        {Subject::DownloadMedia, &SignalingInterface::downloadMediaReceived},
        {Subject::StepForwardMedia, &SignalingInterface::forwardMediaReceived},
        {Subject::MediaAdded, &SignalingInterface::mediaAddedReceived},
        {Subject::MediaError, &SignalingInterface::mediaErrorReceived},
        {Subject::MuteMedia, &SignalingInterface::muteMediaReceived},
        {Subject::PauseMedia, &SignalingInterface::pauseMediaReceived},
        {Subject::PlayMedia, &SignalingInterface::playMediaReceived},
        {Subject::RemoveMedia, &SignalingInterface::removeMediaReceived},
        {Subject::StopMedia, &SignalingInterface::stopMediaReceived},
        {Subject::RebootCommand, &SignalingInterface::briscaRebootCommandReceived},
        {Subject::UpdateCommand, &SignalingInterface::briscaForceUpdateCommandReceived},
        {Subject::GetDeviceInfo, &SignalingInterface::briscaGetDeviceInfoCommandReceived},
        {Subject::SetDeviceInfo, &SignalingInterface::briscaSetDeviceInfoCommandReceived},
        {Subject::AddDeviceRequest, &SignalingInterface::briscaAddDeviceRequestCommandReceived},
        {Subject::AddDeviceConfirmation, &SignalingInterface::briscaAddDeviceConfirmationCommandReceived},
    };
    return table;
}

} // namespace nuvel
