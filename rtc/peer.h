#pragma once

#include "rtc/iceservers.h"
#include "rtc/peerconfig.h"
#include "rtc/rtcpipeline.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <vector>

typedef struct _GstPad GstPad;
typedef struct _GstPromise GstPromise;
typedef struct _GstStructure GstStructure;
typedef struct _GstWebRTCDataChannel GstWebRTCDataChannel;

namespace qvrtc {

class StatsCollectorCallback;
class VideoReceiveBranch;
class VideoSinkInterface;

// One peer connection of a call, on a webrtcbin. Everything webrtcbin reports
// (its signals and promise replies) is handed to the engine's signalling
// thread, where all the connection's bookkeeping runs one step at a time.
// Results for the remote party leave as signals; the Call forwards them.
class Peer : public QObject
{
    Q_OBJECT
public:
    enum State { Idle = 0, New = 1, Completed = 2, Connecting = 3, Connected = 4, Disconnected = 5, Failed = 6,
                 Closed = 7 };
    Q_ENUM(State)

    Peer(const PeerConfig& config, const IceServers& iceServers, QObject* parent = nullptr);
    ~Peer() override;

    virtual void close();
    virtual State state() const;
    virtual void setState(State state);
    virtual void createDataChannel();

    // Any thread. Handed to the signalling thread.
    void setRemoteDescription(const QString& type, const QString& sdp);
    void addIceCandidate(const QString& sdpMid, int sdpMLineIndex, const QString& candidate);

    // Frames of the incoming video track with this TrackConfig's media stream
    // id go to sink, which must outlive the peer or be removed first.
    void addRemoteVideoSink(const TrackConfig& config, VideoSinkInterface* sink);
    void removeRemoteVideoSink(const TrackConfig& config, VideoSinkInterface* sink);
    void setRemoteTrackUuid(const QString& id, const QString& uuid, const QString& mediaStreamId);

    bool isStable() const;
    // Asks for a statistics report of every incoming track; each arrives as
    // remoteReportCompleted.
    void requestRemoteStats();
    // Only for tests and diagnostics: the connection's pipeline.
    std::shared_ptr<RtcPipeline> pipeline() const { return m_pipeline; }

    // Remote candidates kept until the remote description is set.
    static constexpr int kMaxStoredCandidates = 64;
    // Without a closed state from webrtcbin after close, the peer ends itself.
    static constexpr int kCloseTimeoutMs = 2000;

    // webrtcbin's signalling-state numbering to ours (stable 0, have-local-offer 1,
    // have-local-pranswer 2, have-remote-offer 3, have-remote-pranswer 4, closed 5).
    static int signalingStateFromGst(int gstState);
    // The video b=AS value of an SDP, 0 when it has none.
    static int videoBandwidth(const QString& sdp);
    // SHA-256 fingerprint ("AB:CD:...") of a PEM certificate; empty when unreadable.
    static QString certificateFingerprint(const QString& pem);
    // The remote's sha-256 fingerprint from an SDP, upper case; empty when absent.
    static QString sdpFingerprint(const QString& sdp);

Q_SIGNALS:
    void stateChanged();
    void configChanged();
    void sdpCreated(QString type, QString sdp);
    void iceAdded(QString sdp_mid, int sdp_mline_index, QString sdp);
    void remoteTrackAdded(QString id, QString trackType);
    void remoteTrackRemoved(QString id, QString trackType);
    void localTrackAdded(QString qvrtcId, QString trackId, QString webrtcId);
    void localTrackRemoved(QString qvrtcId, QString webrtcId);
    void localReportCompleted(QString descriptor, QString report);
    void remoteReportCompleted(QString descriptor, QString report);
    void dataChannelAdded();
    void signalingChanged();

private:
    struct Link;
    struct RemoteVideo;

    // Signalling-thread steps.
    void onSignalingState(int state);
    void onConnectionState(int state);
    void onIceConnectionState(int state);
    void onIceGatheringState(int state);
    void onLocalCandidate(int mline, const QString& candidate);
    void onRemoteDataChannel(GstWebRTCDataChannel* channel);
    void onRemoteTrack(GstPad* pad, const QString& streamId, const QString& media, const QString& decoder);
    void applyRemoteDescription(const QString& type, const QString& sdp);
    void answerRemoteOffer();
    void onAnswerCreated(const QString& sdp, const QString& error);
    void onLocalDescriptionSet(const QString& type, const QString& sdp, const QString& error);
    void onRemoteDescriptionSet(const QString& type, const QString& error);
    void applyCandidate(int mline, const QString& candidate);
    void applyStoredCandidates();
    bool fingerprintMatches();
    void fail(const QString& reason);
    QString midOf(int mline) const;

    // Runs f on the signalling thread once the promise is replied; the reply
    // (copied) or the error text is passed.
    template<typename F>
    GstPromise* promiseTo(F function);
    void post(std::function<void()> step);

    static void handlePadAdded(GstElement*, GstPad* pad, void* link);

    PeerConfig config;
    std::shared_ptr<RtcPipeline> m_pipeline;
    std::shared_ptr<Link> m_link;
    std::vector<unsigned long> m_handlers; // on the webrtcbin
    QObject* m_serial = nullptr; // lives on the signalling thread

    // Signalling thread only.
    std::atomic<State> m_state {Idle};
    int signalingState = 0;
    int videoBitrateOverride = 0;
    bool m_remoteDescriptionSet = false;
    QString m_remoteSdp;
    QString m_localSdp;
    QList<QPair<int, QString>> storedCandidates;
    bool m_storedLimitLogged = false;
    GstWebRTCDataChannel* dataChannel = nullptr; // one reference held
    bool m_closing = false;
    struct RemoteStats
    {
        GstPad* pad = nullptr; // one reference held
        StatsCollectorCallback* collector = nullptr; // owned, on the signalling thread
        QString decoder;
    };
    QMap<QString, RemoteStats> remoteCollectors; // by track id
};

} // namespace qvrtc
