/*
 * Ties one client's session to its real-time call. A call-up creates and accepts the call, whose
 * state changes then drive the session's status and whose remote tracks get video sources.
 * Data-channel records arrive through onDataChannelRawData(), which checks permission and size
 * before a pen stroke becomes a shape or an input event reaches the desktop; the send methods
 * encode records for the other direction. The call is shared state that can be missing at any
 * time, so methods test it first, and dropCall() is the usual way to let go of it. Input a client
 * still holds down is released whenever it loses control.
 */
#include "meeting/kinds/webrtcsession.h"

#include "app/core/appenvironment.h"
#include "app/core/settingsmanager.h"
#include "media/mediamanager.h"
#include "rtc/qvrtc.h"
#include "rtc/qvrtcsignalingimpl.h"
#include "rtc/videosource.h"
#include "signaling/signalingvocabulary.h"
#include "signaling/webrtcsignaling.h"
#include "whiteboard/penmodel.h"

#include <QDebug>
#include <QJsonDocument>
#include <QMetaType>

namespace nuvel {

namespace {

// Queued connections can carry this type only once it is registered, so it happens during static
// initialisation, before any call exists. The constructor's Q_UNUSED keeps the constant from being
// reported as unused.
const int kDataChannelErrorType =
    qRegisterMetaType<qvrtc::Call::DataChannelError>("qvrtc::Call::DataChannelError");

// Remote tracks that get a source; the table of track labels.
struct TrackRow
{
    const char* label;
    qvrtc::TrackType type;
};

// trackFor() accepts the labels in this table and no others, so a remote track with a label not
// listed here gets no source.
constexpr TrackRow kTracks[] = {
    {signaling::Value::ScreenTrack, qvrtc::TrackType::Screen}, {signaling::Value::CameraTrack, qvrtc::TrackType::Camera},
    {signaling::Value::AudioTrack, qvrtc::TrackType::Audio},       {"screenAD", qvrtc::TrackType::ScreenAD},
    {"cameraAD", qvrtc::TrackType::CameraAD}, {"audioloopback", qvrtc::TrackType::AudioLoopback},
};

// The remote video tracks a sink is attached to; audio tracks get an empty description.
qvrtc::TrackConfig sinkTrackFor(const QString& id)
{
    // The outer list admits video labels and the table supplies the type: "camera" gives a Camera
    // track, while "audio" is in the table but not in the list and gives the empty description.
    for (const char* label : {"camera", "screen", "screenAD", "cameraAD"})
        if (id == QLatin1String(label))
            for (const TrackRow& row : kTracks)
                if (id == QLatin1String(row.label))
                    return qvrtc::TrackConfig(row.type, id);
    return qvrtc::TrackConfig();
}

} // namespace

WebRTCSession::WebRTCSession(const QJsonObject& node, QObject* parent)
    : Session(node, parent)
{
    Q_UNUSED(kDataChannelErrorType);
    qDebug() << Q_FUNC_INFO << QJsonDocument(node).toJson(QJsonDocument::Compact).constData();
    // The client's node says "connecting" until its status first changes.
    setNodeConnectionStatus(1);
    m_signaling = new WebRTCSignaling(node.value(QLatin1String(signaling::Key::Uid)).toString(), this);
    // Without an implementation nothing is connected here, and init() later closes the session.
    if (QvrtcSignalingImpl* impl = m_signaling->qvrtcSignaling()) {
        connect(impl, &qvrtc::SignalingInterface::callUpReceived, this, &WebRTCSession::onCallUpReceived);
        connect(impl, &qvrtc::SignalingInterface::sendFileReceived, this, &WebRTCSession::onSendFileReceived);
    }
    // Limits how long close() waits for the call to end. It fires once per start.
    m_closeTimer.setSingleShot(true);
    m_closeTimer.setInterval(kCloseTimeoutMs);
    connect(&m_closeTimer, &QTimer::timeout, this, &WebRTCSession::onCloseTimeout);
}

WebRTCSession::~WebRTCSession()
{
    // Keys or buttons the client was holding would otherwise stay pressed on the desktop after it
    // is gone.
    LinuxAPIHelper::releaseHeldInput(m_input);
    // Deleted here and not left to the QObject parent, which would do it only after this class's
    // members are gone.
    delete m_signaling;
    m_signaling = nullptr;
    // The call is shared and may outlive this session, so its connections are cut before the
    // reference is given up.
    if (m_call)
        disconnect(m_call.data(), nullptr, this, nullptr);
    m_call.reset();
}

// Labels match exactly, including case. The result is empty for an unknown label, so callers must
// test it unless the label is a fixed one from the table.
std::optional<qvrtc::TrackConfig> WebRTCSession::trackFor(const QString& label)
{
    for (const TrackRow& row : kTracks)
        if (label == QLatin1String(row.label))
            return qvrtc::TrackConfig(row.type, label);
    return std::nullopt;
}

void WebRTCSession::init()
{
    if (!m_signaling || !m_signaling->qvrtcSignaling()) {
        qWarning() << Q_FUNC_INFO << "WebRTCSignaling is null or QvrtcSignaling is null. Close the session";
        close();
        return;
    }
    setStatus(SessionInitialized);
}

void WebRTCSession::makingPresenter()
{
    // The base class takes on the presenter role even without a call; the real-time layer is told
    // only if there is one.
    Session::makingPresenter();
    if (!m_call) {
        qWarning() << Q_FUNC_INFO << "The call has not been established";
        return;
    }
    qDebug() << Q_FUNC_INFO << "Making presenter the call" << m_call->callId();
    qvrtc::QVRtc::instance()->setPresenter(m_call->callId(), nullptr);
}

void WebRTCSession::stopPresenter()
{
    Session::stopPresenter();
    // A former presenter must not leave a key or button pressed on the desktop.
    LinuxAPIHelper::releaseHeldInput(m_input);
    // This is the overload that takes the uid, not a call back into this method.
    Q_EMIT stopPresenter(uid());
}

void WebRTCSession::enableTrack(const QString& label, const bool& enable)
{
    if (!m_call) {
        qWarning() << Q_FUNC_INFO << "The Call doesn't exist.";
        return;
    }
    const auto track = trackFor(label);
    if (!track)
        return;
    if (enable)
        m_call->addTrack(*track);
    else
        m_call->removeTrack(*track);
}

void WebRTCSession::enableScreenTrack(const bool& enable)
{
    enableTrack(QStringLiteral("screen"), enable);
}

void WebRTCSession::enableCameraTrack(const bool& enable)
{
    enableTrack(QStringLiteral("camera"), enable);
}

void WebRTCSession::enableAudioTrack(const bool& enable)
{
    enableTrack(QLatin1String(signaling::Value::AudioTrack), enable);
}

void WebRTCSession::wantViewPresenter(const bool& view)
{
    if (!m_call) {
        qWarning() << Q_FUNC_INFO << "The call has not been established";
        return;
    }
    if (view)
        qvrtc::QVRtc::instance()->addViewer(m_call->callId());
    else
        qvrtc::QVRtc::instance()->removeViewer(m_call->callId());
}

void WebRTCSession::mutePlayer(const bool& mute)
{
    if (!m_call)
        return;
    // The result is used unchecked because "audioloopback" is in the track table; removing that
    // row would break this line. Muting turns off the incoming direction only.
    m_call->enableTrack(*trackFor(QStringLiteral("audioloopback")), qvrtc::PeerConfig::Incoming, !mute);
}

void WebRTCSession::close()
{
    // Disconnecting is set first so that the handlers of the call's end can tell a requested
    // ending from a sudden one.
    setStatus(SessionDisconnecting);
    removeRenderItems();
    LinuxAPIHelper::releaseHeldInput(m_input);
    // With no call there is no state change to wait for, so the session ends at once.
    if (!m_call) {
        setStatus(SessionDisconnected);
        return;
    }
    // Started before the hang-up, so that dropCall() can stop it even if the call ends while
    // hangUp() is still running.
    m_closeTimer.start();
    m_call->hangUp();
}

void WebRTCSession::onCloseTimeout()
{
    if (!m_call || m_call->state() == qvrtc::Call::Disconnected)
        return;
    qWarning() << Q_FUNC_INFO << "The call" << m_call->callId() << "did not end after hang-up; closing it";
    // This copy keeps the call alive after dropCall() has reset the member. Dropping first also
    // cuts the signals, so closing the call cannot re-enter onCallStateChanged(), and the status
    // has to be set by hand below.
    const QSharedPointer<qvrtc::Call> call = m_call;
    dropCall();
    qvrtc::QVRtc::instance()->closeCall(call);
    // The session passes through disconnecting before disconnected, as it does when the call ends
    // by itself.
    if (status() != SessionDisconnecting)
        setStatus(SessionDisconnecting);
    setStatus(SessionDisconnected);
}

void WebRTCSession::_initCall(const QUuid& callId)
{
    // There is one call at a time: a further call-up keeps the existing call, whatever id it
    // brings.
    if (m_call) {
        qDebug() << Q_FUNC_INFO << "Call already created";
        return;
    }
    m_call = qvrtc::QVRtc::instance()->createCall(callId);
    // The member stays null when creation fails, which onCallUpReceived() tests before accepting.
    if (!m_call)
        return;
    // Signaling and the download path are set before the caller accepts the call.
    m_call->setSignalingInterface(m_signaling->qvrtcSignaling());
    m_call->setDownloadPath(AppEnvironment::instance()->mediaFolder().absolutePath());

    // The connections use the plain pointer and hold no reference to the call. They have this
    // session as receiver, so dropCall() can remove them with a single disconnect.
    qvrtc::Call* call = m_call.data();
    connect(call, &qvrtc::Call::stateChanged, this, &WebRTCSession::onCallStateChanged);
    connect(call, &qvrtc::Call::localTrackAdded, this, &WebRTCSession::onLocalTrackAdded);
    connect(call, &qvrtc::Call::localTrackRemoved, this, &WebRTCSession::onLocalTrackRemoved);
    connect(call, &qvrtc::Call::remoteTrackAdded, this, &WebRTCSession::onRemoteTrackAdded);
    connect(call, &qvrtc::Call::remoteTrackRemoved, this, &WebRTCSession::onRemoteTrackRemoved);
    connect(call, &qvrtc::Call::localReportCompleted, this, &WebRTCSession::onLocalReportCompleted);
    connect(call, &qvrtc::Call::remoteReportCompleted, this, &WebRTCSession::onRemoteReportCompleted);
    connect(call, &qvrtc::Call::dataChannelRawData, this, &WebRTCSession::onDataChannelRawData);
    // A lost record may have been the release of a key or button, so whatever is held is let go.
    connect(call, &qvrtc::Call::dataChannelRawDataDropped, this, [this] { LinuxAPIHelper::releaseHeldInput(m_input); });
    connect(call, &qvrtc::Call::dataChannelMessage, this, &WebRTCSession::dataChannelMessage);
    connect(call, &qvrtc::Call::dataChannelError, this, &WebRTCSession::dataChannelError);
    connect(call, &qvrtc::Call::sendFileCompleted, this, &WebRTCSession::sendFileCompleted);
    connect(call, &qvrtc::Call::sendFileCanceled, this, &WebRTCSession::sendFileCanceled);
    connect(call, &qvrtc::Call::sendFileProgress, this, &WebRTCSession::sendFileProgress);
    connect(call, &qvrtc::Call::sendFileRejected, this, &WebRTCSession::sendFileRejected);
    connect(call, &qvrtc::Call::receiveFileCompleted, this, &WebRTCSession::receiveFileCompleted);
    connect(call, &qvrtc::Call::receiveFileCanceled, this, &WebRTCSession::receiveFileCanceled);
    connect(call, &qvrtc::Call::receiveFileProgress, this, &WebRTCSession::receiveFileProgress);
}

void WebRTCSession::onCallUpReceived(QUuid callId)
{
    _initCall(callId);
    if (!m_call) {
        qWarning() << Q_FUNC_INFO << "The Call wasn't created.";
        return;
    }
    m_call->acceptCall();
}

void WebRTCSession::dropCall()
{
    // The order matters: the timer must not fire for a call that is gone, and the signals are cut
    // before the reference is released so that nothing more arrives from it. Calling this without
    // a call is harmless.
    m_closeTimer.stop();
    if (m_call)
        disconnect(m_call.data(), nullptr, this, nullptr);
    m_call.reset();
    LinuxAPIHelper::releaseHeldInput(m_input);
}

void WebRTCSession::onCallStateChanged()
{
    if (!m_call) {
        qWarning() << Q_FUNC_INFO << "The Call doesn't exist.";
        return;
    }
    switch (m_call->state()) {
    case qvrtc::Call::Idle:
        setStatus(SessionIdle);
        break;
    case qvrtc::Call::Created:
        setStatus(SessionInitialized);
        break;
    case qvrtc::Call::Connecting:
        setStatus(SessionConnecting);
        break;
    case qvrtc::Call::Connected:
        setStatus(SessionConnected);
        break;
    case qvrtc::Call::Disconnecting:
        setStatus(SessionDisconnecting);
        break;
    case qvrtc::Call::Disconnected:
        // The call is dropped before the status changes, so code reacting to the status already
        // finds no call. Nothing after this line in this case may use m_call.
        dropCall();
        // A call may end without saying it was ending.
        if (status() != SessionDisconnecting)
            setStatus(SessionDisconnecting);
        setStatus(SessionDisconnected);
        break;
    case qvrtc::Call::Failed:
        setStatus(SessionFailed);
        // A failed call is ended, so the session leaves the meeting; the
        // meeting's removal of the session may have ended it already.
        if (m_call)
            m_call->hangUp();
        break;
    case qvrtc::Call::Closed:
        setStatus(SessionClosed);
        break;
    }
}

void WebRTCSession::onRemoteTrackAdded(QString id)
{
    if (!m_call) {
        qWarning() << Q_FUNC_INFO << "The Call doesn't exist.";
        return;
    }
    if (!activeDisplay() && !splitView()) {
        qWarning() << Q_FUNC_INFO << "Client " << uid() << name()
                   << "Not allowed to share a stream without being presenter or invited to grid view."
                   << "Removing client from meeting.";
        // The whole session is closed, not just the track, because a client without a role may not
        // send media.
        close();
        return;
    }
    if (!trackFor(id)) {
        qWarning() << Q_FUNC_INFO << "No source for the remote track" << id;
        return;
    }
    // Sources are kept by label after a track is removed, so a track that comes back reuses its
    // source. The null test also covers an entry that is not a video source.
    auto* source = qobject_cast<qvrtc::VideoSource*>(m_sources.value(id));
    if (!source) {
        source = new qvrtc::VideoSource(this);
        m_sources.insert(id, source);
    }
    // The new source is already in the map, so this loop gives it the surface along with the
    // others.
    if (QObject* item = getSurfaceItem()) {
        for (mediaflux::QTVideoSource* each : std::as_const(m_sources))
            if (each)
                each->setRenderItem(item);
    }
    // For audio labels the description is empty, as sinkTrackFor() gives a type to video labels
    // only.
    m_call->addRemoteVideoSink(sinkTrackFor(id), source);
    m_remoteTracks.insert(id);
    // A call whose picture is on screen must keep talking, or it is gone.
    m_call->setPresenting(true);
    // In split view, sound from a client that is not maximized starts muted.
    if (splitView() && id == QLatin1String("audioloopback") && !isMaximized())
        mutePlayer(true);
    Q_EMIT remoteTrackAdded(id);
}

void WebRTCSession::onRemoteTrackRemoved(QString id)
{
    if (!m_call) {
        qWarning() << Q_FUNC_INFO << "The Call doesn't exist.";
        return;
    }
    if (!m_sources.contains(id)) {
        qWarning() << Q_FUNC_INFO << id << "not exists";
        return;
    }
    auto* source = qobject_cast<qvrtc::VideoSource*>(m_sources.value(id));
    // The source stays in the map; only its sink is detached below, ready for the track to return.
    if (!source)
        return;
    m_call->removeRemoteVideoSink(sinkTrackFor(id), source);
    m_remoteTracks.remove(id);
    // With "screen" and "audioloopback" live, removing "screen" leaves the call presenting;
    // removing the second one ends that.
    m_call->setPresenting(!m_remoteTracks.isEmpty());
    Q_EMIT remoteTrackRemoved(id);
}

void WebRTCSession::onRemoteReportCompleted(QString descriptor, QString report)
{
    // Reports can still arrive after the role has ended, so the figures are cleared rather than
    // left at their last values.
    if (!activeDisplay() && !splitView()) {
        setScreenStats(QString());
        setAudioloopbackStats(QString());
        return;
    }
    if (descriptor == QLatin1String("screen"))
        setScreenStats(report);
    else if (descriptor == QLatin1String("audioloopback"))
        setAudioloopbackStats(report);
}

void WebRTCSession::onLocalTrackAdded(QString) {}

void WebRTCSession::onLocalTrackRemoved(QString) {}

void WebRTCSession::onLocalReportCompleted(QString, QString) {}

void WebRTCSession::onSendFileReceived(QUuid callId, QUuid fileId)
{
    if (!m_call) {
        qWarning() << Q_FUNC_INFO << "The Call doesn't exist.";
        return;
    }
    // The general setting is tested first, so with sharing off even a reserved upload is rejected.
    if (!SettingsManager::instance()->fileSharing()) {
        qWarning() << Q_FUNC_INFO << "File sharing is off: rejecting the file" << fileId << "of" << uid();
        m_signaling->qvrtcSignaling()->rejectFile(callId, fileId);
        return;
    }
    // Bytes reach the media folder only for an upload the media list reserved room for.
    const QString id = fileId.toString(QUuid::WithoutBraces);
    // Without a media list every offer is rejected. The upload must be listed and must also belong
    // to this client, so one client cannot send under an id reserved for another.
    if (!m_mediaList || !m_mediaList->isOnUploadingList(id) || !m_mediaList->isUploadingFrom(id, uid())) {
        qWarning() << Q_FUNC_INFO << "Rejecting the file" << fileId << "of" << uid() << ": it is not one of its uploads";
        m_signaling->qvrtcSignaling()->rejectFile(callId, fileId);
        return;
    }
    // The file may be no larger than the room reserved for it.
    m_call->acceptFile(callId, fileId, quint64(m_mediaList->uploadReservation(id)));
}

void WebRTCSession::setMediaList(media::MediaManager* mediaList)
{
    m_mediaList = mediaList;
}

void WebRTCSession::setScaledSize(QSize scaledSize)
{
    // This size and the screen size are passed along with the pointer position when mouse and
    // wheel events are injected, so both need to be set before input arrives.
    m_scaledSize = scaledSize;
}

void WebRTCSession::setScreenSize(QSize screenSize)
{
    m_screenSize = screenSize;
}

void WebRTCSession::sendFileEvent(QUrl filePath, QString fileId)
{
    if (!m_call) {
        qWarning() << Q_FUNC_INFO << "Call is not created.";
        return;
    }
    const QUuid id(fileId);
    // A null id would later stand for "every file" in a cancel.
    if (id.isNull()) {
        qWarning() << Q_FUNC_INFO << "Refusing to send a file under an id that is not a UUID:" << fileId;
        return;
    }
    m_call->sendFile(filePath, id);
}

void WebRTCSession::cancelSendFile(QUuid fileId)
{
    if (!m_call) {
        qWarning() << Q_FUNC_INFO << "Call is not created.";
        return;
    }
    m_call->cancelSendFile(fileId);
}

void WebRTCSession::sendRecord(const QByteArray& record, const char* signature)
{
    // The signature is the caller's Q_FUNC_INFO, so the warning names the method that wanted to
    // send. The record is dropped, not queued.
    if (!m_call) {
        qWarning() << signature << "The Call doesn't exist.";
        return;
    }
    m_call->sendRawData(record);
}

void WebRTCSession::sendMouseEvent(bool accepted, int button, int buttons, int modifiers, bool wasHeld, int x, int y)
{
    DataChannelMouseEvent record;
    record.accepted = accepted;
    record.button = button;
    record.buttons = buttons;
    record.wasHeld = wasHeld;
    record.modifiers = modifiers;
    record.x = x;
    record.y = y;
    sendRecord(encodeDataChannelRecord(record), Q_FUNC_INFO);
}

void WebRTCSession::sendWheelEvent(bool accepted, QPoint angleDelta, int buttons, int modifiers, QPoint pixelDelta,
                                   int x, int y)
{
    DataChannelWheelEvent record;
    record.accepted = accepted;
    record.angleDelta = angleDelta;
    record.buttons = buttons;
    record.modifiers = modifiers;
    record.pixelDelta = pixelDelta;
    record.x = x;
    record.y = y;
    sendRecord(encodeDataChannelRecord(record), Q_FUNC_INFO);
}

void WebRTCSession::_sendKeyboardEvent(const DataChannelKeyboardEventType& type, const unsigned int& key,
                                       const unsigned int& modifiers, bool isUnicode)
{
    DataChannelKeyboardEvent record;
    record.type = type;
    record.key = key;
    record.modifiers = modifiers;
    record.isUnicode = isUnicode;
    sendRecord(encodeDataChannelRecord(record), Q_FUNC_INFO);
}

void WebRTCSession::sendKeyboardPressEvent(QString key, uint modifiers, bool isUnicode)
{
    // One record goes out per UTF-16 unit: "A" sends 65, while a character outside the basic
    // plane, such as an emoji, sends two records.
    for (const QChar unit : std::as_const(key))
        _sendKeyboardEvent(KeyPress, unit.unicode(), modifiers, isUnicode);
}

void WebRTCSession::sendKeyboardReleaseEvent(QString key, uint modifiers, bool isUnicode)
{
    for (const QChar unit : std::as_const(key))
        _sendKeyboardEvent(KeyRelease, unit.unicode(), modifiers, isUnicode);
}

void WebRTCSession::sendKeyboardTextEvent(QString key)
{
    // Each unit is pressed and released before the next: "ab" sends a down, a up, b down, b up.
    // Modifiers are 0 since the text already holds the final characters.
    for (const QChar unit : std::as_const(key)) {
        _sendKeyboardEvent(KeyPress, unit.unicode(), 0, true);
        _sendKeyboardEvent(KeyRelease, unit.unicode(), 0, true);
    }
}

void WebRTCSession::sendQtKeyboardPressEvent(Qt::Key key, uint modifiers)
{
    // Here the value is a Qt key code and not a character, which the false flag tells the other
    // side.
    _sendKeyboardEvent(KeyPress, static_cast<unsigned int>(key), modifiers, false);
}

void WebRTCSession::sendQtKeyboardReleaseEvent(Qt::Key key, uint modifiers)
{
    _sendKeyboardEvent(KeyRelease, static_cast<unsigned int>(key), modifiers, false);
}

void WebRTCSession::notifyShapeAdded(const ShapeModel* shape, double, double)
{
    // Shapes drawn while the session is not connected are not kept for later.
    if (status() != SessionConnected) {
        qWarning() << Q_FUNC_INFO << "Session" << name() << "is not in the Connected state, current state:"
                   << statusText(status());
        return;
    }
    if (!shape)
        return;
    _sendCreatePenEvent(shape);
}

void WebRTCSession::_sendCreatePenEvent(const ShapeModel* shape)
{
    const auto record = penRecordFromShape(shape);
    // A shape that has no pen record is skipped silently.
    if (!record)
        return;
    sendRecord(encodeDataChannelRecord(*record), Q_FUNC_INFO);
}

bool WebRTCSession::screenShown() const
{
    // The call is tested first because the last comparison reads its id. The client must have a
    // live screen track, have its screen enabled and be the presenter known to the real-time
    // layer.
    return m_call && screenEnabled() && m_remoteTracks.contains(QLatin1String(signaling::Value::ScreenTrack))
        && qvrtc::QVRtc::instance()->presenterId() == m_call->callId();
}

void WebRTCSession::onDataChannelRawData(QByteArray data)
{
    // In moderator mode this turns away pen records too, before anything is parsed, and the signal
    // reports which client was refused. Without that mode the check for input comes further down.
    if (!inputAllowed() && SettingsManager::instance()->moderatorMode()) {
        qWarning() << Q_FUNC_INFO << "Client" << uid() << "Request to send a datachannel event rejected."
                   << "Moderator mode is enabled";
        Q_EMIT dataChannelRequestRejected(uid());
        return;
    }
    const DataChannelRecordRead read = readDataChannelRecord(data.constData(), static_cast<std::size_t>(data.size()));
    switch (read.status) {
    case DataChannelRecordRead::Ok:
        break;
    // Records of an unknown kind are ignored without a log line.
    case DataChannelRecordRead::UnknownKind:
        return;
    case DataChannelRecordRead::BadSize:
        // The limiter decides whether to log, so a stream of bad records does not have to fill the
        // log; the record is dropped either way.
        if (m_badRecordLog.shouldLog())
            qWarning() << Q_FUNC_INFO << "Dropping a data-channel record of kind" << read.kind << "with"
                       << data.size() << "bytes from" << uid();
        return;
    }
    // Reading the record is valid because only the Ok status gets this far. Pen strokes are
    // handled before the presenter check, so outside moderator mode a client that is not
    // presenting can still draw.
    if (const auto* pen = std::get_if<DataChannelPenEvent>(&*read.record)) {
        receivePen(*pen);
        return;
    }
    // Only the presenter whose screen is shown controls the receiver's desktop.
    if (!inputAllowed()) {
        if (m_notPresenterLog.shouldLog())
            qWarning() << Q_FUNC_INFO << "Dropping input records of" << uid() << "which is not presenting";
        return;
    }
    injectRecord(*read.record);
}

void WebRTCSession::injectRecord(const DataChannelRecord& record)
{
    // The record holds one kind at a time, and get_if gives null for the others. A pen record
    // would match no branch and do nothing.
    if (const auto* mouse = std::get_if<DataChannelMouseEvent>(&record)) {
        LinuxAPIHelper::injectMouseEvent(mouse->accepted, mouse->button, mouse->buttons, QPoint(mouse->x, mouse->y),
                                         m_scaledSize, m_screenSize, m_input);
    } else if (const auto* wheel = std::get_if<DataChannelWheelEvent>(&record)) {
        // Only the vertical part of the wheel's angle is used; the horizontal part and the pixel
        // delta are ignored.
        LinuxAPIHelper::injectWheelEvent(wheel->accepted, wheel->angleDelta.y(), QPoint(wheel->x, wheel->y),
                                         m_scaledSize, m_screenSize, m_input);
    } else if (const auto* key = std::get_if<DataChannelKeyboardEvent>(&record)) {
        // A type that is neither press nor release, which a client could send, injects nothing.
        if (key->type == KeyPress)
            LinuxAPIHelper::injectKeyPress(key->key, key->modifiers, key->isUnicode, m_input);
        else if (key->type == KeyRelease)
            LinuxAPIHelper::injectKeyRelease(key->key, key->modifiers, key->isUnicode, m_input);
    }
}

void WebRTCSession::receivePen(const DataChannelPenEvent& record)
{
    std::unique_ptr<PenModel> model = penModelFromRecord(record);
    // A record that yields no model ends here, so the signal never carries null.
    if (!model)
        return;
    // The receivers of the signal take the shape (the whiteboard adds it).
    Q_EMIT shapeReceived(model.release());
}

} // namespace nuvel
