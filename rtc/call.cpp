/*
 * Runs one call by tying together the signalling interface, the peer connection and the data
 * channel manager. Incoming messages go to the peer or the manager once their call id matches, and
 * what the peer produces goes back out through signalling or as signals of the call. Track changes
 * and the close of a local hang-up are queued on the action worker and released by a timer. The
 * state follows the peer, except that hanging up, closing and a long silence also set it directly.
 */
#include "rtc/call.h"

#include "rtc/actionworker.h"
#include "rtc/datachannelmanager.h"
#include "rtc/peer.h"
#include "rtc/signalinginterface.h"

#include <QDebug>
#include <QMetaEnum>

namespace qvrtc {

namespace {

const char* kNoSignaling = "Not SignalingInterface implementation setted.";
const char* kNoPeer = "Peer connection is NULL";
const char* kNoWorker = "ActionWorker is NULL";
const char* kNoManager = "DataChannelManager is NULL";

QString stateKey(Call::State state)
{
    // A value outside the enum has no key, and the result is then an empty string.
    return QString::fromLatin1(QMetaEnum::fromType<Call::State>().valueToKey(state));
}

} // namespace

Call::Call(const QUuid& callId, const IceServers& iceServers, QObject* parent)
    : QObject(parent)
    , m_callId(callId)
{
    // Each start gives one doActions; queueTracks and hangUp start it again for the next batch.
    m_actionTimer.setSingleShot(true);

    m_peer = new Peer(PeerConfig(), iceServers, this);
    connect(m_peer, &Peer::stateChanged, this, &Call::onPeerStateChanged);
    connect(m_peer, &Peer::sdpCreated, this, &Call::onSdpCreated);
    connect(m_peer, &Peer::iceAdded, this, &Call::onIceAdded);
    connect(m_peer, &Peer::remoteTrackAdded, this, &Call::onRemoteTrackAdded);
    connect(m_peer, &Peer::remoteTrackRemoved, this, &Call::onRemoteTrackRemoved);
    connect(m_peer, &Peer::localTrackAdded, this, &Call::onLocalTrackAdded);
    connect(m_peer, &Peer::localTrackRemoved, this, &Call::onLocalTrackRemoved);
    connect(m_peer, &Peer::localReportCompleted, this, &Call::onLocalReportCompleted);
    connect(m_peer, &Peer::remoteReportCompleted, this, &Call::onRemoteReportCompleted);
    connect(m_peer, &Peer::dataChannelAdded, this, &Call::onDataChannelAdded);
    connect(m_peer, &Peer::signalingChanged, this, &Call::signalingChanged);

    // Created without a parent, so the destructor has to delete it.
    m_dataChannelManager = new DataChannelManager();
    connect(m_dataChannelManager, &DataChannelManager::message, this, &Call::dataChannelMessage);
    connect(m_dataChannelManager, &DataChannelManager::rawData, this, &Call::dataChannelRawData);
    connect(m_dataChannelManager, &DataChannelManager::rawDataDropped, this, &Call::dataChannelRawDataDropped);
    // The client would otherwise go on sending a file that can no longer be whole.
    connect(m_dataChannelManager, &DataChannelManager::receiveFileFailed, this, [this](const QUuid& fileId) {
        if (m_signaling)
            m_signaling->cancelReceiveFile(m_callId, fileId);
    });
    connect(m_dataChannelManager, &DataChannelManager::error, this, &Call::onDataChannelError);
    connect(m_dataChannelManager, &DataChannelManager::fileReceived, this, &Call::onFileReceived);
    connect(m_dataChannelManager, &DataChannelManager::sendFileCompleted, this, [this](const QUuid& fileId) {
        // The entry leaves the map before the signal goes out, so a listener already finds the
        // file gone. The three handlers below for canceled and completed files keep the same
        // order.
        removeFile(m_sentFiles, fileId, "sent");
        Q_EMIT sendFileCompleted(fileId);
    });
    connect(m_dataChannelManager, &DataChannelManager::sendFileProgress, this, &Call::sendFileProgress);
    connect(m_dataChannelManager, &DataChannelManager::sendFileCanceled, this, [this](const QUuid& fileId) {
        removeFile(m_sentFiles, fileId, "sent");
        Q_EMIT sendFileCanceled(fileId);
    });
    connect(m_dataChannelManager, &DataChannelManager::receiveFileCompleted, this, [this](const QUuid& fileId) {
        removeFile(m_receivedFiles, fileId, "received");
        Q_EMIT receiveFileCompleted(fileId);
    });
    connect(m_dataChannelManager, &DataChannelManager::receiveFileProgress, this, &Call::receiveFileProgress);
    connect(m_dataChannelManager, &DataChannelManager::receiveFileCanceled, this, [this](const QUuid& fileId) {
        removeFile(m_receivedFiles, fileId, "received");
        Q_EMIT receiveFileCanceled(fileId);
    });
    qRegisterMetaType<Call::DataChannelError>();
    // The short name is registered as well, so lookups by the unqualified type name, as written in
    // a signal's signature, also resolve.
    qRegisterMetaType<Call::DataChannelError>("DataChannelError");

    connect(&m_actionTimer, &QTimer::timeout, this, &Call::doActions);
    m_actionWorker = ActionWorker::create(true);
    m_actionWorker->setPeer(m_peer);
    connect(&m_statsTimer, &QTimer::timeout, this, &Call::getRemoteStatsTimer);
    // Ticks from construction on, before there is a connection; checkArrivals ignores the ticks
    // until the call is Connected.
    m_statsTimer.start(kStatsIntervalMs);
}

Call::~Call()
{
    // The worker holds a pointer to the peer, so it is cleared and destroyed before the peer goes.
    if (m_actionWorker) {
        m_actionWorker->clear();
        ActionWorker::destroy(m_actionWorker);
        m_actionWorker = nullptr;
    }
    // With no interface set, anything the peer produces during the close is logged and not sent.
    // closePeer can still emit stateChanged, so listeners may be called while the call is being
    // destroyed.
    m_signaling = nullptr;
    closePeer();
    // Deleted here rather than later: the manager joins its workers, which
    // must not outlive the peer's data channel.
    m_dataChannelManager->disconnect(this);
    delete m_dataChannelManager;
    m_dataChannelManager = nullptr;
    // Disconnected first, so signals from the peer's own destruction do not reach this
    // half-destroyed object.
    m_peer->disconnect(this);
    delete m_peer;
    m_peer = nullptr;
    m_statsTimer.disconnect(this);
}

QUuid Call::callId() const
{
    return m_callId;
}

Call::State Call::state() const
{
    return m_state;
}

// Emits only on a real change, and stores the value first so that handlers calling state() read
// the new one.
void Call::setState(State state)
{
    if (m_state == state)
        return;
    qDebug() << "Call state:" << stateKey(m_state) << "->" << stateKey(state);
    m_state = state;
    Q_EMIT stateChanged();
}

// Logs a missing peer and returns null; callers test the result and skip their step.
Peer* Call::livePeer() const
{
    if (!m_peer)
        qWarning() << kNoPeer;
    return m_peer;
}

SignalingInterface* Call::liveSignaling() const
{
    if (!m_signaling)
        qWarning() << kNoSignaling;
    return m_signaling;
}

// The interface's signals reach each call connected to it, so the handlers of incoming messages
// use this to drop those meant for another call.
bool Call::isForMe(const QUuid& callId) const
{
    if (callId == m_callId)
        return true;
    qWarning() << "The message is not for me. Discarding it";
    return false;
}

// The states in which there is a connection to close. Idle and Failed are not among them, so
// hanging up from those goes straight to Disconnected.
bool Call::isActive() const
{
    return m_state == Created || m_state == Connecting || m_state == Connected;
}

void Call::setSignalingInterface(SignalingInterface* signaling)
{
    // Without this, messages from a replaced interface would still arrive, and setting the same
    // interface twice would handle each message twice.
    if (m_signaling)
        m_signaling->disconnect(this);
    m_signaling = signaling;
    if (!m_signaling) {
        qWarning() << kNoSignaling;
        return;
    }
    connect(m_signaling, &SignalingInterface::iceReceived, this, &Call::onIceReceived);
    connect(m_signaling, &SignalingInterface::sdpReceived, this, &Call::onSdpReceived);
    connect(m_signaling, &SignalingInterface::hangUpReceived, this, &Call::onHangUpReceived);
    connect(m_signaling, &SignalingInterface::acceptCallReceived, this, &Call::onAcceptCallReceived);
    connect(m_signaling, &SignalingInterface::trackUuidReceived, this, &Call::onTrackUuidReceived);
    connect(m_signaling, &SignalingInterface::acceptFileReceived, this, &Call::onAcceptFileReceived);
    connect(m_signaling, &SignalingInterface::rejectFileReceived, this, &Call::onRejectFileReceived);
    connect(m_signaling, &SignalingInterface::cancelSendFileReceived, this, &Call::onCancelSendFileReceived);
    connect(m_signaling, &SignalingInterface::cancelReceiveFileReceived, this, &Call::onCancelReceiveFileReceived);
}

void Call::setDownloadPath(const QString& path)
{
    if (!m_dataChannelManager) {
        qWarning() << kNoManager;
        return;
    }
    m_dataChannelManager->setDownloadPath(path);
}

void Call::callUp()
{
    if (SignalingInterface* signaling = liveSignaling())
        signaling->callUp(m_callId);
}

void Call::acceptCall()
{
    if (SignalingInterface* signaling = liveSignaling())
        signaling->acceptCall(m_callId);
}

// The local hang-up. It tells the other side first and then queues the close behind track actions
// already waiting, unlike closePeer, which closes at once.
void Call::hangUp()
{
    // Sent in whatever state the call is, so a second hangUp sends a second message.
    if (m_signaling)
        m_signaling->hangUp(m_callId);
    if (!m_peer) {
        qWarning() << kNoPeer;
        setState(Disconnected);
        return;
    }
    if (isActive()) {
        if (!m_actionWorker) {
            qWarning() << kNoWorker;
            return;
        }
        // Restarting the timer lets waiting track actions and CLOSE go out in one batch.
        m_actionTimer.stop();
        m_actionWorker->addAction(TrackAction(TrackAction::CLOSE));
        m_actionTimer.start(kActionDelayMs);
        // Set at once although the close comes later: from here a further hangUp or closePeer
        // finds the call inactive and does not close again. Disconnected follows when the peer
        // reports Closed.
        setState(Disconnecting);
        return;
    }
    qDebug() << Q_FUNC_INFO << "Not adding CLOSE action as call is not active."
             << "Current state:" << stateKey(m_state);
    if (m_state != Disconnecting && m_state != Disconnected)
        setState(Disconnected);
}

// The immediate close, used for a hang-up from the other side and by the destructor. It sends no
// message.
void Call::closePeer()
{
    // The manager holds a plain pointer to the channel, so it lets go before the peer closes.
    if (m_dataChannelManager)
        m_dataChannelManager->setDataChannel(nullptr);
    if (!m_peer) {
        qWarning() << kNoPeer;
        setState(Disconnected);
        return;
    }
    if (isActive()) {
        // Set before the close: if the peer reports Closed during the call, the state ends as
        // Disconnected and is not put back to Disconnecting.
        setState(Disconnecting);
        m_peer->close();
        return;
    }
    qDebug() << "No close peer because it is not in a call or it was closed previously. Current state:"
             << stateKey(m_state);
    if (m_state != Disconnecting && m_state != Disconnected)
        setState(Disconnected);
}

// Shared by the four methods that add or remove tracks. Each call restarts the delay, so changes
// that follow each other faster than kActionDelayMs collect in the worker and are released
// together, in the order they were queued.
void Call::queueTracks(const QList<TrackConfig>& tracks, int type, bool logTracks)
{
    if (!m_peer) {
        qWarning() << kNoPeer;
        return;
    }
    if (!m_actionWorker) {
        qWarning() << kNoWorker;
        return;
    }
    m_actionTimer.stop();
    // Only additions name a media stream, the call id in braces; removals carry an empty string.
    const QString streamId = type == TrackAction::ADD ? m_callId.toString(QUuid::WithBraces) : QString();
    for (const TrackConfig& track : tracks) {
        if (logTracks)
            qDebug() << "track: " << track.id() << int(track.type());
        m_actionWorker->addAction(TrackAction(TrackAction::Type(type), track, streamId));
    }
    m_actionTimer.start(kActionDelayMs);
}

void Call::addTrack(const TrackConfig& track)
{
    queueTracks({track}, TrackAction::ADD, false);
}

void Call::addTracks(const QList<TrackConfig>& tracks)
{
    queueTracks(tracks, TrackAction::ADD, true);
}

void Call::removeTrack(const TrackConfig& track)
{
    queueTracks({track}, TrackAction::REMOVE, false);
}

void Call::removeTracks(const QList<TrackConfig>& tracks)
{
    queueTracks(tracks, TrackAction::REMOVE, true);
}

// Goes to the peer directly and not through the queue, so it can run before an addTrack issued
// just earlier.
void Call::enableTrack(const TrackConfig& track, PeerConfig::TrackCourse course, bool enable)
{
    if (!m_peer) {
        qWarning() << Q_FUNC_INFO << "Peer is NULL";
        return;
    }
    if (enable)
        m_peer->enableTrack(track, course);
    else
        m_peer->disableTrack(track, course);
}

void Call::addRemoteVideoSink(const TrackConfig& track, VideoSinkInterface* sink)
{
    if (Peer* peer = livePeer())
        peer->addRemoteVideoSink(track, sink);
}

void Call::removeRemoteVideoSink(const TrackConfig& track, VideoSinkInterface* sink)
{
    if (Peer* peer = livePeer())
        peer->removeRemoteVideoSink(track, sink);
}

bool Call::hasRemoteTrack(const TrackConfig& track)
{
    if (!m_peer) {
        qWarning() << kNoPeer;
        return false;
    }
    return m_peer->hasTrack(PeerConfig::Incoming, track);
}

void Call::replaceCameraTrack()
{
    if (Peer* peer = livePeer())
        peer->replaceCameraTracks();
}

void Call::removeCameraTrack()
{
    if (Peer* peer = livePeer())
        peer->removeCameraTracks();
}

// True only when the peer is stable and no track is active in either direction. A missing peer
// gives false, so it does not count as idle.
bool Call::isIdle()
{
    if (!m_peer) {
        qWarning() << kNoPeer;
        return false;
    }
    return m_peer->isStable() && !m_peer->hasActiveTracks(PeerConfig::Outgoing)
        && !m_peer->hasActiveTracks(PeerConfig::Incoming);
}

void Call::sendRawData(const QByteArray& data)
{
    if (!m_dataChannelManager) {
        qWarning() << kNoManager;
        return;
    }
    m_dataChannelManager->sendRawData(data);
}

// The result tells whether the id was known, which the message handlers use to discard messages
// about other files.
bool Call::removeFile(QMap<QUuid, QUrl>& files, const QUuid& fileId, const char* direction)
{
    const int before = files.size();
    const bool removed = files.remove(fileId) > 0;
    if (removed)
        qDebug() << "Files" << direction << "of the call:" << before << "->" << files.size();
    return removed;
}

// Only offers the file; the data starts to flow in onAcceptFileReceived. A null id as result means
// that nothing was offered, unless the caller passed a null id itself.
QUuid Call::sendFile(const QUrl& file, const QUuid& fileId)
{
    if (!m_signaling) {
        qWarning() << kNoSignaling;
        return QUuid();
    }
    const int before = m_sentFiles.size();
    // Stored before the message goes out, so that even an immediate answer finds the file.
    // Offering the same id again replaces its URL.
    m_sentFiles.insert(fileId, file);
    qDebug() << "Files sent of the call:" << before << "->" << m_sentFiles.size();
    m_signaling->sendFile(m_callId, fileId);
    return fileId;
}

// A null id means all files being sent. Any other id must be in the map, or nothing is cancelled.
void Call::cancelSendFile(const QUuid& fileId)
{
    if (!fileId.isNull() && !m_sentFiles.contains(fileId)) {
        qWarning() << "Trying to cancel the sending for a file that we are not sending";
        return;
    }
    if (m_signaling) {
        if (fileId.isNull()) {
            // keys() returns a copy, so the loop holds even if a handler changes the map while the
            // messages go out.
            for (const QUuid& id : m_sentFiles.keys()) {
                qDebug() << "Cancelling all the files";
                m_signaling->cancelSendFile(m_callId, id);
            }
            qDebug() << "Files sent of the call:" << m_sentFiles.size() << "-> 0";
            m_sentFiles.clear();
        } else {
            m_signaling->cancelSendFile(m_callId, fileId);
            removeFile(m_sentFiles, fileId, "sent");
        }
    }
    // Runs without signalling too. If the manager then reports sendFileCanceled for an entry
    // removed above, removeFile just returns false.
    if (m_dataChannelManager)
        m_dataChannelManager->cancelSendFile(fileId);
}

void Call::acceptFile(const QUuid& callId, const QUuid& fileId, quint64 maxBytes)
{
    if (!m_signaling) {
        qWarning() << kNoSignaling;
        return;
    }
    if (!isForMe(callId))
        return;
    // The receiver learns of the file before the client hears "accept", so
    // its first chunk always finds it.
    if (!m_dataChannelManager || !m_dataChannelManager->acceptReceiveFile(fileId, maxBytes)) {
        qWarning() << "Cannot receive the file" << fileId << "now: rejecting it";
        // Answered rather than dropped, so the sender can forget its offer.
        m_signaling->rejectFile(m_callId, fileId);
        return;
    }
    m_signaling->acceptFile(m_callId, fileId);
}

// Maps the peer's states onto the call's. Completed changes nothing and is only logged.
void Call::onPeerStateChanged()
{
    if (!m_peer) {
        qWarning() << kNoPeer;
        return;
    }
    switch (m_peer->state()) {
    case Peer::Idle:
        setState(Idle);
        break;
    case Peer::New:
        setState(Created);
        break;
    case Peer::Completed:
        qWarning() << "We never should receive this state change";
        break;
    case Peer::Connecting:
        setState(Connecting);
        break;
    case Peer::Connected:
        setState(Connected);
        break;
    case Peer::Disconnected:
    case Peer::Failed:
        // A lost connection counts as Failed even when the peer calls it Disconnected; the call's
        // Disconnected is kept for an orderly end.
        setState(Failed);
        break;
    case Peer::Closed:
        setState(Disconnected);
        break;
    }
}

void Call::onSdpCreated(const QString& type, const QString& sdp)
{
    if (SignalingInterface* signaling = liveSignaling())
        signaling->sendSdp(m_callId, type, sdp);
}

void Call::onIceAdded(const QString& sdp_mid, int sdp_mline_index, const QString& sdp)
{
    if (SignalingInterface* signaling = liveSignaling())
        signaling->sendIce(m_callId, sdp_mline_index, sdp_mid, sdp);
}

void Call::onIceReceived(const QUuid& callId, int sdpMLineIndex, const QString& sdpMid, const QString& ice)
{
    if (!isForMe(callId))
        return;
    if (Peer* peer = livePeer())
        peer->addIceCandidate(sdpMid, sdpMLineIndex, ice);
}

void Call::onSdpReceived(const QUuid& callId, const QString& type, const QString& sdp)
{
    if (!isForMe(callId))
        return;
    if (Peer* peer = livePeer())
        peer->setRemoteDescription(type, sdp);
}

void Call::onHangUpReceived(const QUuid& callId)
{
    if (!isForMe(callId))
        return;
    // The other side already knows, so no message goes back, unlike in hangUp.
    closePeer();
}

void Call::onAcceptCallReceived(const QUuid& callId)
{
    if (!isForMe(callId))
        return;
    // The caller's side creates the channel once the call is accepted; the manager gets it when
    // the peer emits dataChannelAdded.
    if (Peer* peer = livePeer())
        peer->createDataChannel();
}

void Call::onTrackUuidReceived(const QUuid& callId, const QString& id, const QString& uuid,
                               const QString& mediaStreamId)
{
    if (!isForMe(callId))
        return;
    if (Peer* peer = livePeer())
        peer->setRemoteTrackUuid(id, uuid, mediaStreamId);
}

void Call::onLocalTrackAdded(const QString& id, const QString& uuid, const QString& mediaStreamId)
{
    // The track's uuid goes to the other side before local listeners hear of the track. The
    // counterpart for incoming uuids is onTrackUuidReceived.
    if (SignalingInterface* signaling = liveSignaling())
        signaling->trackUuid(m_callId, id, uuid, mediaStreamId);
    Q_EMIT localTrackAdded(id);
}

void Call::onLocalTrackRemoved(const QString& id, const QString& uuid)
{
    Q_UNUSED(uuid)
    Q_EMIT localTrackRemoved(id);
}

void Call::onRemoteTrackAdded(const QString& id, const QString& trackType)
{
    Q_UNUSED(trackType)
    if (m_peer)
        m_peer->requestRemoteStats();
    Q_EMIT remoteTrackAdded(id);
}

void Call::onRemoteTrackRemoved(const QString& id, const QString& trackType)
{
    Q_UNUSED(trackType)
    Q_EMIT remoteTrackRemoved(id);
}

void Call::onDataChannelAdded()
{
    if (!m_peer) {
        qWarning() << kNoPeer;
        return;
    }
    if (!m_dataChannelManager) {
        qWarning() << kNoManager;
        return;
    }
    // The manager gets a bare pointer and no share in the ownership. That is why closePeer clears
    // it and the destructor deletes the manager before the peer.
    m_dataChannelManager->setDataChannel(m_peer->dataChannel().get());
}

void Call::onDataChannelError()
{
    if (!m_dataChannelManager) {
        qWarning() << kNoManager;
        return;
    }
    const int code = m_dataChannelManager->lastError();
    qDebug() << "Data channel error:" << code;
    // A code outside the enum's range is logged but not emitted, as the cast would give listeners
    // a value without a name.
    if (code >= NoError && code <= UnknownError)
        Q_EMIT dataChannelError(DataChannelError(code));
}

void Call::onFileReceived(const QUuid& fileId, const QUrl& fileUrl)
{
    const int before = m_receivedFiles.size();
    // The entry stays until the manager reports the file completed or canceled, or the other side
    // cancels it.
    m_receivedFiles.insert(fileId, fileUrl);
    qDebug() << "Files received of the call:" << before << "->" << m_receivedFiles.size();
    Q_EMIT fileReceived(fileId, fileUrl);
}

// The second half of sendFile: the other side agreed, so the manager starts sending from the
// stored URL. An id that was not offered is discarded.
void Call::onAcceptFileReceived(const QUuid& callId, const QUuid& fileId)
{
    if (!isForMe(callId))
        return;
    if (!m_sentFiles.contains(fileId)) {
        qWarning() << "Receive an accept message from a file that we didn't send. Discarding it";
        return;
    }
    if (!m_dataChannelManager) {
        qWarning() << kNoManager;
        // Without a manager the file cannot be sent, so the entry goes and the other side is told
        // not to wait.
        removeFile(m_sentFiles, fileId, "sent");
        if (m_signaling)
            m_signaling->cancelSendFile(m_callId, fileId);
        return;
    }
    // The entry stays in the map during the transfer, so cancelSendFile still finds it.
    m_dataChannelManager->sendFile(fileId, m_sentFiles.value(fileId));
}

void Call::onRejectFileReceived(const QUuid& callId, const QUuid& fileId)
{
    if (!isForMe(callId))
        return;
    // Removal doubles as the check: an unknown id, or a second reject for the same file, emits
    // nothing.
    if (!removeFile(m_sentFiles, fileId, "sent")) {
        qWarning() << "Receive a reject message from a file that we didn't send. Discarding it";
        return;
    }
    Q_EMIT sendFileRejected(fileId);
}

// The other side stops sending, so this concerns a file received here.
void Call::onCancelSendFileReceived(const QUuid& callId, const QUuid& fileId)
{
    if (!isForMe(callId))
        return;
    // In this message a null id does not mean all files, as it does in cancelSendFile; it is
    // refused before it reaches the manager.
    if (fileId.isNull()) {
        qWarning() << "The file" << fileId << "is not in the received files";
        return;
    }
    // Also an accepted file whose first chunk has not come yet.
    if (m_dataChannelManager)
        m_dataChannelManager->cancelReceiveFile(fileId);
    // The warning does not mean that the cancel failed: a file gets its entry only in
    // onFileReceived, so one accepted but not yet begun has none.
    if (!removeFile(m_receivedFiles, fileId, "received"))
        qWarning() << "The file" << fileId << "is not in the received files";
}

void Call::onCancelReceiveFileReceived(const QUuid& callId, const QUuid& fileId)
{
    if (!isForMe(callId))
        return;
    // The map is checked first, so an id that is not being sent does not reach the manager. The
    // order differs from onCancelSendFileReceived, where the manager may know files the map lacks.
    if (!removeFile(m_sentFiles, fileId, "sent")) {
        qWarning() << "The file" << fileId << "is not in the sent files";
        return;
    }
    if (m_dataChannelManager)
        m_dataChannelManager->cancelSendFile(fileId);
}

void Call::onLocalReportCompleted(const QString& descriptor, const QString& report)
{
    // The latest report is kept as well as passed on, each one replacing the last.
    m_localDescriptor = descriptor;
    m_localReport = report;
    Q_EMIT localReportCompleted(descriptor, report);
}

void Call::onRemoteReportCompleted(const QString& descriptor, const QString& report)
{
    m_remoteDescriptor = descriptor;
    m_remoteReport = report;
    Q_EMIT remoteReportCompleted(descriptor, report);
}

// Runs when kActionDelayMs has passed with no new track action, and wakes the worker to process
// what has been queued.
void Call::doActions()
{
    if (!m_actionWorker) {
        qWarning() << kNoWorker;
        return;
    }
    m_actionWorker->notify();
}

void Call::getRemoteStatsTimer()
{
    Peer* peer = livePeer();
    if (!peer)
        return;
    peer->requestRemoteStats();
    // The silence check shares the statistics timer, so a dead peer is noticed up to
    // kStatsIntervalMs after the limit passes.
    checkArrivals(*peer);
}

// Finds a peer that has gone without saying so. Once the state is Failed the first test returns,
// so the loss is reported once and not at each tick.
void Call::checkArrivals(const Peer& peer)
{
    if (m_state != Connected)
        return;
    const qint64 silence = peer.msSinceArrival();
    // A presenting call has its own limit. Silence exactly equal to the limit already counts as
    // gone.
    if (silence < (m_presenting ? kPresentingSilenceMs : kSilenceMs))
        return;
    qWarning() << "Call" << m_callId << "heard nothing for" << silence << "ms: the peer is gone";
    setState(Failed);
}

} // namespace qvrtc
