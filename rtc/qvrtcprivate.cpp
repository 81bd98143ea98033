/*
 * Keeps the list of live calls and forwards the presenter's screen and camera to the viewers'
 * calls. createCall() lists a call and connects its signals; the slots then track who uses the
 * capturers and wire the forwarding, until Disconnected takes the call off the list. A presenter
 * change has two steps: setPresenter() records it and withdraws the forwarded tracks, and
 * applyPresenterChange() completes it once the calls are idle or the timer runs out. The
 * forwarding itself runs through engine sources found by key, whose modules receive the
 * presenter's incoming video.
 */
#include "rtc/qvrtcprivate.h"

#include "rtc/activedisplayvideocaptureimpl.h"
#include "rtc/audiomanagerdefault.h"
#include "rtc/call.h"
#include "rtc/cameramanager.h"
#include "rtc/capturertracksource.h"
#include "rtc/videocapturer.h"
#include "rtc/webrtccore.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMetaEnum>
#include <QTimer>

namespace qvrtc {

namespace {

// The first two ids name a call's ordinary tracks, local and incoming alike. The next two name the
// tracks forwarded to viewers, and the keys find the engine sources that feed those.
const QString kScreenId = QStringLiteral("screen");
const QString kCameraId = QStringLiteral("camera");
const QString kScreenADId = QStringLiteral("screenAD");
const QString kCameraADId = QStringLiteral("cameraAD");
const QString kADScreenKey = QStringLiteral("ADScreenId");
const QString kADCameraKey = QStringLiteral("ADCameraId");

TrackConfig screenADTrack()
{
    return TrackConfig(TrackType::ScreenAD, kScreenADId);
}

TrackConfig cameraADTrack()
{
    return TrackConfig(TrackType::CameraAD, kCameraADId);
}

// The engine source key and the presenter's incoming track that feed a
// forwarded track id; false for any other id.
bool forwardedTrack(const QString& id, QString& key, TrackConfig& presenterTrack)
{
    // For example, cameraAD gives the key ADCameraId and the presenter's Camera track with the id
    // camera. When the id is neither of the two, key and presenterTrack are left as they were.
    if (id == kScreenADId) {
        key = kADScreenKey;
        presenterTrack = TrackConfig(TrackType::Screen, kScreenId);
        return true;
    }
    if (id == kCameraADId) {
        key = kADCameraKey;
        presenterTrack = TrackConfig(TrackType::Camera, kCameraId);
        return true;
    }
    return false;
}

// The forwarded track that a presenter's incoming track id feeds; empty for any other id.
TrackConfig viewerTrackFor(const QString& presenterTrackId)
{
    if (presenterTrackId == kScreenId)
        return screenADTrack();
    if (presenterTrackId == kCameraId)
        return cameraADTrack();
    return TrackConfig();
}

const char* stateName(Call::State state)
{
    // Gives null for a value the enum does not name.
    return QMetaEnum::fromType<Call::State>().valueToKey(state);
}

} // namespace

QVRtcPrivate::QVRtcPrivate(QObject* parent)
    : QObject(parent)
{
    m_changeTimer.setSingleShot(true);
    // A coarse timer may fire 5 % early; the change waits its whole time.
    m_changeTimer.setTimerType(Qt::PreciseTimer);
    m_changeTimer.setInterval(kPresenterChangeTimeoutMs);
    connect(&m_changeTimer, &QTimer::timeout, this, &QVRtcPrivate::onPresenterChangeTimeout);
}

// The references go without hanging the calls up: deinit has done that.
QVRtcPrivate::~QVRtcPrivate()
{
    // Disconnected first, so that a signal sent while the references go cannot reach a slot of
    // this half-destroyed object.
    for (const QSharedPointer<Call>& call : qAsConst(calls))
        call->disconnect(this);
    calls.clear();
    presenterCapturer = nullptr;
}

void QVRtcPrivate::init()
{
    WebRTCCore::instance()->init();
    m_cameraManager = CameraManager::instance();
    m_cameraManager->refreshDevices();
    AudioManagerDefault::instance()->updateDevices();
    // UniqueConnection keeps a repeated init() from connecting twice, which would enter the
    // manager in cameraUsers twice for one start.
    connect(m_cameraManager, &CameraManager::started, this, &QVRtcPrivate::onCameraManagerStarted,
            Qt::UniqueConnection);
    connect(m_cameraManager, &CameraManager::stopped, this, &QVRtcPrivate::onCameraManagerStopped,
            Qt::UniqueConnection);
}

void QVRtcPrivate::deinit()
{
    waitForCallsToEnd();
    WebRTCCore::instance()->deinit();
}

// Peers torn down after the engine's threads are gone would use freed
// engine objects, so the live calls end first.
void QVRtcPrivate::waitForCallsToEnd()
{
    if (calls.isEmpty())
        return;
    qDebug() << Q_FUNC_INFO << "Hanging up the calls before the engine stops. Calls: " << calls.size();
    // A copy, because a call that reports Disconnected at once is taken out of calls by
    // onCallStateChanged() while this loop is still running.
    const QList<QSharedPointer<Call>> live = calls;
    for (const QSharedPointer<Call>& call : live)
        closeCall(call);
    // The nested loop keeps events flowing, so the calls can finish and report Disconnected. Every
    // 20 ms the poll checks whether the list is empty or the time is up. Other events are handled
    // here as well, so the state of this object can change during the wait.
    QEventLoop loop;
    QTimer poll;
    const QDeadlineTimer deadline(kDeinitCallsTimeoutMs);
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (calls.isEmpty() || deadline.hasExpired())
            loop.quit();
    });
    poll.start(20);
    if (!calls.isEmpty())
        loop.exec();
    if (!calls.isEmpty())
        qWarning() << Q_FUNC_INFO << "Calls still open when the engine stops: " << calls.size();
}

QSharedPointer<Call> QVRtcPrivate::createCall(const QUuid& callId)
{
    const QUuid id = callId.isNull() ? QUuid::createUuid() : callId;
    const IceServers servers = iceServersEnabled ? iceServers : IceServers();
    // Deleted later: the last reference often goes in a slot of the call's own signal.
    QSharedPointer<Call> call(new Call(id, servers), &QObject::deleteLater);
    connect(call.data(), &Call::stateChanged, this, &QVRtcPrivate::onCallStateChanged);
    connect(call.data(), &Call::localTrackAdded, this, &QVRtcPrivate::onCallLocalTrackAdded);
    connect(call.data(), &Call::localTrackRemoved, this, &QVRtcPrivate::onCallLocalTrackRemoved);
    connect(call.data(), &Call::remoteTrackAdded, this, &QVRtcPrivate::onCallRemoteTrackAdded);
    connect(call.data(), &Call::remoteTrackRemoved, this, &QVRtcPrivate::onCallRemoteTrackRemoved);
    connect(call.data(), &Call::signalingChanged, this, &QVRtcPrivate::onCallSignalingChanged);
    qDebug() << Q_FUNC_INFO << "Adding call to calls list. Current size: " << calls.size();
    // The list's own reference keeps the call alive even if the caller drops the returned one;
    // onCallStateChanged() gives it up on Disconnected.
    calls.append(call);
    qDebug() << Q_FUNC_INFO << "New calls list size: " << calls.size();
    return call;
}

void QVRtcPrivate::closeCall(const QSharedPointer<Call>& call)
{
    if (!call) {
        qWarning() << Q_FUNC_INFO << "The call is NULL";
        return;
    }
    if (!calls.contains(call)) {
        qWarning() << Q_FUNC_INFO << "The call are not managed by us";
        return;
    }
    // Only starts the ending. The call stays in the list, and counts in allCallsIdle(), until it
    // reports Disconnected.
    call->hangUp();
}

QSharedPointer<Call> QVRtcPrivate::findCall(const QUuid& callId) const
{
    // A null id stands for no presenter, so a lookup of an absent presenter ends here.
    if (callId.isNull())
        return {};
    for (const QSharedPointer<Call>& call : calls) {
        if (call->callId() == callId)
            return call;
    }
    return {};
}

// An empty list counts as idle, so without calls a presenter change is applied at once.
bool QVRtcPrivate::allCallsIdle() const
{
    for (const QSharedPointer<Call>& call : calls) {
        if (!call->isIdle())
            return false;
    }
    return true;
}

void QVRtcPrivate::setPresenter(const QUuid& id, VideoCapturer* capturer)
{
    qDebug() << Q_FUNC_INFO << "New presenter: " << id;
    // While a change waits, the newer request replaces it, even when it names
    // the current presenter: clearing must not apply the waiting one.
    if (presenter == id && !presenterChangePending) {
        // A repeated request is answered with the signal alone: the viewers keep their tracks and
        // nothing becomes pending.
        Q_EMIT presenterChanged();
        return;
    }
    presenterCapturer = capturer;
    nextPresenter = id;
    presenterChangePending = true;
    // A copy, because removeViewer() takes entries out of viewers.
    const QList<QUuid> formerViewers = viewers;
    for (const QUuid& viewer : formerViewers)
        removeViewer(viewer);
    // Withdrawing the tracks may leave calls busy. The change then waits for
    // onCallSignalingChanged() or onCallStateChanged() to find them all idle, and the timer bounds
    // that wait. A newer request that has to wait starts the time again.
    if (allCallsIdle())
        applyPresenterChange();
    else
        m_changeTimer.start();
}

void QVRtcPrivate::onPresenterChangeTimeout()
{
    if (!presenterChangePending)
        return;
    // The former presenter's track is neither shown nor forwarded once the
    // change is applied: only the presenter's call is.
    qWarning() << Q_FUNC_INFO << "The calls are still busy after" << kPresenterChangeTimeoutMs
               << "ms: completing the presenter change to" << nextPresenter;
    applyPresenterChange();
}

void QVRtcPrivate::applyPresenterChange()
{
    // Stopped on every path, because this is also reached without the timer, for instance from
    // clearPresenter() or when the presenter's call ends.
    m_changeTimer.stop();
    if (!presenterChangePending) {
        qWarning() << Q_FUNC_INFO << "No presenter change is pending"
                   << "do nothing";
        return;
    }
    // Reached when a waiting change was replaced by a request for the current presenter. With A
    // current and B waiting, setPresenter(A) makes nextPresenter A, so the change to B is dropped
    // here and no signal is sent.
    if (presenter == nextPresenter) {
        qWarning() << Q_FUNC_INFO << "New presenter" << nextPresenter << "is the same as current presenter"
                   << presenter << "do nothing";
        presenterChangePending = false;
        return;
    }
    WebRTCCore* engine = WebRTCCore::instance();
    std::shared_ptr<ActiveDisplayVideoCaptureImpl> screenModule = activeDisplayModule(kADScreenKey);
    std::shared_ptr<ActiveDisplayVideoCaptureImpl> cameraModule = activeDisplayModule(kADCameraKey);
    // The screen source is created here only for a presenter that brings a capturer, and only
    // while forwarding is on. The camera source is never created here.
    if (!screenModule && presenterCapturer && activeDisplayForward) {
        if (engine->createActiveDisplaySource(VideoDevice(QStringLiteral("ADScreen"), kADScreenKey, {}))) {
            qDebug() << Q_FUNC_INFO << "Creating AD capturer.";
            // Looked up again, because the first lookup ran before the source existed.
            screenModule = activeDisplayModule(kADScreenKey);
        } else {
            qDebug() << Q_FUNC_INFO << "Couldn't create the AD capturer.";
        }
    }
    if (screenModule) {
        // The former capturer is detached in any case, so a presenter without one leaves the
        // module with none.
        screenModule->setVideoCapturer(nullptr);
        if (presenterCapturer)
            screenModule->setVideoCapturer(presenterCapturer);
    }
    // The camera module takes no capturer. Its mark is cleared here and set again by
    // onCallLocalTrackAdded() once a viewer's camera track is wired to the new presenter.
    if (cameraModule)
        cameraModule->setHasSource(false);
    // The state is settled before the signal goes out, so a slot that calls setPresenter() or
    // addViewer() in response already sees the new presenter and no pending change.
    presenter = nextPresenter;
    nextPresenter = QUuid();
    presenterChangePending = false;
    qDebug() << Q_FUNC_INFO << "Presenter changed.";
    Q_EMIT presenterChanged();
}

void QVRtcPrivate::addViewer(const QUuid& callId)
{
    qDebug() << Q_FUNC_INFO << "New viewer: " << callId;
    const QSharedPointer<Call> viewerCall = findCall(callId);
    if (!viewerCall) {
        qWarning() << Q_FUNC_INFO << "Can't add viewer: no call was found with id " << callId;
        return;
    }
    if (viewers.contains(callId)) {
        qWarning() << Q_FUNC_INFO << "Call with id" << callId << "is already viewing presenter";
        return;
    }
    qDebug() << Q_FUNC_INFO << "Setting client id" << callId
             << "as viewer. Current viewers list size: " << viewers.size();
    // Listed before the tracks are looked for. If the presenter shares nothing yet, the call stays
    // a viewer, and onCallRemoteTrackAdded() gives it the track when one arrives.
    viewers.append(callId);
    qDebug() << Q_FUNC_INFO << "New viewers list size: " << viewers.size();

    const QSharedPointer<Call> presenterCall = findCall(presenter);
    const std::shared_ptr<ActiveDisplayVideoCaptureImpl> screenModule = activeDisplayModule(kADScreenKey);
    // A presenter is either a call of its own or an outside one that feeds the screen module
    // through a capturer. With neither there is nothing to forward for now.
    if (!presenterCall && !(screenModule && screenModule->hasSource())) {
        qWarning() << Q_FUNC_INFO << "No presenter in meeting, or no screen track being shared by external presenter";
        return;
    }
    QList<TrackConfig> tracks;
    auto append = [&](const TrackConfig& track) {
        qDebug() << Q_FUNC_INFO << "Appending new track to tracks list. Current size: " << tracks.size();
        tracks.append(track);
        qDebug() << Q_FUNC_INFO << "New tracks list size: " << tracks.size();
    };
    // The screen can come from both kinds of presenter, the camera below only from a presenter
    // with a call.
    if ((presenterCall && presenterCall->hasRemoteTrack(TrackConfig(TrackType::Screen, kScreenId)))
        || (presenterCapturer && screenModule && screenModule->hasSource()))
        append(screenADTrack());
    if (presenterCall && presenterCall->hasRemoteTrack(TrackConfig(TrackType::Camera, kCameraId)))
        append(cameraADTrack());
    // This only asks the viewer's call for the tracks. The presenter's video is connected in
    // onCallLocalTrackAdded(), when the call reports each of them.
    if (!tracks.isEmpty())
        viewerCall->addTracks(tracks);
}

void QVRtcPrivate::removeViewer(const QUuid& callId)
{
    qDebug() << Q_FUNC_INFO << "Viewer: " << callId;
    const QSharedPointer<Call> call = findCall(callId);
    if (!call) {
        qWarning() << Q_FUNC_INFO << "Can't remove viewer: no call was found with id " << callId;
        return;
    }
    if (!viewers.contains(callId)) {
        qWarning() << Q_FUNC_INFO << "Call with id" << callId << "is not in viewers list";
        return;
    }
    qDebug() << Q_FUNC_INFO << "Removing client id" << callId
             << "as viewer. Current viewers list size: " << viewers.size();
    // Must come before removeTracks(): onCallLocalTrackRemoved() detaches the presenter's video
    // only when viewers is empty, so the last viewer has to be off the list by the time that
    // signal arrives.
    viewers.removeAll(callId);
    qDebug() << Q_FUNC_INFO << "New viewers list size: " << viewers.size();
    call->removeTracks({screenADTrack(), cameraADTrack()});
}

void QVRtcPrivate::setActiveDisplayForward(bool forward)
{
    // Kept here besides being passed on, because applyPresenterChange() reads it when it decides
    // whether to create the screen source.
    activeDisplayForward = forward;
    WebRTCCore::instance()->setActiveDisplayForward(forward);
}

bool QVRtcPrivate::setCameraDevice(const VideoDevice& device)
{
    qDebug() << Q_FUNC_INFO << "Device: " << device.name();
    // The fallback serves a call made before init(), which is where m_cameraManager is set.
    CameraManager* manager = m_cameraManager ? m_cameraManager : CameraManager::instance();
    const VideoDevice current = manager->currentDevice();
    // False means that nothing had to change; it does not report a failure.
    if (device.id() == current.id()) {
        qDebug() << Q_FUNC_INFO << "Old device is the same as new device.";
        return false;
    }
    // The order matters. The camera tracks come off in every listed call before the old source is
    // removed, so that no call still depends on it, and they are replaced only after setDevice(),
    // when the new device is the current one.
    for (const QSharedPointer<Call>& call : qAsConst(calls)) {
        qDebug() << Q_FUNC_INFO << "Removing camera device for the call" << call->callId().toString();
        call->removeCameraTrack();
    }
    // current was read before the switch, so it still names the old device.
    WebRTCCore::instance()->removeVideoSource(current);
    manager->setDevice(device);
    for (const QSharedPointer<Call>& call : qAsConst(calls)) {
        qDebug() << Q_FUNC_INFO << "Changing camera device for the call" << call->callId().toString();
        call->replaceCameraTrack();
    }
    return true;
}

std::shared_ptr<ActiveDisplayVideoCaptureImpl> QVRtcPrivate::activeDisplayModule(const QString& key)
{
    // The result is null when no source has this key, when the source is of another class, or when
    // its capture module is of another type. Callers have to test it.
    const auto source = std::dynamic_pointer_cast<CapturerTrackSource>(WebRTCCore::instance()->activeDisplaySource(key));
    if (!source)
        return nullptr;
    return std::dynamic_pointer_cast<ActiveDisplayVideoCaptureImpl>(source->captureModule());
}

// The capturers are shared, so they are cleaned up only when their last user goes. With
// screenUsers holding A and B, releasing A leaves B and they run on; releasing B empties the list
// and cleans them up. An id that is not listed removes nothing, but if the list is empty the
// cleaning runs again.
void QVRtcPrivate::releaseCaptureUser(const QString& trackId, const QUuid& callId)
{
    WebRTCCore* engine = WebRTCCore::instance();
    if (trackId == kScreenId) {
        screenUsers.removeAll(callId);
        // The list does not record whether a desktop or a window was shared, so both capturers are
        // cleaned.
        if (screenUsers.isEmpty()) {
            engine->cleanDesktopCapturer();
            engine->cleanWindowCapturer();
        }
    } else if (trackId == kCameraId) {
        cameraUsers.removeAll(callId);
        if (cameraUsers.isEmpty())
            engine->cleanCameraCapturer();
    }
}

Call* QVRtcPrivate::senderCall()
{
    // sender() is set only while a slot runs because of a signal, so this helper is of use only to
    // such slots.
    Call* call = qobject_cast<Call*>(sender());
    if (!call)
        qWarning() << Q_FUNC_INFO << "The object that emit the signal is null";
    return call;
}

// Does two jobs: it counts the call as a user of its own screen or camera, and it connects a
// viewer's forwarded track to the presenter's video.
void QVRtcPrivate::onCallLocalTrackAdded(QString id)
{
    qDebug() << Q_FUNC_INFO << "Track id: " << id;
    Call* call = senderCall();
    if (!call)
        return;
    if (id == kScreenId)
        screenUsers.append(call->callId());
    else if (id == kCameraId)
        cameraUsers.append(call->callId());
    // What follows concerns forwarded tracks alone. An ordinary screen or camera track has been
    // counted by now and ends at one of these checks, so the warnings are a normal outcome for it.
    if (!viewers.contains(call->callId())) {
        qWarning() << Q_FUNC_INFO << "The call with id" << call->callId() << "is not in the list of viewers";
        return;
    }
    const QSharedPointer<Call> presenterCall = findCall(presenter);
    // An outside presenter has no call. Its capturer feeds the module directly, so there is no
    // incoming track to connect.
    if (!presenterCall) {
        qWarning() << Q_FUNC_INFO << "The presenter is null";
        return;
    }
    QString key;
    TrackConfig presenterTrack;
    if (!forwardedTrack(id, key, presenterTrack)) {
        qWarning() << Q_FUNC_INFO << "The trackConfig added is not the screen or the camera AD track";
        return;
    }
    const std::shared_ptr<ActiveDisplayVideoCaptureImpl> module = activeDisplayModule(key);
    if (!module) {
        qWarning() << Q_FUNC_INFO << "The ActiveDisplayVideoCaputrer is null or have already a source";
        return;
    }
    // The module becomes a sink of the presenter's incoming track and so passes its frames to the
    // source behind the viewers' tracks. For example, screenAD connects the presenter's screen
    // track to the module under ADScreenId.
    presenterCall->addRemoteVideoSink(presenterTrack, module.get());
    module->setHasSource(true);
}

void QVRtcPrivate::onCallLocalTrackRemoved(QString id)
{
    qDebug() << Q_FUNC_INFO << "Track id: " << id;
    Call* call = senderCall();
    if (!call)
        return;
    // Comes before the checks on viewers and presenter, because each call that stops sending its
    // screen or camera must be uncounted, whatever its role.
    releaseCaptureUser(id, call->callId());
    // While viewers remain, the module still has to receive the presenter's video; it is detached
    // with the last of them.
    if (!viewers.isEmpty()) {
        qWarning() << Q_FUNC_INFO << "The list of viewers is not empty";
        return;
    }
    const QSharedPointer<Call> presenterCall = findCall(presenter);
    if (!presenterCall) {
        qWarning() << Q_FUNC_INFO << "The presenter is null";
        return;
    }
    QString key;
    TrackConfig presenterTrack;
    if (!forwardedTrack(id, key, presenterTrack))
        return;
    const std::shared_ptr<ActiveDisplayVideoCaptureImpl> module = activeDisplayModule(key);
    if (!module || !module->hasSource()) {
        qWarning() << Q_FUNC_INFO << "The ActiveDisplayVideoCapturer is null or doesn't have a source";
        return;
    }
    presenterCall->removeRemoteVideoSink(presenterTrack, module.get());
    if (module->videoCapturer() != presenterCapturer.data())
        module->setHasSource(false);
}

void QVRtcPrivate::onCallRemoteTrackAdded(QString id)
{
    qDebug() << Q_FUNC_INFO << "Track id: " << id;
    Call* call = senderCall();
    if (!call)
        return;
    // Forwarding starts from the presenter's incoming tracks alone; those of other calls are
    // ignored.
    if (call->callId() != presenter) {
        qWarning() << Q_FUNC_INFO << "The call that emits the signal" << call->callId() << "is not the presenter"
                   << presenter << "do nothing";
        return;
    }
    // An incoming screen becomes the ScreenAD track with the id screenAD, which each viewer's call
    // is then asked to send.
    const TrackConfig track = viewerTrackFor(id);
    if (track.isNull()) {
        qWarning() << Q_FUNC_INFO << "The trackConfig added is not the screen or the camera AD track";
        return;
    }
    // A matching id is not enough: the sender must also be the very object that the list holds
    // under that id.
    if (findCall(presenter).data() != call)
        return;
    for (const QUuid& viewer : qAsConst(viewers)) {
        if (const QSharedPointer<Call> viewerCall = findCall(viewer))
            viewerCall->addTrack(track);
    }
}

// The counterpart of onCallRemoteTrackAdded(): when the presenter stops sending a track, the
// forwarded track it fed is withdrawn from the viewers' calls.
void QVRtcPrivate::onCallRemoteTrackRemoved(QString id)
{
    qDebug() << Q_FUNC_INFO << "Track id: " << id;
    Call* call = senderCall();
    if (!call)
        return;
    if (call->callId() != presenter && call->callId() != nextPresenter) {
        qWarning() << Q_FUNC_INFO << "The call that emits the signal" << call->callId() << "is neither the presenter"
                   << presenter << "or the next presenter" << nextPresenter << "do nothing";
        return;
    }
    const TrackConfig track = viewerTrackFor(id);
    if (track.isNull())
        return;
    if (findCall(presenter).data() != call)
        return;
    for (const QUuid& viewer : qAsConst(viewers)) {
        if (const QSharedPointer<Call> viewerCall = findCall(viewer))
            viewerCall->removeTrack(track);
    }
}

void QVRtcPrivate::onCallSignalingChanged()
{
    // The call that changed may have been the last busy one. Which call it was does not matter,
    // since all of them are asked.
    if (presenterChangePending && allCallsIdle())
        applyPresenterChange();
}

void QVRtcPrivate::onCallStateChanged()
{
    Call* sent = qobject_cast<Call*>(sender());
    if (!sent)
        return;
    const QUuid id = sent->callId();
    int index = -1;
    // Finds both the position, needed for the removal, and the shared reference; sender() gives
    // only a plain pointer.
    for (int i = 0; i < calls.size(); ++i) {
        if (calls.at(i)->callId() == id) {
            index = i;
            break;
        }
    }
    // A call that has already left the list is ignored, so a repeated Disconnected does no work
    // twice.
    if (index < 0)
        return;
    // Held until the slot ends, whatever the list does meanwhile.
    const QSharedPointer<Call> call = calls.at(index);
    qDebug() << Q_FUNC_INFO << "Call state: " << stateName(call->state());
    switch (call->state()) {
    case Call::Connected:
        // Connecting may be what made the last busy call idle, so a waiting presenter change is
        // tried here too.
        if (presenterChangePending && allCallsIdle())
            applyPresenterChange();
        break;
    case Call::Failed:
        // A lost connection does not end the call by itself; it would stay
        // listed and could hold presenter changes back. Ended on the next
        // turn: the call's other watchers (its session) see it failed first.
        QTimer::singleShot(0, this, [this, weak = call.toWeakRef()] {
            // The weak reference does not keep the call alive until the next turn. By then it may
            // be gone or in another state, so both are checked before it is closed.
            const QSharedPointer<Call> failed = weak.toStrongRef();
            if (failed && failed->state() == Call::Failed)
                closeCall(failed);
        });
        break;
    case Call::Disconnected:
        qDebug() << Q_FUNC_INFO << "Removing call " << id << " from list. Current size: " << calls.size();
        // Off the list first, so that findCall() and allCallsIdle() below no longer see the ended
        // call.
        calls.removeAt(index);
        // Covers the uses for which no localTrackRemoved signal has arrived; otherwise the ended
        // call would keep the capturers in use.
        releaseCaptureUser(kScreenId, id);
        releaseCaptureUser(kCameraId, id);
        qDebug() << Q_FUNC_INFO << "New calls size: " << calls.size();
        if (id == presenter) {
            // Without a waiting change the meeting is left with no presenter; a change already
            // waiting is kept and applied now, even if other calls are busy. If setPresenter() has
            // applied the change itself, the call after it only logs.
            if (!presenterChangePending)
                setPresenter(QUuid(), nullptr);
            applyPresenterChange();
        } else if (presenterChangePending && allCallsIdle()) {
            // The call that held the change back is gone.
            applyPresenterChange();
        }
        // Later signals of the ended call no longer reach this object. The reference taken above
        // keeps the call valid up to here.
        call->disconnect(this);
        break;
    default:
        break;
    }
}

void QVRtcPrivate::onCameraManagerStarted()
{
    // The manager counts as one more camera user under its own uuid, so a call that drops its
    // camera track does not clean up the capturer while the manager is started.
    if (m_cameraManager)
        cameraUsers.append(m_cameraManager->uuid());
}

void QVRtcPrivate::onCameraManagerStopped()
{
    // If calls still use the camera, only the manager's entry goes; the capturer is cleaned up
    // when the last of them releases it.
    if (m_cameraManager)
        releaseCaptureUser(kCameraId, m_cameraManager->uuid());
}

} // namespace qvrtc
