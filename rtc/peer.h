#pragma once

#include "rtc/iceservers.h"
#include "rtc/peerconfig.h"
#include "rtc/rtcpipeline.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

typedef struct _GstPad GstPad;
typedef struct _GstPromise GstPromise;
typedef struct _GstStructure GstStructure;
typedef struct _GstWebRTCDataChannel GstWebRTCDataChannel;

namespace qvrtc {

class SendBranch;
class StatsCollectorCallback;
struct MediaTrack;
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
    // id (or, without one, of its id) go to sink, which must outlive the peer
    // or be removed first. Any number of sinks, before or after the track arrives.
    void addRemoteVideoSink(const TrackConfig& config, VideoSinkInterface* sink);
    void removeRemoteVideoSink(const TrackConfig& config, VideoSinkInterface* sink);
    void setRemoteTrackUuid(const QString& id, const QString& uuid, const QString& mediaStreamId);

    // Applies a batch of the Call's track actions, then offers once when one
    // changed something. Called on the Call's action worker; blocks until done.
    void processActions(const QList<TrackAction>& actions);
    void enableTrack(const TrackConfig& config, PeerConfig::TrackCourse course);
    void disableTrack(const TrackConfig& config, PeerConfig::TrackCourse course);
    bool hasTrack(PeerConfig::TrackCourse course, const TrackConfig& config);
    // Both answer from mirrored state without waiting for the signalling thread.
    bool hasActiveTracks(PeerConfig::TrackCourse course);
    // A new camera track on every outgoing camera track, or none; no renegotiation.
    void replaceCameraTracks();
    void removeCameraTracks();
    // The data channel, null until created or received.
    std::shared_ptr<GstWebRTCDataChannel> dataChannel();

    bool isStable();
    // Asks for a statistics report of every incoming track; each arrives as
    // remoteReportCompleted.
    void requestRemoteStats();
    // Only for tests and diagnostics: the connection's pipeline.
    std::shared_ptr<RtcPipeline> pipeline() const { return m_pipeline; }

    // Remote candidates kept until the remote description is set.
    static constexpr int kMaxStoredCandidates = 64;
    // Track changes kept while a negotiation is under way.
    static constexpr int kMaxPendingTasks = 64;
    // Incoming video tracks decoded per connection; a peer offering more
    // gets the rest discarded rather than a decoder each.
    static constexpr int kMaxRemoteVideoTracks = 16;
    // An offer waits this long at most for new video tracks to fix their
    // format: webrtcbin cannot describe a track whose payload type is open.
    static constexpr int kOfferFormatWaitMs = 5000;
    static constexpr int kOfferFormatPollMs = 20;
    // Without a closed state from webrtcbin after close, the peer ends itself.
    static constexpr int kCloseTimeoutMs = 2000;

    // webrtcbin's signalling-state numbering to ours (stable 0, have-local-offer 1,
    // have-local-pranswer 2, have-remote-offer 3, have-remote-pranswer 4, closed 5).
    static int signalingStateFromGst(int gstState);
    // Milliseconds since a datagram last reached the connection, counted from
    // it being connected; -1 before that. Any thread.
    qint64 msSinceArrival() const;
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
    struct PendingTrackTask
    {
        TrackConfig trackConfig;
        QString streamId;
        int remove = 0;
    };
    struct Outgoing
    {
        std::shared_ptr<MediaTrack> track;
        std::unique_ptr<SendBranch> branch;
    };

    // Signalling-thread steps.
    void onSignalingState(int state);
    void onConnectionState(int state);
    void onIceConnectionState(int state);
    void onIceGatheringState(int state);
    void onLocalCandidate(int mline, const QString& candidate);
    void onRemoteDataChannel(GstWebRTCDataChannel* channel);
    void onRemoteTrack(GstPad* pad, const QString& streamId, const QString& mid, const QString& media,
                       const QString& decoder);
    void applyRemoteDescription(const QString& type, const QString& received);
    void answerRemoteOffer();
    void onDescriptionCreated(const QString& type, const QString& sdp, const QString& error);
    void onNegotiationNeeded();
    void createOffer();
    bool outgoingFormatsFixed() const;
    bool addTrack(const TrackConfig& config, const QString& streamId);
    bool removeTrack(const TrackConfig& config);
    bool queueTask(const TrackConfig& config, const QString& streamId, int remove);
    void applyNextTask();
    void closeNow();
    void dropOutgoing(Outgoing& outgoing);
    // The track's source (a capturer, or the recorder) stops feeding the branch.
    void detachSource(Outgoing& outgoing);
    std::unique_ptr<SendBranch> makeSendBranch(const TrackConfig& config, const std::shared_ptr<MediaTrack>& track);
    void readdForwardedTracks();
    bool isDirectionRefusal(const QString& error) const;
    void setTrackEnabled(const TrackConfig& config, PeerConfig::TrackCourse course, bool enabled);
    void setCameraTracks(bool replace);
    void checkRemovedRemoteTracks();
    // The media stream id of an incoming track, looked up by id when the config has none.
    QString remoteStreamId(const TrackConfig& track);
    template<typename F>
    auto onSignalingThread(F function);
    template<typename F>
    auto runOnWorker(F function);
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
    // What isStable and hasActiveTracks answer on other threads without
    // waiting for this one; written by mirrorIdleState at each change.
    std::atomic<bool> m_stableMirror {true};
    std::atomic<bool> m_outgoingMirror {false};
    std::atomic<bool> m_incomingMirror {false};
    void mirrorIdleState();
    int videoBitrateOverride = 0;
    bool m_remoteDescriptionSet = false;
    QString m_remoteSdp;
    QString m_localSdp;
    QString m_dtlsSetup; // our side's role ("active" or "passive") once the first exchange settled it
    QList<QPair<int, QString>> storedCandidates;
    bool m_storedLimitLogged = false;
    GstWebRTCDataChannel* m_dataChannel = nullptr; // one reference held
    bool m_closing = false;
    bool autoOffer = true;
    bool offerPending = false;
    bool tracksChanged = false;
    bool creatingOffer = false;
    QElapsedTimer offerFormatWait; // signalling thread
    // A refused re-offer is retried once, on new transceivers.
    bool m_readding = false;
    bool m_pendingLimitLogged = false;
    bool m_negotiationDeferred = false;
    bool m_localChannel = false; // created here, not received
    QList<PendingTrackTask> pendingTasks;
    // Outgoing tracks by uuid; each branch feeds its own transceiver.
    std::map<QString, Outgoing> m_outgoing;
    QMap<QString, StatsCollectorCallback*> localCollectors; // by uuid, owned
    unsigned m_nextSinkSerial = 0;
    struct RemoteStats
    {
        GstPad* pad = nullptr; // one reference held
        StatsCollectorCallback* collector = nullptr; // owned, on the signalling thread
        QString decoder;
        QString media;
        QString mid;
        unsigned long dropProbe = 0; // while the track is disabled
    };
    QMap<QString, RemoteStats> remoteCollectors; // by track id
    // Ends a remote track's bookkeeping: its collector, its pad, its playout.
    void releaseRemote(const RemoteStats& stats);
    // Frees the decoding branch of a removed video track, and its slot.
    void dropRemoteBranch(GstPad* pad);
    // Probes every ICE transport's source for arriving datagrams.
    void watchArrivals();
};

} // namespace qvrtc
