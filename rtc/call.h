#pragma once

#include <limits>

#include "rtc/iceservers.h"
#include "rtc/peerconfig.h"
#include "rtc/trackconfig.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QUuid>

namespace qvrtc {

class ActionWorker;
class DataChannelManager;
class Peer;
class SignalingInterface;
class VideoSinkInterface;

// One call with one remote party: keeps its state, turns the remote party's
// call messages into work on the peer, sends the peer's descriptions and
// candidates out, and queues track changes so that a burst of them gives one
// renegotiation. Lives on the GUI thread.
class Call : public QObject
{
    Q_OBJECT
public:
    enum State { Idle = 0, Created = 1, Connecting = 2, Connected = 3, Disconnecting = 4, Disconnected = 5,
                 Failed = 6, Closed = 7, First = Idle, Last = Closed };
    Q_ENUM(State)
    enum DataChannelError { NoError = 0, SendDataError = 1, ReadFileError = 2, WriteFileError = 3,
                            InvalidSizeError = 4, UnknownError = 5 };
    Q_ENUM(DataChannelError)

    // Track changes closer together than this reach the peer as one batch.
    static constexpr int kActionDelayMs = 150;
    static constexpr int kStatsIntervalMs = 1000;

    Call(const QUuid& callId, const IceServers& iceServers, QObject* parent = nullptr);
    ~Call() override;

    QUuid callId() const;
    State state() const;
    // A connection that hears nothing this long has failed: a presenting
    // sender's RTCP comes about every second, an idle data channel's SCTP
    // heartbeat every 30 s.
    static constexpr int kPresentingSilenceMs = 5000;
    static constexpr int kSilenceMs = 60000;
    // Whether the call's track is shown or forwarded, which shortens the
    // silence it may keep.
    void setPresenting(bool presenting) { m_presenting = presenting; }
    bool presenting() const { return m_presenting; }

    void setSignalingInterface(SignalingInterface* signaling);
    void setDownloadPath(const QString& path);

    void callUp();
    void acceptCall();
    void hangUp();

    void addTrack(const TrackConfig& track);
    void addTracks(const QList<TrackConfig>& tracks);
    void removeTrack(const TrackConfig& track);
    void removeTracks(const QList<TrackConfig>& tracks);
    void enableTrack(const TrackConfig& track, PeerConfig::TrackCourse course, bool enable);
    void addRemoteVideoSink(const TrackConfig& track, VideoSinkInterface* sink);
    void removeRemoteVideoSink(const TrackConfig& track, VideoSinkInterface* sink);
    bool hasRemoteTrack(const TrackConfig& track);
    void replaceCameraTrack();
    void removeCameraTrack();
    bool isIdle();

    void sendRawData(const QByteArray& data);
    QUuid sendFile(const QUrl& file, const QUuid& fileId);
    // The null id cancels every file being sent.
    void cancelSendFile(const QUuid& fileId);
    // The file is taken only if it announces at most maxBytes.
    void acceptFile(const QUuid& callId, const QUuid& fileId,
                    quint64 maxBytes = std::numeric_limits<quint64>::max());

    QString localReport() const { return m_localReport; }
    QString remoteReport() const { return m_remoteReport; }

    // Only for tests: the call's peer.
    Peer* peerForTesting() const { return m_peer; }

public Q_SLOTS:
    void onPeerStateChanged();
    void onSdpCreated(const QString& type, const QString& sdp);
    void onIceAdded(const QString& sdp_mid, int sdp_mline_index, const QString& sdp);
    void onIceReceived(const QUuid& callId, int sdpMLineIndex, const QString& sdpMid, const QString& ice);
    void onSdpReceived(const QUuid& callId, const QString& type, const QString& sdp);
    void onHangUpReceived(const QUuid& callId);
    void onAcceptCallReceived(const QUuid& callId);
    void onTrackUuidReceived(const QUuid& callId, const QString& id, const QString& uuid,
                             const QString& mediaStreamId);
    void onLocalTrackAdded(const QString& id, const QString& uuid, const QString& mediaStreamId);
    void onLocalTrackRemoved(const QString& id, const QString& uuid);
    void onDataChannelAdded();
    void onDataChannelError();
    void onFileReceived(const QUuid& fileId, const QUrl& fileUrl);
    void onAcceptFileReceived(const QUuid& callId, const QUuid& fileId);
    void onRejectFileReceived(const QUuid& callId, const QUuid& fileId);
    void onCancelSendFileReceived(const QUuid& callId, const QUuid& fileId);
    void onCancelReceiveFileReceived(const QUuid& callId, const QUuid& fileId);
    void onRemoteTrackRemoved(const QString& id, const QString& trackType);
    void onRemoteTrackAdded(const QString& id, const QString& trackType);
    void onLocalReportCompleted(const QString& descriptor, const QString& report);
    void onRemoteReportCompleted(const QString& descriptor, const QString& report);
    void doActions();
    void getRemoteStatsTimer();

Q_SIGNALS:
    void stateChanged();
    void localTrackAdded(QString id);
    void localTrackRemoved(QString id);
    void remoteTrackAdded(QString id);
    void remoteTrackRemoved(QString id);
    void localReportCompleted(QString descriptor, QString report);
    void remoteReportCompleted(QString descriptor, QString report);
    void dataChannelMessage(QString data);
    void dataChannelRawData(QByteArray data);
    // Raw records were lost: what the client holds down must be let go.
    void dataChannelRawDataDropped();
    void dataChannelError(qvrtc::Call::DataChannelError error);
    void sendFileCompleted(QUuid fileId);
    void sendFileProgress(QUuid fileId, uint sentBytes, uint totalBytes);
    void sendFileCanceled(QUuid fileId);
    void sendFileRejected(QUuid fileId);
    void receiveFileCompleted(QUuid fileId);
    void receiveFileProgress(QUuid fileId, uint sentBytes, uint totalBytes, QString fileName);
    void receiveFileCanceled(QUuid fileId);
    void fileReceived(QUuid fileId, QUrl fileUrl);
    void signalingChanged();

private:
    void setState(State state);
    void checkArrivals(const Peer& peer);
    // The collaborator, or null after logging that it is missing.
    Peer* livePeer() const;
    SignalingInterface* liveSignaling() const;
    bool isForMe(const QUuid& callId) const;
    bool isActive() const;
    void queueTracks(const QList<TrackConfig>& tracks, int type, bool logTracks);
    void closePeer();
    // Files keep one map per direction; an entry goes when its transfer ends.
    static bool removeFile(QMap<QUuid, QUrl>& files, const QUuid& fileId, const char* direction);

    const QUuid m_callId;
    Peer* m_peer = nullptr;
    SignalingInterface* m_signaling = nullptr;
    State m_state = Idle;
    bool m_presenting = false;
    DataChannelManager* m_dataChannelManager = nullptr;
    QMap<QUuid, QUrl> m_sentFiles;
    QMap<QUuid, QUrl> m_receivedFiles;
    QTimer m_actionTimer;
    ActionWorker* m_actionWorker = nullptr;
    QString m_localReport, m_localDescriptor;
    QString m_remoteReport, m_remoteDescriptor;
    QTimer m_statsTimer;
};

} // namespace qvrtc

Q_DECLARE_METATYPE(qvrtc::Call::DataChannelError)
