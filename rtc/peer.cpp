/*
 * Runs one WebRTC call on GStreamer's webrtcbin: it negotiates SDP, puts outgoing tracks on the
 * connection and takes them off, decodes or discards incoming media and reports progress through
 * Qt signals. Public methods post to the signalling thread or wait for it, and the configuration,
 * collectors and negotiation flags are handled there. The callbacks of webrtcbin look at the
 * shared Link under its lock and queue their work to the same thread. A description is created,
 * rewritten, applied and then announced; track changes requested meanwhile wait in pendingTasks
 * for the stable state.
 */
#include "rtc/peer.h"

#include "rtc/audioplaybackbranch.h"
#include "rtc/audiostate.h"
#include "rtc/builtinvideoencoderfactory.h"
#include "rtc/gsignalconnection.h"
#include "rtc/logredaction.h"
#include "rtc/sdprewriting.h"
#include "rtc/sendbranch.h"
#include "rtc/statetexts.h"
#include "rtc/statscollectorcallback.h"
#include "rtc/videobroadcaster.h"
#include "rtc/videoreceivebranch.h"
#include "rtc/webrtccore.h"
#include "rtc/webrtcstatsjson.h"
#include "signaling/threadaffinity.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QMetaObject>
#include <QMutex>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUuid>

#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <algorithm>
#include <chrono>

namespace qvrtc {

// What webrtcbin's handlers reach. Cleared under the lock before the peer
// goes, since a handler may still be running on a streaming thread.
struct Peer::Link
{
    // Held from the test of peer until the step is queued, so the destructor cannot delete serial
    // in between. It also guards sinks and branches. Whatever waits for a streaming thread must
    // run without it, since handlers may take it on such threads.
    QMutex lock;
    Peer* peer = nullptr;
    // Context object of the queued steps, living on the signalling thread. Deleting it discards
    // the steps that have not run yet, which is what lets them capture a plain Peer pointer.
    QObject* serial = nullptr;
    // Borrowed from the peer's m_pipeline without a reference of its own; handlers use it after
    // they have found peer set.
    GstElement* pipeline = nullptr;
    // By media stream id: every sink of one incoming video track, attached
    // before or after the track arrives. They outlive the branches.
    QMap<QString, std::shared_ptr<VideoBroadcaster>> sinks;
    // With the webrtcbin pad each hangs on; only live tracks have one.
    std::vector<std::pair<GstPad*, std::unique_ptr<VideoReceiveBranch>>> branches;
    // Keeps the warning about too many video tracks to one per peer.
    bool videoLimitLogged = false;
    // Steady-clock milliseconds of the last datagram any ICE transport got.
    std::atomic<qint64> lastArrivalMs {0};
};

namespace {

// A monotonic clock, so setting the system time does not disturb msSinceArrival. The values are
// good for differences; 0 in lastArrivalMs stands for "not watched yet".
qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Gives an empty string for a missing description, which the offer and answer steps then turn into
// an error.
QString sdpText(const GstWebRTCSessionDescription* description)
{
    if (!description || !description->sdp)
        return {};
    gchar* text = gst_sdp_message_as_text(description->sdp);
    const QString sdp = QString::fromUtf8(text);
    g_free(text);
    return sdp;
}

// An empty result means success. If the field is there but holds no GError, "unknown error" is
// returned so that the failure is not taken for success.
QString replyError(const GstStructure* reply)
{
    if (!reply || !gst_structure_has_field(reply, "error"))
        return {};
    GError* error = nullptr;
    gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
    const QString text = QString::fromUtf8(error ? error->message : "unknown error");
    g_clear_error(&error);
    return text;
}

// Links the pad to a sink that throws the data away. If no fakesink can be made, the pad stays
// unlinked.
void linkToDiscard(GstElement* pipeline, GstPad* pad)
{
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    if (!sink)
        return;
    // With async off, the new sink does not make the running pipeline wait for a preroll.
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add(GST_BIN(pipeline), sink);
    // The sink must have the pipeline's state before it is linked; a stopped element would refuse
    // the first buffers and end the flow on the pad.
    gst_element_sync_state_with_parent(sink);
    GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
    if (gst_pad_link(pad, sinkPad) != GST_PAD_LINK_OK)
        qWarning() << Q_FUNC_INFO << "Cannot link a remote pad to a discarding sink";
    gst_object_unref(sinkPad);
}

// Reading a boxed property yields a copy, so the description is freed here after it was turned
// into text.
QString descriptionProperty(GstElement* webrtcbin, const char* name)
{
    GstWebRTCSessionDescription* description = nullptr;
    g_object_get(webrtcbin, name, &description, nullptr);
    const QString text = sdpText(description);
    if (description)
        gst_webrtc_session_description_free(description);
    return text;
}

// The media stream id (a=msid, or an a=ssrc msid) of the section with this mid.
QString streamIdOfMid(const QString& sdp, const QString& mid)
{
    // The mid and the stream id may come in either order within a section, so both are collected
    // until the next m= line and compared there. The last section has no such line and is judged
    // by the final return.
    QString sectionMid;
    QString stream;
    for (const QString& line : sdp.split(QStringLiteral("\r\n"))) {
        if (line.startsWith(QLatin1String("m="))) {
            if (sectionMid == mid && !stream.isEmpty())
                return stream;
            sectionMid.clear();
            stream.clear();
        } else if (line.startsWith(QLatin1String("a=mid:"))) {
            sectionMid = line.mid(6).trimmed();
        } else if (line.startsWith(QLatin1String("a=msid:"))) {
            // "a=msid:s1 t1" gives "s1", the stream part. This attribute overrides an id already
            // taken from an a=ssrc line.
            stream = line.mid(7).section(QLatin1Char(' '), 0, 0);
        } else if (stream.isEmpty() && line.startsWith(QLatin1String("a=ssrc:"))) {
            // webrtcbin names the stream only in its source lines.
            const int at = line.indexOf(QLatin1String(" msid:"));
            if (at > 0)
                stream = line.mid(at + 6).section(QLatin1Char(' '), 0, 0);
        }
    }
    return sectionMid == mid ? stream : QString();
}

// Whether the remote sends on the section with this mid.
bool remoteSectionSends(const QString& sdp, const QString& mid)
{
    // Reads on to the end of the matching section, since the direction may stand before or after
    // a=mid. A mid that does not occur counts as not sending.
    bool found = false;
    // SDP's default direction is sendrecv, so a section without a direction attribute sends.
    bool sends = true;
    bool rejected = false;
    for (const QString& line : sdp.split(QStringLiteral("\r\n"))) {
        if (line.startsWith(QLatin1String("m="))) {
            if (found)
                break;
            sends = true;
            // The second field of an m= line is the port, and port 0 rejects the section: "m=video
            // 0 ..." is rejected, "m=video 9 ..." is not.
            rejected = line.section(QLatin1Char(' '), 1, 1) == QLatin1String("0");
        } else if (line == QLatin1String("a=mid:") + mid) {
            found = true;
        } else if (line == QLatin1String("a=inactive") || line == QLatin1String("a=recvonly")) {
            sends = false;
        }
    }
    return found && sends && !rejected;
}

} // namespace

// If the pipeline or the signalling thread is not available, m_pipeline stays empty, and the
// public methods that need it log or return early. Otherwise Link is filled before a handler is
// connected, because handlers read it from the first signal on.
Peer::Peer(const PeerConfig& peerConfig, const IceServers& iceServers, QObject* parent)
    : QObject(parent)
    , config(peerConfig)
    , m_link(std::make_shared<Link>())
{
    RtcConfiguration configuration;
    configuration.iceServers = iceServers.servers;
    m_pipeline = WebRTCCore::instance()->createPeerConnection(configuration);
    EngineThread* signaling = WebRTCCore::instance()->signalingThread();
    if (!m_pipeline || !signaling) {
        qWarning() << Q_FUNC_INFO << "PeerConnection is NULL";
        m_pipeline.reset();
        return;
    }
    // Made without a parent, since Qt refuses to move an object that has one to another thread.
    // The destructor deletes it.
    m_serial = new QObject;
    m_serial->moveToThread(signaling);
    m_link->peer = this;
    m_link->serial = m_serial;
    m_link->pipeline = m_pipeline->pipeline();

    GstElement* webrtcbin = m_pipeline->webrtcbin();
    // Held as shared_ptr<void> because sharedData expects that type. The handlers share the Link,
    // so its lock can outlive the peer.
    const std::shared_ptr<void> link = m_link;
    auto onCandidate = +[](GstElement*, guint mline, gchar* candidate, gpointer data) {
        Link* l = sharedData<Link>(data);
        const QString text = QString::fromUtf8(candidate);
        QMutexLocker locker(&l->lock);
        if (Peer* peer = l->peer)
            QMetaObject::invokeMethod(l->serial, [peer, mline, text] { peer->onLocalCandidate(int(mline), text); });
    };
    auto onNotify = +[](GObject* object, GParamSpec* spec, gpointer data) {
        Link* l = sharedData<Link>(data);
        // GObject stores an enum property into an int. The value is read at the moment of the
        // notification, so the queued step reports that state even if the property has changed
        // again by then.
        int value = 0;
        g_object_get(object, spec->name, &value, nullptr);
        const QByteArray name(spec->name);
        QMutexLocker locker(&l->lock);
        Peer* peer = l->peer;
        if (!peer)
            return;
        QMetaObject::invokeMethod(l->serial, [peer, name, value] {
            if (name == "signaling-state")
                peer->onSignalingState(signalingStateFromGst(value));
            else if (name == "connection-state")
                peer->onConnectionState(value);
            else if (name == "ice-connection-state")
                peer->onIceConnectionState(value);
            else if (name == "ice-gathering-state")
                peer->onIceGatheringState(value);
        });
    };
    auto onChannel = +[](GstElement*, GstWebRTCDataChannel* channel, gpointer data) {
        Link* l = sharedData<Link>(data);
        QMutexLocker locker(&l->lock);
        Peer* peer = l->peer;
        if (!peer)
            return;
        // The reference keeps the channel alive until the queued step has run; onRemoteDataChannel
        // takes its own if it keeps the channel.
        auto* held = GST_WEBRTC_DATA_CHANNEL(g_object_ref(channel));
        QMetaObject::invokeMethod(l->serial, [peer, held] {
            peer->onRemoteDataChannel(held);
            g_object_unref(held);
        });
    };
    auto onNegotiation = +[](GstElement*, gpointer data) {
        Link* l = sharedData<Link>(data);
        QMutexLocker locker(&l->lock);
        if (Peer* peer = l->peer)
            QMetaObject::invokeMethod(l->serial, [peer] { peer->onNegotiationNeeded(); });
    };
    // The ids are kept so that the destructor can disconnect the handlers while webrtcbin still
    // exists.
    m_handlers.push_back(connectShared(webrtcbin, "on-ice-candidate", G_CALLBACK(onCandidate), link));
    m_handlers.push_back(connectShared(webrtcbin, "on-negotiation-needed", G_CALLBACK(onNegotiation), link));
    for (const char* property : {"notify::signaling-state", "notify::connection-state",
                                 "notify::ice-connection-state", "notify::ice-gathering-state"})
        m_handlers.push_back(connectShared(webrtcbin, property, G_CALLBACK(onNotify), link));
    m_handlers.push_back(connectShared(webrtcbin, "on-data-channel", G_CALLBACK(onChannel), link));
    m_handlers.push_back(connectShared(webrtcbin, "pad-added", G_CALLBACK(&Peer::handlePadAdded), link));
    // Comes last, so that signals webrtcbin sends on starting find their handlers connected.
    gst_element_set_state(m_pipeline->pipeline(), GST_STATE_PLAYING);
}

// The order matters: cut the handlers off from the peer, clear up on the signalling thread, stop
// streaming, and free the branches and the pipeline last. It blocks until the signalling thread
// has done its part.
Peer::~Peer()
{
    if (!m_pipeline)
        return;
    {
        QMutexLocker locker(&m_link->lock);
        m_link->peer = nullptr;
    }
    GstElement* webrtcbin = m_pipeline->webrtcbin();
    // Steps still queued for the signalling thread go with the context object.
    EngineThread* signaling = WebRTCCore::instance()->signalingThread();
    QObject* serial = m_serial;
    GstWebRTCDataChannel* channel = m_dataChannel;
    // Runs where the steps run, so no step is halfway through when serial is deleted, and a
    // QObject should be deleted on the thread it lives on.
    auto finish = [this, serial, channel] {
        // Capturers and the recorder stop feeding the branches before they go.
        for (auto& entry : m_outgoing)
            detachSource(entry.second);
        delete serial;
        if (channel)
            g_object_unref(channel);
        // Read here, after the steps queued before: a close still queued has
        // released its collectors already.
        for (const RemoteStats& stats : qAsConst(remoteCollectors))
            releaseRemote(stats);
        remoteCollectors.clear();
        qDeleteAll(localCollectors);
        localCollectors.clear();
    };
    // Without a signalling thread no step can be running, so the clean-up is done directly.
    if (signaling)
        signaling->blockingCall(finish);
    else
        finish();
    // Streaming stops before the branches and their sinks go.
    RtcPipeline::stop(m_pipeline->pipeline());
    for (gulong handler : m_handlers)
        g_signal_handler_disconnect(webrtcbin, handler);
    // The receive branches were given plain pointers to the broadcasters in sinks, so they must go
    // first.
    m_link->branches.clear();
    m_link->sinks.clear();
    // The send branches were built into the pipeline's elements, so they are released before the
    // pipeline is.
    m_outgoing.clear();
    m_pipeline.reset();
}

// Steps run in the order they were posted. Called on the signalling thread itself, invokeMethod
// runs the step at once, before post returns. Without m_serial the step is dropped.
void Peer::post(std::function<void()> step)
{
    if (m_serial)
        QMetaObject::invokeMethod(m_serial, std::move(step));
}

// Waits for the result, so functions passed in may capture locals by reference. Do not call it
// with Link's lock held: steps on the signalling thread take that lock too. Without a signalling
// thread the function runs in place.
template<typename F>
auto Peer::onSignalingThread(F function)
{
    EngineThread* signaling = WebRTCCore::instance()->signalingThread();
    return signaling ? signaling->blockingCall(function) : function();
}

// Used for building and tearing down pipeline parts. The signalling thread waits meanwhile, so the
// peer's state does not change under the function.
template<typename F>
auto Peer::runOnWorker(F function)
{
    EngineThread* worker = WebRTCCore::instance()->workerThread();
    return worker ? worker->blockingCall(function) : function();
}

// Wraps a function as a GstPromise callback that delivers the reply on the signalling thread. The
// function gets the reply, which may be null, and an error text that is empty on success. It is
// not called once the peer is going. The caller owns the returned promise and unrefs it after
// emitting the signal.
template<typename F>
GstPromise* Peer::promiseTo(F function)
{
    struct Hand
    {
        std::shared_ptr<Link> link;
        F function;
    };
    return gst_promise_new_with_change_func(
        [](GstPromise* promise, gpointer data) {
            auto* hand = static_cast<Hand*>(data);
            // The change function runs when the promise is no longer pending, so this wait returns
            // at once. A promise that was interrupted or expired is reported as "no reply".
            const bool replied = gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED;
            const GstStructure* reply = replied ? gst_promise_get_reply(promise) : nullptr;
            const QString error = replied ? replyError(reply) : QStringLiteral("no reply");
            // The reply belongs to the promise, which may be freed before the queued step runs,
            // hence the copy. It is released after the call, or right here if the peer is gone.
            GstStructure* copy = reply ? gst_structure_copy(reply) : nullptr;
            QMutexLocker locker(&hand->link->lock);
            if (!hand->link->peer) {
                if (copy)
                    gst_structure_free(copy);
                return;
            }
            // Copied for the same reason: the Hand is deleted together with the promise.
            F function = hand->function;
            QMetaObject::invokeMethod(hand->link->serial, [function, copy, error] {
                function(copy, error);
                if (copy)
                    gst_structure_free(copy);
            });
        },
        new Hand {m_link, std::move(function)}, [](gpointer data) { delete static_cast<Hand*>(data); });
}

// GStreamer numbers these states differently from the 0 to 5 used in this class: have-local-offer
// is 2 there and 1 here, closed is 1 there and 5 here. Comparing a raw value with signalingState
// would therefore mix them up. Unknown values count as closed.
int Peer::signalingStateFromGst(int gstState)
{
    switch (gstState) {
    case GST_WEBRTC_SIGNALING_STATE_STABLE: return 0;
    case GST_WEBRTC_SIGNALING_STATE_HAVE_LOCAL_OFFER: return 1;
    case GST_WEBRTC_SIGNALING_STATE_HAVE_LOCAL_PRANSWER: return 2;
    case GST_WEBRTC_SIGNALING_STATE_HAVE_REMOTE_OFFER: return 3;
    case GST_WEBRTC_SIGNALING_STATE_HAVE_REMOTE_PRANSWER: return 4;
    case GST_WEBRTC_SIGNALING_STATE_CLOSED: return 5;
    default: return 5;
    }
}

// Returns the first b=AS value, in kbit/s, of a video section: "b=AS:2000" gives 2000. A missing
// or unreadable value gives 0, which onDescriptionCreated takes as "no limit from the remote".
int Peer::videoBandwidth(const QString& sdp)
{
    bool inVideo = false;
    for (const QString& line : sdp.split(QStringLiteral("\r\n"))) {
        if (line.startsWith(QLatin1String("m=")))
            inVideo = line.startsWith(QLatin1String("m=video"));
        else if (inVideo && line.startsWith(QLatin1String("b=AS:")))
            return line.mid(5).toInt();
    }
    return 0;
}

// Strips the PEM armour and white space, decodes the Base64 body and hashes the DER bytes with
// SHA-256. The 32 bytes become 32 upper-case pairs joined by colons, 95 characters in all.
// Undecodable input gives an empty string, which fingerprintMatches refuses.
QString Peer::certificateFingerprint(const QString& pem)
{
    QString body = pem;
    body.remove(QRegularExpression(QStringLiteral("-----[A-Z ]+-----")));
    body.remove(QRegularExpression(QStringLiteral("\\s")));
    const QByteArray der = QByteArray::fromBase64(body.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (der.isEmpty())
        return {};
    const QByteArray hex = QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex().toUpper();
    QStringList pairs;
    for (int i = 0; i < hex.size(); i += 2)
        pairs.append(QString::fromLatin1(hex.mid(i, 2)));
    return pairs.join(QLatin1Char(':'));
}

// Takes the first SHA-256 fingerprint and puts it in upper case, the form certificateFingerprint
// produces. Other hash algorithms are not matched and give an empty string. The trailing white
// space in the pattern absorbs the CR before each line end.
QString Peer::sdpFingerprint(const QString& sdp)
{
    static const QRegularExpression line(QStringLiteral("^a=fingerprint:sha-256 ([0-9A-Fa-f:]+)\\s*$"),
                                         QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    return line.match(sdp).captured(1).toUpper();
}

Peer::State Peer::state() const
{
    return m_state;
}

// Repeating the current state emits nothing. The new value is stored before the signal, so a slot
// that asks state() already sees it.
void Peer::setState(State state)
{
    const State old = m_state;
    qDebug() << Q_FUNC_INFO << "old state:" << old << "new state:" << state;
    if (old == state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

// Reads an atomic copy, so it can be asked from another thread without waiting for the signalling
// thread.
bool Peer::isStable()
{
    return m_pipeline && m_stableMirror.load();
}

// Refreshes the copies behind isStable and hasActiveTracks. Call it after a change to the
// signalling state or the tracks, or those methods answer from old values. Outgoing tracks count
// as active just when no change is waiting: addTrack sets tracksChanged and the next stable state
// clears it.
void Peer::mirrorIdleState()
{
    LUMARO_ASSERT_OWN_THREAD(m_serial);
    m_stableMirror = signalingState == 0;
    m_outgoingMirror = !tracksChanged && config.hasActiveOutgoingADTrack();
    m_incomingMirror = config.hasActiveIncomingMediaTrack();
}

// The work is posted, so a caller on another thread returns before the peer is closed and learns
// of the end through stateChanged.
void Peer::close()
{
    if (!m_pipeline) {
        qWarning() << Q_FUNC_INFO << "PeerConnection is NULL";
        return;
    }
    post([this] { closeNow(); });
}

// Does the closing once; m_closing turns away repeated calls. The outgoing branches lose their
// sources here but stay in m_outgoing until the destructor, because webrtcbin and the pipeline
// exist until then.
void Peer::closeNow()
{
    LUMARO_ASSERT_OWN_THREAD(m_serial);
    if (m_state == Closed || m_closing) {
        qDebug() << Q_FUNC_INFO << "PeerConnection was closed previously. Current state:" << m_state;
        return;
    }
    // Set first: from here on addTrack and removeTrack refuse, and a createOffer that still waits
    // for a video format gives up.
    m_closing = true;
    qDebug() << Q_FUNC_INFO << "Closing the peer";
    autoOffer = false;
    offerPending = false;
    creatingOffer = false;
    pendingTasks.clear();
    for (auto& entry : m_outgoing)
        detachSource(entry.second);
    qDeleteAll(localCollectors);
    localCollectors.clear();
    for (const RemoteStats& stats : qAsConst(remoteCollectors))
        releaseRemote(stats);
    remoteCollectors.clear();
    config.clearTracks();
    // Stopping may wait for streaming threads: done on the worker thread.
    GstElement* pipeline = m_pipeline->pipeline();
    runOnWorker([pipeline] { RtcPipeline::stop(pipeline); });
    // webrtcbin reports no closed state after a close: end the peer here.
    QTimer::singleShot(kCloseTimeoutMs, m_serial, [this] {
        if (m_state != Closed)
            setState(Closed);
    });
}

// Applies the whole list before it returns and makes one offer for it: two tracks added and one
// removed lead to a single createOffer. Actions that had to be queued do not count as changes,
// since applyNextTask offers them later.
void Peer::processActions(const QList<TrackAction>& actions)
{
    if (!m_pipeline) {
        qWarning() << Q_FUNC_INFO << "PeerConnection is NULL";
        return;
    }
    // A call that outlives the engine (its worker still wakes once on the way out).
    if (WebRTCCore::instance()->status() != WebRTCCore::Initialized) {
        qWarning() << Q_FUNC_INFO << "The engine is not running";
        return;
    }
    onSignalingThread([this, &actions] {
        LUMARO_ASSERT_OWN_THREAD(m_serial);
        // Offers are made explicitly below. With the flag cleared, the request webrtcbin raises
        // for the new pads does not start a second one.
        autoOffer = false;
        bool changed = false;
        for (const TrackAction& action : actions) {
            switch (action.type) {
            // The call stands left of the || on purpose. With the operands swapped, the first
            // successful action would keep the following ones from being carried out.
            case TrackAction::ADD: changed = addTrack(action.trackConfig, action.streamId) || changed; break;
            case TrackAction::REMOVE: changed = removeTrack(action.trackConfig) || changed; break;
            case TrackAction::CLOSE: closeNow(); break;
            }
        }
        // A CLOSE in the list cancels the offer, even when tracks changed before it.
        if (changed && !m_closing) {
            qDebug() << Q_FUNC_INFO << "Creating offer.";
            createOffer();
        } else {
            qDebug() << Q_FUNC_INFO << "Did not create offer.";
        }
    });
}

// Stores a track change that cannot be made during a negotiation; applyNextTask takes it up in a
// later stable state. Both ways out return false, because callers use the result to decide on an
// offer and nothing has changed yet. Beyond kMaxPendingTasks a task is dropped, with one warning
// per peer.
bool Peer::queueTask(const TrackConfig& track, const QString& streamId, int remove)
{
    qDebug() << Q_FUNC_INFO << "PeerConnection is on renegotiation, adding task to pending tasks";
    qDebug() << Q_FUNC_INFO << "Adding one pending task. List size: " << pendingTasks.size();
    if (pendingTasks.size() >= kMaxPendingTasks) {
        if (!m_pendingLimitLogged) {
            m_pendingLimitLogged = true;
            qWarning() << Q_FUNC_INFO << "More than" << kMaxPendingTasks << "pending track tasks, dropping the others";
        }
        return false;
    }
    pendingTasks.append({track, streamId, remove});
    qDebug() << Q_FUNC_INFO << "Current list size (pending tasks): " << pendingTasks.size();
    return false;
}

// Picks an encoder, builds the branch on the worker thread and connects it to its source. A null
// media is allowed and gives a branch that is not fed, as for a camera track after
// removeCameraTracks. Sources get a plain pointer to the branch, so detachSource must run before
// the branch is destroyed.
std::unique_ptr<SendBranch> Peer::makeSendBranch(const TrackConfig& track, const std::shared_ptr<MediaTrack>& media)
{
    WebRTCCore* core = WebRTCCore::instance();
    const bool audio = track.type() == TrackType::Audio || track.type() == TrackType::AudioLoopback;
    QString encoder;
    if (audio) {
        if (const std::shared_ptr<AudioEncoderFactory> factory = core->audioEncoderFactory()) {
            const std::vector<SdpAudioFormat> formats = factory->GetSupportedEncoders();
            if (!formats.empty())
                encoder = factory->MakeAudioEncoder(formats.front());
        }
    } else if (VideoEncoderFactory* factory = core->videoEncoderFactory()) {
        const std::vector<SdpVideoFormat> formats = factory->GetSupportedFormats();
        auto chosen = formats.begin();
        // Takes the first H264 format, or the first format of the list when H264 is not offered.
        // An empty list leaves the encoder name empty.
        if (core->preferH264()) {
            chosen = std::find_if(formats.begin(), formats.end(), [](const SdpVideoFormat& format) {
                return format.name.compare(QLatin1String("H264"), Qt::CaseInsensitive) == 0;
            });
            if (chosen == formats.end())
                chosen = formats.begin();
        }
        if (chosen != formats.end())
            encoder = factory->CreateVideoEncoder(*chosen);
    }
    // The pad's number is the m= line its transceiver takes: one past every
    // negotiated section, so a track never lands on a section that was only
    // receiving (webrtcbin refuses that direction change).
    const unsigned sections = unsigned(std::max(m_localSdp.count(QLatin1String("\r\nm=")),
                                                m_remoteSdp.count(QLatin1String("\r\nm="))));
    const unsigned serial = std::max(m_nextSinkSerial, sections);
    m_nextSinkSerial = serial + 1;
    GstElement* pipeline = m_pipeline->pipeline();
    GstElement* webrtcbin = m_pipeline->webrtcbin();
    const SendBranch::Kind kind = audio ? SendBranch::Kind::Audio : SendBranch::Kind::Video;
    const QString streamId = track.mediaStreamId();
    std::unique_ptr<SendBranch> branch = runOnWorker(
        [&] { return SendBranch::create(pipeline, webrtcbin, kind, encoder, streamId, serial); });
    if (branch && media && media->source)
        media->source->addSink(branch.get());
    // Recorded audio reaches every outgoing audio track through the engine's audio state.
    if (branch && audio)
        core->audioState()->addSendingStream(branch.get());
    return branch;
}

// Cuts the branch off from its source and from recorded audio but keeps it in place. After
// closeNow the destructor comes here again with the same branch, so removeSink and
// removeSendingStream can get a pointer they have already removed.
void Peer::detachSource(Outgoing& outgoing)
{
    if (!outgoing.branch)
        return;
    if (outgoing.track && outgoing.track->source)
        outgoing.track->source->removeSink(outgoing.branch.get());
    if (outgoing.branch->kind() == SendBranch::Kind::Audio)
        WebRTCCore::instance()->audioState()->removeSendingStream(outgoing.branch.get());
}

// Gives back what onRemoteTrack stored: the audio registration, the collector and the pad
// reference. The pad is unreferenced last because audioState is still handed it. The caller must
// then remove the entry from remoteCollectors, whose pointers are no longer valid.
void Peer::releaseRemote(const RemoteStats& stats)
{
    if (stats.media == QLatin1String("audio"))
        WebRTCCore::instance()->audioState()->removeReceivingStream(stats.pad);
    delete stats.collector;
    gst_object_unref(stats.pad);
}

// Leaves the entry in m_outgoing with an empty branch; callers erase it or put a new branch in.
// The branch is destroyed on the worker thread, and this returns after that is done.
void Peer::dropOutgoing(Outgoing& outgoing)
{
    detachSource(outgoing);
    std::unique_ptr<SendBranch> branch = std::move(outgoing.branch);
    runOnWorker([&branch] { branch.reset(); });
}

// Returns true when the change calls for an offer, which the caller then makes. The configuration
// is left alone until media and branch exist, so a failed attempt does not alter it.
bool Peer::addTrack(const TrackConfig& requested, const QString& streamId)
{
    LUMARO_ASSERT_OWN_THREAD(m_serial);
    qDebug() << Q_FUNC_INFO << "Track id: " << requested.id() << ", type: " << int(requested.type())
             << ", stream_id: " << streamId;
    if (m_closing) {
        qWarning() << Q_FUNC_INFO << "PeerConnection is NULL";
        return false;
    }
    // Tracks may change just between negotiations. creatingOffer covers the time in which an offer
    // is being made while webrtcbin still reports stable.
    if (signalingState != 0 || creatingOffer)
        return queueTask(requested, streamId, 0);
    // A track known by its id keeps its media stream id, even after it was removed, so the remote
    // can recognise it. A new track gets a fresh one.
    TrackConfig track = config.trackById(PeerConfig::Outgoing, requested.id());
    if (track.isNull()) {
        track = requested;
        track.setMediaStreamId(QUuid::createUuid().toString());
    }
    // Each adding gets a new uuid, and that is the key in m_outgoing and localCollectors. The
    // replaced branch must therefore be looked up by its previous uuid.
    track.setUuid(QUuid::createUuid().toString());
    track.setType(requested.type());
    track.setWindowId(requested.windowId());
    track.setScreenId(requested.screenId());

    const std::shared_ptr<MediaTrack> media = WebRTCCore::instance()->createTrack(track);
    if (!media) {
        qWarning() << Q_FUNC_INFO << "Error creating MediaStreamTrackInterface.";
        return false;
    }
    std::unique_ptr<SendBranch> branch = makeSendBranch(track, media);
    if (!branch) {
        // Nothing is announced for a track that does not exist.
        qWarning() << Q_FUNC_INFO << "Unknown error.";
        return false;
    }
    // A track added again replaces its previous branch.
    const TrackConfig previous = config.trackById(PeerConfig::Outgoing, track.id());
    auto old = m_outgoing.find(previous.uuid());
    if (!previous.isNull() && old != m_outgoing.end()) {
        dropOutgoing(old->second);
        m_outgoing.erase(old);
        // take() gives null when there is no collector, and deleting null does nothing.
        delete localCollectors.take(previous.uuid());
    }
    m_outgoing[track.uuid()] = Outgoing {media, std::move(branch)};
    track.setActive(true);
    config.updateTrack(PeerConfig::Outgoing, track);
    if (!localCollectors.contains(track.uuid())) {
        auto* collector = new StatsCollectorCallback(PeerConfig::Outgoing, track.id());
        // A direct connection passes the report on in the thread that delivers it, without a
        // detour through the event loop of the peer's own thread.
        connect(collector, &StatsCollectorCallback::localReportCompleted, this, &Peer::localReportCompleted,
                Qt::DirectConnection);
        localCollectors.insert(track.uuid(), collector);
    }
    tracksChanged = true;
    mirrorIdleState();
    Q_EMIT localTrackAdded(track.id(), track.uuid(), track.mediaStreamId());
    qDebug() << Q_FUNC_INFO << "The Track with uuid" << track.uuid()
             << "has beed added to the PeerConnection with stream_id" << streamId;
    return true;
}

// Drops the branch and returns true when an offer has to follow. The configuration entry stays,
// marked inactive, which is how addTrack later finds the old media stream id.
bool Peer::removeTrack(const TrackConfig& requested)
{
    LUMARO_ASSERT_OWN_THREAD(m_serial);
    qDebug() << Q_FUNC_INFO << "Track id: " << requested.id() << ", type: " << int(requested.type());
    if (m_closing) {
        qWarning() << Q_FUNC_INFO << "PeerConnection is NULL";
        return false;
    }
    if (signalingState != 0 || creatingOffer)
        return queueTask(requested, QString(), 1);
    TrackConfig track = config.trackById(PeerConfig::Outgoing, requested.id());
    if (track.isNull()) {
        qWarning() << Q_FUNC_INFO << "No exist a TrackConfig for the track" << requested.id();
        return false;
    }
    // A track removed twice stops here, so the second call does not lead to another offer.
    if (!track.active()) {
        qWarning() << Q_FUNC_INFO << "Track" << track.id() << "not active. Exiting";
        return false;
    }
    auto found = m_outgoing.find(track.uuid());
    if (found == m_outgoing.end() || !found->second.branch) {
        qWarning() << Q_FUNC_INFO << "No exist a RtpTransceiverInterface with id" << track.uuid()
                   << "in the PeerConnection";
        return false;
    }
    delete localCollectors.take(track.uuid());
    track.setActive(false);
    config.updateTrack(PeerConfig::Outgoing, track);
    qDebug() << Q_FUNC_INFO << "Stopping RtpTransceiverInterface with id" << track.uuid();
    dropOutgoing(found->second);
    m_outgoing.erase(found);
    tracksChanged = true;
    mirrorIdleState();
    Q_EMIT localTrackRemoved(track.id(), track.uuid());
    return true;
}

void Peer::enableTrack(const TrackConfig& track, PeerConfig::TrackCourse course)
{
    setTrackEnabled(track, course, true);
}

void Peer::disableTrack(const TrackConfig& track, PeerConfig::TrackCourse course)
{
    setTrackEnabled(track, course, false);
}

// Switches the flow of media on or off without a new negotiation. Outgoing tracks are found by
// uuid and incoming ones by id, because m_outgoing and remoteCollectors use different keys.
void Peer::setTrackEnabled(const TrackConfig& requested, PeerConfig::TrackCourse course, bool enabled)
{
    qDebug() << Q_FUNC_INFO << "Track id: " << requested.id() << ", type: " << int(requested.type());
    if (!m_pipeline) {
        qWarning() << Q_FUNC_INFO << "PeerConnection is NULL";
        return;
    }
    onSignalingThread([&] {
        const TrackConfig track = config.trackById(course, requested.id());
        if (track.isNull()) {
            qWarning() << Q_FUNC_INFO << "No exist a TrackConfig for the track" << requested.id();
            return;
        }
        if (course == PeerConfig::Outgoing) {
            auto found = m_outgoing.find(track.uuid());
            if (found == m_outgoing.end() || !found->second.branch) {
                qWarning() << Q_FUNC_INFO << "No exist a MediaStreamTrackInterface with id" << track.uuid()
                           << "in the RtpSenderInterface";
                return;
            }
            found->second.branch->setEnabled(enabled);
            return;
        }
        auto found = remoteCollectors.find(track.id());
        if (found == remoteCollectors.end()) {
            qWarning() << Q_FUNC_INFO << "No exist a MediaStreamTrackInterface with id" << track.uuid()
                       << "in the RtpSenderInterface";
            return;
        }
        // An incoming track is switched off by dropping its packets at the pad.
        if (!enabled && !found->dropProbe) {
            // The probe id doubles as the "switched off" mark: while it is not 0, a second disable
            // adds no further probe that a single enable would leave behind. Buffer lists are
            // included, since RTP packets can arrive grouped.
            found->dropProbe = gst_pad_add_probe(
                found->pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                [](GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_DROP; }, nullptr, nullptr);
        } else if (enabled && found->dropProbe) {
            gst_pad_remove_probe(found->pad, found->dropProbe);
            found->dropProbe = 0;
        }
    });
}

// Waits for the signalling thread. An outgoing track needs a live branch to count, an incoming one
// a collector, which it has from onRemoteTrack until it is removed.
bool Peer::hasTrack(PeerConfig::TrackCourse course, const TrackConfig& requested)
{
    if (!m_pipeline)
        return false;
    return onSignalingThread([&] {
        const TrackConfig track = config.trackById(course, requested.id());
        if (track.isNull())
            return false;
        if (course == PeerConfig::Outgoing) {
            auto found = m_outgoing.find(track.uuid());
            return found != m_outgoing.end() && found->second.branch != nullptr;
        }
        if (course == PeerConfig::Incoming)
            return remoteCollectors.contains(track.id());
        return false;
    });
}

// Answers from the mirrored values without waiting. For outgoing tracks the result is false while
// a track change has not been negotiated yet.
bool Peer::hasActiveTracks(PeerConfig::TrackCourse course)
{
    if (!m_pipeline)
        return false;
    if (course == PeerConfig::Outgoing)
        return m_outgoingMirror.load();
    if (course == PeerConfig::Incoming)
        return m_incomingMirror.load();
    return false;
}

void Peer::replaceCameraTracks()
{
    setCameraTracks(true);
}

void Peer::removeCameraTracks()
{
    setCameraTracks(false);
}

// Each outgoing camera branch is fed by a new camera track, or by none.
void Peer::setCameraTracks(bool replace)
{
    if (!m_pipeline) {
        qWarning() << Q_FUNC_INFO << "PeerConnection is NULL";
        return;
    }
    onSignalingThread([this, replace] {
        for (const TrackConfig& track : config.tracks(PeerConfig::Outgoing)) {
            if (track.type() != TrackType::Camera) {
                qWarning() << Q_FUNC_INFO << "TrackConfig" << track.id() << "is not a Camera TrackConfig";
                continue;
            }
            auto found = m_outgoing.find(track.uuid());
            if (found == m_outgoing.end() || !found->second.branch) {
                qWarning() << Q_FUNC_INFO << "RtpSenderInterface is NULL";
                continue;
            }
            Outgoing& outgoing = found->second;
            // The old source is taken off first, so the branch does not receive frames from two
            // cameras.
            if (outgoing.track && outgoing.track->source)
                outgoing.track->source->removeSink(outgoing.branch.get());
            // If the new track cannot be created, the pointer is null as well and the branch
            // simply gets no frames.
            outgoing.track = replace ? WebRTCCore::instance()->createTrack(track) : nullptr;
            if (outgoing.track && outgoing.track->source)
                outgoing.track->source->addSink(outgoing.branch.get());
        }
    });
}

// The reference is taken on the signalling thread, where onRemoteDataChannel may replace the
// channel. The shared_ptr returns it, so the caller can keep the channel even after the peer has
// dropped it.
std::shared_ptr<GstWebRTCDataChannel> Peer::dataChannel()
{
    if (!m_pipeline)
        return nullptr;
    GstWebRTCDataChannel* channel = onSignalingThread([this]() -> GstWebRTCDataChannel* {
        return m_dataChannel ? GST_WEBRTC_DATA_CHANNEL(g_object_ref(m_dataChannel)) : nullptr;
    });
    if (!channel)
        return nullptr;
    return std::shared_ptr<GstWebRTCDataChannel>(channel, [](GstWebRTCDataChannel* held) { g_object_unref(held); });
}

void Peer::createDataChannel()
{
    post([this] {
        LUMARO_ASSERT_OWN_THREAD(m_serial);
        if (m_dataChannel) {
            qWarning() << Q_FUNC_INFO << "DataChannel already created";
            return;
        }
        GstWebRTCDataChannel* channel = nullptr;
        // The signal hands over a reference, which m_dataChannel keeps and the destructor
        // releases.
        g_signal_emit_by_name(m_pipeline->webrtcbin(), "create-data-channel", "dataChannel", nullptr, &channel);
        if (!channel) {
            qWarning() << Q_FUNC_INFO << "Error creating data channel";
            close();
            return;
        }
        m_dataChannel = channel;
        // Tells onNegotiationNeeded that there is a channel of ours to offer, as long as neither
        // description has an application section.
        m_localChannel = true;
        Q_EMIT dataChannelAdded();
        // webrtcbin may have asked for an offer before the channel existed. That request was put
        // aside and is taken up now.
        if (m_negotiationDeferred)
            onNegotiationNeeded();
    });
}

// A channel opened by the remote replaces the one held so far, including one we created ourselves.
// The caller drops its reference after this returns, so a separate one is taken.
void Peer::onRemoteDataChannel(GstWebRTCDataChannel* channel)
{
    LUMARO_ASSERT_OWN_THREAD(m_serial);
    if (channel == m_dataChannel) {
        qWarning() << Q_FUNC_INFO << "The received DataChannel is the same as we have. Do nothing";
        return;
    }
    if (m_dataChannel)
        g_object_unref(m_dataChannel);
    m_dataChannel = GST_WEBRTC_DATA_CHANNEL(g_object_ref(channel));
    Q_EMIT dataChannelAdded();
}

void Peer::setRemoteDescription(const QString& type, const QString& sdp)
{
    if (!m_pipeline) {
        qWarning() << Q_FUNC_INFO << "PeerConnection is NULL";
        return;
    }
    post([this, type, sdp] { applyRemoteDescription(type, sdp); });
}

// An offer is accepted in the stable state and an answer after our own offer; in other states the
// description is dropped with a warning. If both sides offer at once, the remote's offer is thus
// discarded here (state 1) and ours goes on.
void Peer::applyRemoteDescription(const QString& type, const QString& received)
{
    LUMARO_ASSERT_OWN_THREAD(m_serial);
    GstWebRTCSDPType sdpType;
    if (type == QLatin1String("offer")) {
        if (signalingState != 0) {
            qWarning() << Q_FUNC_INFO << "Call state is" << signalingState << "Discarding Remote Offer SDP.";
            return;
        }
        sdpType = GST_WEBRTC_SDP_TYPE_OFFER;
    } else if (type == QLatin1String("answer")) {
        if (signalingState != 1) {
            qWarning() << Q_FUNC_INFO << "Call state is" << signalingState << "Discarding Remote Answer SDP.";
            return;
        }
        sdpType = GST_WEBRTC_SDP_TYPE_ANSWER;
    } else {
        qWarning() << Q_FUNC_INFO << "Discarding Remote SDP as it's not an Offer or an Answer." << type;
        return;
    }
    // XML turns the line ends of a description that came over XMPP into LF.
    const QString remote = SdpRewriting::withCrLf(received);
    // webrtcbin answers with the first codec of the offer it can take.
    const QString sdp = sdpType == GST_WEBRTC_SDP_TYPE_OFFER
        ? SdpRewriting::putH264First(remote, WebRTCCore::instance()->preferH264())
        : remote;
    GstSDPMessage* message = nullptr;
    gst_sdp_message_new(&message);
    // A description without media sections is treated like one that cannot be parsed. The message
    // is freed here just on failure; otherwise the session description made below takes it over.
    if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(sdp.toUtf8().constData()),
                                     guint(sdp.toUtf8().size()), message) != GST_SDP_OK
        || gst_sdp_message_medias_len(message) == 0) {
        gst_sdp_message_free(message);
        // The negotiation IQ was answered already: the call itself tells the client.
        fail(QStringLiteral("unparsable remote description"));
        return;
    }
    // The b=AS limit of a remote offer caps the bitrate written into our answer. It is cleared
    // again when the state returns to stable.
    if (sdpType == GST_WEBRTC_SDP_TYPE_OFFER)
        videoBitrateOverride = videoBandwidth(remote);
    // The text is kept with the remote's own codec order, not the reordered one passed to
    // webrtcbin, so the steps that compare with m_remoteSdp see what was offered.
    m_remoteSdp = remote;
    GstWebRTCSessionDescription* description = gst_webrtc_session_description_new(sdpType, message);
    GstPromise* promise = promiseTo([this, type](const GstStructure*, const QString& error) {
        onRemoteDescriptionSet(type, error);
    });
    g_signal_emit_by_name(m_pipeline->webrtcbin(), "set-remote-description", description, promise);
    gst_promise_unref(promise);
    gst_webrtc_session_description_free(description);
}

// Continues after webrtcbin has taken or refused the description. A failure ends the call, except
// for a refused change of direction once an earlier description was accepted.
void Peer::onRemoteDescriptionSet(const QString& type, const QString& error)
{
    LUMARO_ASSERT_OWN_THREAD(m_serial);
    if (!error.isEmpty()) {
        // A re-offer webrtcbin cannot take keeps the call.
        if (isDirectionRefusal(error) && m_remoteDescriptionSet) {
            qWarning() << Q_FUNC_INFO << "Remote description refused, the call goes on:" << error;
            return;
        }
        qWarning() << Q_FUNC_INFO << "Error setting SDP:" << error << "Closing the peer";
        fail(error);
        return;
    }
    m_remoteDescriptionSet = true;
    // The first answer settles the DTLS roles, and ours is the opposite of the remote's: "active"
    // there means "passive" here. The value is kept, as later answers on the same transport must
    // repeat it.
    if (type == QLatin1String("answer") && m_dtlsSetup.isEmpty()) {
        const QString remote = SdpRewriting::dtlsSetup(m_remoteSdp);
        if (remote == QLatin1String("active"))
            m_dtlsSetup = QStringLiteral("passive");
        else if (remote == QLatin1String("passive"))
            m_dtlsSetup = QStringLiteral("active");
    }
    // Tracks that have ended are cleared before the answer is made, so remoteTrackRemoved comes
    // ahead of sdpCreated.
    checkRemovedRemoteTracks();
    if (type == QLatin1String("offer"))
        answerRemoteOffer();
}

// Recognises the refusal by webrtcbin's message text. If GStreamer worded it differently, these
// cases would be handled like other errors.
bool Peer::isDirectionRefusal(const QString& error) const
{
    return error.contains(QLatin1String("direction changes are not implemented"), Qt::CaseInsensitive);
}

// The promise leads to onDescriptionCreated. An empty description without an error is passed on as
// "no answer", so it is not applied.
void Peer::answerRemoteOffer()
{
    LUMARO_ASSERT_OWN_THREAD(m_serial);
    qDebug() << Q_FUNC_INFO << "Creating answer.";
    GstPromise* promise = promiseTo([this](const GstStructure* reply, const QString& error) {
        GstWebRTCSessionDescription* answer = nullptr;
        if (reply && error.isEmpty())
            gst_structure_get(reply, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &answer, nullptr);
        const QString sdp = sdpText(answer);
        if (answer)
            gst_webrtc_session_description_free(answer);
        onDescriptionCreated(QStringLiteral("answer"), sdp,
                             sdp.isEmpty() && error.isEmpty() ? QStringLiteral("no answer") : error);
    });
    g_signal_emit_by_name(m_pipeline->webrtcbin(), "create-answer", nullptr, promise);
    gst_promise_unref(promise);
}

// Audio branches do not hold an offer back; a video branch does until it knows its format. Without
// outgoing tracks the result is true.
bool Peer::outgoingFormatsFixed() const
{
    for (const auto& entry : m_outgoing) {
        const SendBranch* branch = entry.second.branch.get();
        if (branch && branch->kind() == SendBranch::Kind::Video && !branch->hasFormat())
            return false;
    }
    return true;
}

// Starts an offer, or first polls until the video formats are known. The call returns at once
// either way, and the result arrives in onDescriptionCreated.
void Peer::createOffer()
{
    LUMARO_ASSERT_OWN_THREAD(m_serial);
    // Set even while waiting for formats, so addTrack and removeTrack queue their changes instead
    // of altering the tracks under a coming offer.
    creatingOffer = true;
    if (!outgoingFormatsFixed()) {
        // The timer starts with the first poll and runs on through the following ones, so the
        // limit holds for the whole wait. It is invalidated afterwards to give the next offer a
        // full wait.
        if (!offerFormatWait.isValid())
            offerFormatWait.start();
        if (offerFormatWait.elapsed() < kOfferFormatWaitMs) {
            QTimer::singleShot(kOfferFormatPollMs, m_serial, [this] {
                if (!m_closing)
                    createOffer();
            });
            return;
        }
        qWarning() << Q_FUNC_INFO << "A video track has no format yet; offering anyway";
    }
    offerFormatWait.invalidate();
    GstPromise* promise = promiseTo([this](const GstStructure* reply, const QString& error) {
        GstWebRTCSessionDescription* offer = nullptr;
        if (reply && error.isEmpty())
            gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
        const QString sdp = sdpText(offer);
        if (offer)
            gst_webrtc_session_description_free(offer);
        onDescriptionCreated(QStringLiteral("offer"), sdp,
                             sdp.isEmpty() && error.isEmpty() ? QStringLiteral("no offer") : error);
    });
    g_signal_emit_by_name(m_pipeline->webrtcbin(), "create-offer", nullptr, promise);
    gst_promise_unref(promise);
}

void Peer::onNegotiationNeeded()
{
    LUMARO_ASSERT_OWN_THREAD(m_serial);
    if (!autoOffer || m_closing)
        return;
    // webrtcbin also asks when nothing of ours changed (as soon as it plays,
    // and after answering a remote offer): only our own data channel or
    // tracks that no description carries yet are offered.
    bool toOffer = m_localChannel && !m_localSdp.contains(QLatin1String("\r\nm=application"))
        && !m_remoteSdp.contains(QLatin1String("\r\nm=application"));
    // A transceiver without a mid has not been in a negotiated description, so its track still has
    // to be offered.
    for (const auto& entry : m_outgoing) {
        gchar* mid = nullptr;
        if (entry.second.branch)
            g_object_get(entry.second.branch->transceiver(), "mid", &mid, nullptr);
        toOffer = toOffer || (entry.second.branch && !mid);
        g_free(mid);
    }
    if (!toOffer) {
        // It does not ask again until an offer was made: the data channel does.
        m_negotiationDeferred = true;
        return;
    }
    m_negotiationDeferred = false;
    // During a negotiation the wish is just noted; onSignalingState makes the offer once the state
    // is stable.
    if (signalingState != 0 && signalingState != 5) {
        offerPending = true;
        return;
    }
    qDebug() << Q_FUNC_INFO << "Creating offer.";
    createOffer();
}

// Checks the new description against the present state, rewrites it and hands it to webrtcbin. It
// is not announced here but in onLocalDescriptionSet, after it was accepted.
void Peer::onDescriptionCreated(const QString& type, const QString& created, const QString& error)
{
    LUMARO_ASSERT_OWN_THREAD(m_serial);
    qDebug() << Q_FUNC_INFO << "Type: " << type;
    const bool offer = type == QLatin1String("offer");
    if (!error.isEmpty()) {
        // Without this, later track changes would keep being queued as if an offer were still
        // under way.
        if (offer)
            creatingOffer = false;
        if (offer && isDirectionRefusal(error)) {
            readdForwardedTracks();
            return;
        }
        // webrtcbin cannot make every re-offer (none at all on a connection
        // it answered): the established call goes on without it.
        if (offer && m_remoteDescriptionSet) {
            qWarning() << Q_FUNC_INFO << "Error creating SDP:" << error << "The offer is refused, the call goes on";
            return;
        }
        qWarning() << Q_FUNC_INFO << "Error creating SDP:" << error;
        fail(error);
        return;
    }
    // The state may have moved while the description was being made. An offer fits the states
    // stable (0) and have-local-offer (1), an answer have-remote-offer (3) and have-local-pranswer
    // (2).
    const bool accepted = offer ? (signalingState == 0 || signalingState == 1)
                                : (signalingState == 3 || signalingState == 2);
    if (!accepted) {
        if (offer)
            creatingOffer = false;
        qWarning() << Q_FUNC_INFO << "Call state is" << signalingState
                   << (offer ? "Discarding Local Offer SDP." : "Discarding Local Answer SDP.");
        return;
    }
    WebRTCCore* core = WebRTCCore::instance();
    // A limit from the remote's offer takes the place of the bitrate worked out from desktop size
    // and frame rate.
    const int video = videoBitrateOverride ? videoBitrateOverride
                                           : videoBitrateKbps(core->maxDesktopSize(), core->maxFps());
    QString sdp = SdpRewriting::setMaxBitrate(SdpRewriting::putH264First(created, core->preferH264()), video);
    // Just an answer is fitted to the remote description; an offer has nothing to agree with yet.
    if (!offer)
        sdp = SdpRewriting::acceptTransportWideCc(
            SdpRewriting::acceptColourSpace(SdpRewriting::rejectAsOffered(sdp, m_remoteSdp), m_remoteSdp),
            m_remoteSdp);
    // webrtcbin answers every actpass offer as "active", also on a transport
    // where it was set up as "passive".
    if (!offer && !m_dtlsSetup.isEmpty() && SdpRewriting::dtlsSetup(m_remoteSdp) == QLatin1String("actpass")
        && SdpRewriting::dtlsSetup(sdp) != m_dtlsSetup) {
        // Example: we were "passive" in the first negotiation, the remote re-offers "actpass" and
        // webrtcbin writes "active". The answer is set back to "passive", because the existing
        // DTLS connection keeps its roles.
        qInfo() << Q_FUNC_INFO << "The answer keeps the DTLS role" << m_dtlsSetup;
        sdp = SdpRewriting::setDtlsSetup(sdp, m_dtlsSetup);
    }
    GstSDPMessage* message = nullptr;
    if (gst_sdp_message_new_from_text(sdp.toUtf8().constData(), &message) != GST_SDP_OK) {
        qWarning() << Q_FUNC_INFO << "Error creating SDP in line" << 0 << "unparsable description";
        return;
    }
    GstWebRTCSessionDescription* description = gst_webrtc_session_description_new(
        offer ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER, message);
    // Captures the rewritten text, so what is stored and sent is exactly what webrtcbin was given.
    GstPromise* promise = promiseTo([this, type, sdp](const GstStructure*, const QString& failure) {
        onLocalDescriptionSet(type, sdp, failure);
    });
    g_signal_emit_by_name(m_pipeline->webrtcbin(), "set-local-description", description, promise);
    gst_promise_unref(promise);
    gst_webrtc_session_description_free(description);
}

// Finishes an offer or answer: on success it stores and announces the description. A refused
// direction change moves the tracks of an offer to new transceivers and leaves the call standing
// after an answer; other errors end the call.
void Peer::onLocalDescriptionSet(const QString& type, const QString& sdp, const QString& error)
{
    LUMARO_ASSERT_OWN_THREAD(m_serial);
    if (!error.isEmpty()) {
        if (type == QLatin1String("offer"))
            creatingOffer = false;
        if (isDirectionRefusal(error)) {
            if (type == QLatin1String("offer")) {
                readdForwardedTracks();
            } else {
                qWarning() << Q_FUNC_INFO << "Local answer refused, the call goes on:" << error;
            }
            return;
        }
        qWarning() << Q_FUNC_INFO << "Error setting SDP:" << error << "Closing the peer";
        fail(error);
        return;
    }
    // Set just after acceptance, so midOf, makeSendBranch and onNegotiationNeeded work from a
    // description that is in force.
    m_localSdp = sdp;
    // When we answer first, our own answer fixes the DTLS role for later negotiations.
    if (type == QLatin1String("answer") && m_dtlsSetup.isEmpty())
        m_dtlsSetup = SdpRewriting::dtlsSetup(sdp);
    // Only a description that was applied is sent.
    Q_EMIT sdpCreated(type, sdp);
}

// webrtcbin cannot turn a negotiated receive-only section into a sending one:
// the refused offer keeps the call, and each track that was put on such a
// section goes onto a new transceiver (one more m= section) and is offered again.
void Peer::readdForwardedTracks()
{
    // Allows one retry. A second refusal before the state is stable again ends the attempt;
    // without this guard, refusal and new offer could follow each other endlessly.
    if (m_readding) {
        qWarning() << Q_FUNC_INFO << "The offer was refused again; the call goes on without it";
        m_readding = false;
        return;
    }
    qWarning() << Q_FUNC_INFO
               << "webrtcbin refused a direction change; the call goes on, tracks move to new transceivers";
    m_readding = true;
    for (auto& entry : m_outgoing) {
        Outgoing& outgoing = entry.second;
        if (!outgoing.branch)
            continue;
        GstWebRTCRTPTransceiverDirection current = GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_NONE;
        // RECVONLY and INACTIVE are the negotiated directions that do not send. A track on a fresh
        // transceiver or one that already sends is left where it is.
        g_object_get(outgoing.branch->transceiver(), "current-direction", &current, nullptr);
        if (current != GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY
            && current != GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE)
            continue;
        const TrackConfig track = config.trackByUuid(PeerConfig::Outgoing, entry.first);
        // The map key, the track's uuid, stays the same, so its statistics collector remains
        // valid. makeSendBranch takes a number past all known sections and so gets a new one.
        dropOutgoing(outgoing);
        outgoing.branch = makeSendBranch(track, outgoing.track);
        // The entry then stays with an empty branch, which other methods treat as a track that is
        // not there.
        if (!outgoing.branch)
            qWarning() << Q_FUNC_INFO << "The track" << track.id() << "could not be added again";
    }
    createOffer();
}

// Drives whatever waited for the negotiation to end. In the stable state one thing is started: a
// pending offer first, then a queued track task, and stored candidates if neither exists.
void Peer::onSignalingState(int state)
{
    LUMARO_ASSERT_OWN_THREAD(m_serial);
    qDebug() << Q_FUNC_INFO << "New state: " << signalingStateText(state);
    signalingState = state;
    if (state == 0) {
        videoBitrateOverride = 0;
        // The tracks are now as negotiated, so mirrorIdleState below can report the outgoing ones
        // as active again.
        tracksChanged = false;
        creatingOffer = false;
        m_readding = false;
        if (offerPending) {
            qDebug() << Q_FUNC_INFO << "Creating offer.";
            offerPending = false;
            createOffer();
        } else if (pendingTasks.isEmpty()) {
            applyStoredCandidates();
        } else {
            applyNextTask();
        }
    } else if (state == 5) {
        // Nothing can be negotiated after closing, so pending offers and tasks are dropped.
        autoOffer = false;
        offerPending = false;
        creatingOffer = false;
        qDebug() << Q_FUNC_INFO << "Will clear pending track tasks. Current size: " << pendingTasks.size();
        pendingTasks.clear();
        qDebug() << Q_FUNC_INFO << "Pending track tasks size: " << pendingTasks.size();
    }
    mirrorIdleState();
    Q_EMIT signalingChanged();
}

// Takes the oldest task; the caller has checked that there is one. If it changes a track, an offer
// follows, and the next task waits until that has led back to the stable state.
void Peer::applyNextTask()
{
    const PendingTrackTask task = pendingTasks.takeFirst();
    autoOffer = false;
    bool changed;
    if (task.remove) {
        changed = removeTrack(task.trackConfig);
    } else {
        qDebug() << Q_FUNC_INFO << "stream_id: " << task.streamId;
        changed = addTrack(task.trackConfig, task.streamId);
    }
    if (changed) {
        qDebug() << Q_FUNC_INFO << "Creating offer.";
        createOffer();
    } else {
        qDebug() << Q_FUNC_INFO << "Did not create offer.";
    }
}

// Translates webrtcbin's overall state into the peer's. Connected is reported after the remote
// certificate has been checked; on a mismatch fingerprintMatches has already failed the call.
void Peer::onConnectionState(int state)
{
    LUMARO_ASSERT_OWN_THREAD(m_serial);
    qDebug() << Q_FUNC_INFO << peerConnectionStateText(state);
    switch (state) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_NEW:
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING: setState(Connecting); break;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED:
        if (fingerprintMatches()) {
            watchArrivals();
            setState(Connected);
        }
        break;
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED: setState(Disconnected); break;
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED: setState(Failed); break;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED: setState(Closed); break;
    default: break;
    }
}

// Gives -1 until the first connection; from then on the time counts from there even if nothing
// arrives. With a last arrival at 1000 and the clock at 3500 the result is 2500.
qint64 Peer::msSinceArrival() const
{
    const qint64 last = m_link->lastArrivalMs.load();
    return last == 0 ? -1 : steadyMs() - last;
}

// webrtcbin's agent runs without consent freshness, so a peer that vanished
// is never reported: every ICE transport's source counts what arrives.
void Peer::watchArrivals()
{
    static const char* const kProbed = "lumaro-arrivals-probed";
    // Makes the moment of connecting the starting point. Later connections keep the time of the
    // last real arrival.
    if (m_link->lastArrivalMs.load() == 0)
        m_link->lastArrivalMs = steadyMs();
    GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(m_pipeline->webrtcbin()));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory* factory = gst_element_get_factory(element);
        // libnice's source elements are the ones that deliver what the ICE transports receive. The
        // mark on an element keeps repeated calls from adding a second probe to it.
        if (factory && g_str_equal(GST_OBJECT_NAME(factory), "nicesrc")
            && !g_object_get_data(G_OBJECT(element), kProbed)) {
            g_object_set_data(G_OBJECT(element), kProbed, GINT_TO_POINTER(1));
            if (GstPad* pad = gst_element_get_static_pad(element, "src")) {
                gst_pad_add_probe(
                    pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                    [](GstPad*, GstPadProbeInfo*, gpointer data) {
                        sharedData<Link>(data)->lastArrivalMs = steadyMs();
                        return GST_PAD_PROBE_OK;
                    },
                    new std::shared_ptr<void>(m_link),
                    [](gpointer data) { delete static_cast<std::shared_ptr<void>*>(data); });
                gst_object_unref(pad);
            }
        }
        // Releases the reference to the element before the value is used again.
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(elements);
}

// Just the state "new" has an effect. For the others the current state is set again, which
// setState ignores.
void Peer::onIceConnectionState(int state)
{
    LUMARO_ASSERT_OWN_THREAD(m_serial);
    qDebug() << Q_FUNC_INFO << iceConnectionStateText(state);
    setState(state == GST_WEBRTC_ICE_CONNECTION_STATE_NEW ? New : m_state.load());
}

// The end of gathering is announced as a candidate with empty texts and index -1.
void Peer::onIceGatheringState(int state)
{
    LUMARO_ASSERT_OWN_THREAD(m_serial);
    qDebug() << Q_FUNC_INFO << iceGatheringStateText(state);
    if (state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE)
        Q_EMIT iceAdded(QString(), -1, QString());
}

// Counts m= lines from 0, so 1 means the second section. The result is empty when the section is
// not in the applied local description or has no mid.
QString Peer::midOf(int mline) const
{
    int index = -1;
    for (const QString& line : m_localSdp.split(QStringLiteral("\r\n"))) {
        if (line.startsWith(QLatin1String("m=")))
            ++index;
        else if (index == mline && line.startsWith(QLatin1String("a=mid:")))
            return line.mid(6).trimmed();
    }
    return {};
}

void Peer::onLocalCandidate(int mline, const QString& candidate)
{
    LUMARO_ASSERT_OWN_THREAD(m_serial);
    if (candidate.isEmpty()) {
        qWarning() << Q_FUNC_INFO << "Received a NULL IceCandidate";
        return;
    }
    Q_EMIT iceAdded(midOf(mline), mline, candidate);
}

// The section is chosen by index alone. Candidates that come before the remote description, or
// during a negotiation, are stored and passed on in order once the state is stable.
void Peer::addIceCandidate(const QString& sdpMid, int sdpMLineIndex, const QString& candidate)
{
    if (!m_pipeline) {
        qWarning() << Q_FUNC_INFO << "PeerConnection is NULL";
        return;
    }
    Q_UNUSED(sdpMid)
    post([this, sdpMLineIndex, candidate] {
        LUMARO_ASSERT_OWN_THREAD(m_serial);
        QString line = candidate;
        if (line.startsWith(QLatin1String("a=")))
            line = line.mid(2);
        // webrtcbin reports no error for a bad candidate: check the form here.
        static const QRegularExpression form(
            QStringLiteral("^candidate:\\S+ \\d+ (udp|tcp|UDP|TCP) \\d+ \\S+ \\d+ typ \\S+"));
        if (sdpMLineIndex < 0 || !form.match(line).hasMatch()) {
            qWarning() << Q_FUNC_INFO << "Error creating and IceCandidate in the line" << sdpMLineIndex << line;
            return;
        }
        if (!m_remoteDescriptionSet || signalingState != 0) {
            // The limit bounds the memory a long list of early candidates can take; what goes
            // beyond it is dropped, with one warning.
            if (storedCandidates.size() >= kMaxStoredCandidates) {
                if (!m_storedLimitLogged) {
                    m_storedLimitLogged = true;
                    qWarning() << Q_FUNC_INFO << "More than" << kMaxStoredCandidates
                               << "candidates before the remote SDP, dropping the others";
                }
                return;
            }
            qDebug() << Q_FUNC_INFO << "Storing ice we don't have a remote SDP";
            storedCandidates.append({sdpMLineIndex, line});
            return;
        }
        applyCandidate(sdpMLineIndex, line);
    });
}

// Expects a checked candidate: addIceCandidate has refused negative indexes, which the conversion
// to guint would turn into huge ones.
void Peer::applyCandidate(int mline, const QString& candidate)
{
    g_signal_emit_by_name(m_pipeline->webrtcbin(), "add-ice-candidate", guint(mline), candidate.toUtf8().constData());
}

// Without a remote description the list is kept for a later stable state. Otherwise it is emptied
// first and applied from a copy.
void Peer::applyStoredCandidates()
{
    if (!m_remoteDescriptionSet)
        return;
    const auto stored = storedCandidates;
    storedCandidates.clear();
    for (const auto& candidate : stored)
        applyCandidate(candidate.first, candidate.second);
}

// Compares the certificate used in the DTLS handshake with the fingerprint in the remote SDP,
// which ties the media connection to the signalled peer. On a mismatch it ends the call itself, so
// the caller just has to stop.
bool Peer::fingerprintMatches()
{
    const QString expected = sdpFingerprint(m_remoteSdp);
    QString actual;
    GArray* transceivers = nullptr;
    g_signal_emit_by_name(m_pipeline->webrtcbin(), "get-transceivers", &transceivers);
    GstWebRTCDTLSTransport* transport = nullptr;
    // Stops at the first transceiver whose receiver has a transport. The array entries are
    // borrowed, but the transport comes with its own reference and outlives the array.
    for (guint i = 0; transceivers && i < transceivers->len && !transport; ++i) {
        GstWebRTCRTPTransceiver* transceiver = g_array_index(transceivers, GstWebRTCRTPTransceiver*, i);
        GstWebRTCRTPReceiver* receiver = nullptr;
        g_object_get(transceiver, "receiver", &receiver, nullptr);
        if (receiver) {
            g_object_get(receiver, "transport", &transport, nullptr);
            gst_object_unref(receiver);
        }
    }
    if (transceivers)
        g_array_unref(transceivers);
    // A call with nothing but a data channel may have no media transport; the certificate is then
    // found through SCTP.
    if (!transport) {
        GstWebRTCSCTPTransport* sctp = nullptr;
        g_object_get(m_pipeline->webrtcbin(), "sctp-transport", &sctp, nullptr);
        if (sctp) {
            g_object_get(sctp, "transport", &transport, nullptr);
            gst_object_unref(sctp);
        }
    }
    if (transport) {
        gchar* pem = nullptr;
        g_object_get(transport, "remote-certificate", &pem, nullptr);
        actual = certificateFingerprint(QString::fromUtf8(pem));
        g_free(pem);
        gst_object_unref(transport);
    }
    // The test for an empty value is essential: a missing fingerprint and an unreadable
    // certificate are both empty strings and would otherwise match.
    if (!expected.isEmpty() && actual == expected)
        return true;
    qWarning() << Q_FUNC_INFO << "The DTLS certificate of the remote does not match its SDP fingerprint."
               << "expected:" << expected << "got:" << actual;
    fail(QStringLiteral("fingerprint mismatch"));
    return false;
}

// Reports Failed before closing, so listeners learn the cause ahead of the Closed that follows. On
// the signalling thread close() takes effect before this returns.
void Peer::fail(const QString& reason)
{
    qWarning() << Q_FUNC_INFO << "Ending the call:" << reason;
    setState(Failed);
    close();
}

// May wait for the signalling thread when the track carries no stream id, so callers ask before
// they take Link's lock.
QString Peer::remoteStreamId(const TrackConfig& track)
{
    if (!track.mediaStreamId().isEmpty())
        return track.mediaStreamId();
    return onSignalingThread([&] { return config.trackById(PeerConfig::Incoming, track.id()).mediaStreamId(); });
}

// Sinks are kept by stream id, so one can be attached before its track arrives; handlePadAdded
// then finds the same broadcaster. The sink is held as a plain pointer and must be removed before
// it is destroyed.
void Peer::addRemoteVideoSink(const TrackConfig& track, VideoSinkInterface* sink)
{
    if (!sink)
        return;
    const QString streamId = remoteStreamId(track);
    QMutexLocker locker(&m_link->lock);
    std::shared_ptr<VideoBroadcaster>& sinks = m_link->sinks[streamId];
    if (!sinks)
        sinks = std::make_shared<VideoBroadcaster>();
    sinks->addSink(sink);
}

void Peer::removeRemoteVideoSink(const TrackConfig& track, VideoSinkInterface* sink)
{
    const QString streamId = remoteStreamId(track);
    std::shared_ptr<VideoBroadcaster> sinks;
    {
        QMutexLocker locker(&m_link->lock);
        // value() adds no entry for an unknown stream, unlike the [] operator. The copied
        // shared_ptr keeps the broadcaster alive after the lock is released.
        sinks = m_link->sinks.value(streamId);
    }
    // Outside the link's lock: it waits for a frame being delivered.
    if (sinks)
        sinks->removeSink(sink);
}

// Ties a track id to the media stream id expected in the SDP. onRemoteTrack finds tracks by that
// stream id, so this must be called before the track arrives, or the track is not announced.
void Peer::setRemoteTrackUuid(const QString& id, const QString& uuid, const QString& mediaStreamId)
{
    qDebug() << Q_FUNC_INFO << "Track id: " << id << ", uuid: " << uuid << ", mediaStreamId: " << mediaStreamId;
    // The configuration belongs to the signalling thread, where remote tracks are matched.
    onSignalingThread([&] {
        TrackConfig track = config.trackById(PeerConfig::Incoming, id);
        if (track.isNull()) {
            qDebug() << Q_FUNC_INFO << "No exist a TrackConfig for the track" << id;
            // An unknown id is added without a type, so a track can be matched even if it was not
            // configured beforehand.
            track = TrackConfig(TrackType::None, id);
        }
        track.setUuid(uuid);
        track.setMediaStreamId(mediaStreamId);
        config.updateTrack(PeerConfig::Incoming, track);
    });
}

// Gives a new incoming pad a consumer and then queues the announcement. The pad is linked right
// here, before the handler returns, so data does not meet an unlinked pad while the signalling
// thread is busy.
void Peer::handlePadAdded(GstElement* webrtcbin, GstPad* pad, void* data)
{
    // webrtcbin also reports the sink pads requested for our own sending branches; they need
    // nothing here.
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    Link* link = sharedData<Link>(data);
    // A pad that has no caps set yet is asked which ones it can produce.
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure* structure = gst_caps_get_structure(caps, 0);
    const QString media = QString::fromUtf8(gst_structure_get_string(structure, "media"));
    gst_caps_unref(caps);

    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(pad, "transceiver", &transceiver, nullptr);
    gchar* mid = nullptr;
    if (transceiver) {
        g_object_get(transceiver, "mid", &mid, nullptr);
        gst_object_unref(transceiver);
    }
    const QString remote = descriptionProperty(webrtcbin, "current-remote-description");
    const QString midText = QString::fromUtf8(mid);
    const QString streamId = streamIdOfMid(remote, midText);
    g_free(mid);

    qDebug() << Q_FUNC_INFO << "Remote" << media << "stream" << streamId;
    // Taken after webrtcbin was queried and held to the end, so the destructor, which needs the
    // same lock to clear peer, waits until the branch is stored and the step queued.
    QMutexLocker locker(&link->lock);
    Peer* peer = link->peer;
    if (!peer)
        return;
    QString decoder;
    // Counts the live receive branches; dropRemoteBranch frees a place. A video track beyond the
    // limit gets no decoder and ends at the discarding sink below.
    if (media == QLatin1String("video") && link->branches.size() >= size_t(kMaxRemoteVideoTracks)) {
        if (!link->videoLimitLogged)
            qWarning() << Q_FUNC_INFO << "More than" << kMaxRemoteVideoTracks
                       << "incoming video tracks, discarding the others";
        link->videoLimitLogged = true;
    } else if (media == QLatin1String("video")) {
        // Decoded whether or not a sink is attached yet: sinks may join later.
        std::shared_ptr<VideoBroadcaster>& sinks = link->sinks[streamId];
        if (!sinks)
            sinks = std::make_shared<VideoBroadcaster>();
        if (VideoDecoderFactory* factory = WebRTCCore::instance()->videoDecoderFactory()) {
            // The branch gets a plain pointer to the broadcaster. That holds because the map keeps
            // it and the destructor clears the branches first.
            if (auto branch = VideoReceiveBranch::create(link->pipeline, pad, *factory, sinks.get())) {
                decoder = QString::fromUtf8(branch->decoderName());
                link->branches.emplace_back(pad, std::move(branch));
            }
        }
    }
    if (media == QLatin1String("audio"))
        AudioPlaybackBranch::link(link->pipeline, pad);
    // An unlinked pad stops the bundle's one receiving thread, and with it ICE
    // consent: what nobody consumes is dropped.
    if (!gst_pad_is_linked(pad))
        linkToDiscard(link->pipeline, pad);
    // Keeps the pad alive until the queued step has run, as webrtcbin might remove it before.
    auto* held = GST_PAD(gst_object_ref(pad));
    QMetaObject::invokeMethod(link->serial, [peer, held, streamId, midText, media, decoder] {
        peer->onRemoteTrack(held, streamId, midText, media, decoder);
        gst_object_unref(held);
    });
}

// Matches a new pad with a configured track by its stream id. Without a match the track is not
// announced, though its pad already has a consumer.
void Peer::onRemoteTrack(GstPad* pad, const QString& streamId, const QString& mid, const QString& media,
                         const QString& decoder)
{
    LUMARO_ASSERT_OWN_THREAD(m_serial);
    TrackConfig track = config.trackByMediaStreamId(PeerConfig::Incoming, streamId);
    if (track.isNull()) {
        qWarning() << Q_FUNC_INFO << "No exist a TrackConfig for the WebRTC Track" << streamId;
        return;
    }
    track.setActive(true);
    config.updateTrack(PeerConfig::Incoming, track);
    // A repeated pad for the same track keeps the first entry, so its pad reference and collector
    // are not overwritten and lost.
    if (!remoteCollectors.contains(track.id())) {
        auto* collector = new StatsCollectorCallback(PeerConfig::Incoming, track.id());
        connect(collector, &StatsCollectorCallback::remoteReportCompleted, this, &Peer::remoteReportCompleted,
                Qt::DirectConnection);
        // Takes its own reference to the pad, which releaseRemote gives back. The final 0 means
        // that no dropping probe is installed.
        remoteCollectors.insert(track.id(), {GST_PAD(gst_object_ref(pad)), collector, decoder, media, mid, 0});
        // Playout runs while a remote audio track plays, as a call's voice engine does.
        if (media == QLatin1String("audio"))
            WebRTCCore::instance()->audioState()->addReceivingStream(pad);
    }
    qDebug() << Q_FUNC_INFO << "Track" << track.id() << "added to the PeerConnection";
    mirrorIdleState();
    Q_EMIT remoteTrackAdded(track.id(), media);
}

// webrtcbin reports no removed track: a section the remote no longer sends
// on (inactive, receive-only, rejected or gone) ends the track it carried.
void Peer::checkRemovedRemoteTracks()
{
    for (auto it = remoteCollectors.begin(); it != remoteCollectors.end();) {
        if (remoteSectionSends(m_remoteSdp, it->mid)) {
            ++it;
            continue;
        }
        // Copied now, because the entry is erased before the signal needs them.
        const QString id = it.key();
        const QString media = it->media;
        qDebug() << Q_FUNC_INFO << "VideoTrack" << id << "removed from the PeerConnection";
        // Done while the entry still holds its reference to the pad; releaseRemote gives that up.
        if (media == QLatin1String("video"))
            dropRemoteBranch(it->pad);
        releaseRemote(*it);
        it = remoteCollectors.erase(it);
        config.removeTrackById(PeerConfig::Incoming, id);
        mirrorIdleState();
        Q_EMIT remoteTrackRemoved(id, media);
    }
}

// Takes the decoding branch off a pad and lets a discarding sink follow it.
void Peer::dropRemoteBranch(GstPad* pad)
{
    std::unique_ptr<VideoReceiveBranch> branch;
    {
        QMutexLocker locker(&m_link->lock);
        auto& branches = m_link->branches;
        const auto found = std::find_if(branches.begin(), branches.end(),
                                        [pad](const auto& entry) { return entry.first == pad; });
        // A video track beyond the limit, or one without a working decoder, has no branch here.
        if (found == branches.end())
            return;
        branch = std::move(found->second);
        branches.erase(found);
    }
    // Outside the lock: stopping joins the branch's streaming thread. The pad
    // stays webrtcbin's; whatever still comes on it is dropped.
    branch.reset();
    linkToDiscard(m_link->pipeline, pad);
}

// Asks webrtcbin for a report on each remote track's pad; the answers come later and singly
// through remoteReportCompleted.
void Peer::requestRemoteStats()
{
    if (!m_pipeline) {
        qWarning() << Q_FUNC_INFO << "PeerConnection is NULL";
        return;
    }
    post([this] {
        LUMARO_ASSERT_OWN_THREAD(m_serial);
        for (auto it = remoteCollectors.cbegin(); it != remoteCollectors.cend(); ++it) {
            const QString id = it.key();
            GstPromise* promise = promiseTo([this, id](const GstStructure* reply, const QString& error) {
                // Looked up again by id, because the track may have been removed while the report
                // was made. value() then gives an empty entry without a collector, and the report
                // is dropped.
                const RemoteStats stats = remoteCollectors.value(id);
                if (!stats.collector || !error.isEmpty())
                    return;
                QJsonObject counters;
                if (!stats.decoder.isEmpty())
                    counters.insert(QStringLiteral("decoderImplementation"), stats.decoder);
                stats.collector->OnStatsDelivered(WebRTCStatsJson::fromGstStats(reply, counters));
            });
            g_signal_emit_by_name(m_pipeline->webrtcbin(), "get-stats", it->pad, promise);
            gst_promise_unref(promise);
        }
    });
}

} // namespace qvrtc
