// Two Peers in one process, each on its own webrtcbin: the offerer sends a
// screen track from a generated source, the answerer decodes it.
#include "generatedsource.h"
#include "interopanswerer.h"
#include "logcapture.h"
#include "rtc/actionworker.h"
#include "rtc/peer.h"
#include "rtc/videosource.h"
#include "rtc/videotracksource.h"
#include "rtc/webrtccore.h"
#include "testsupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>


using namespace qvrtc;

namespace {

// Call set-up under the sanitizers on two busy cores takes a few seconds.
constexpr int kDeadlineMs = 60000;

class PeerPair : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WebRTCCore* core = WebRTCCore::instance();
        core->setScreenSourceFactory([](const VideoDevice&) { return std::make_shared<GeneratedSource>(); });
        if (core->status() == WebRTCCore::Stopped)
            core->init();
        ASSERT_EQ(core->status(), WebRTCCore::Initialized);
        offerer = std::make_unique<Peer>(PeerConfig(), IceServers());
        answerer = std::make_unique<Peer>(PeerConfig(), IceServers());
        ASSERT_NE(offerer->pipeline(), nullptr);
        ASSERT_NE(answerer->pipeline(), nullptr);
        InteropAnswerer::addLoopbackAddress(offerer->pipeline()->webrtcbin());
        InteropAnswerer::addLoopbackAddress(answerer->pipeline()->webrtcbin());

        QObject::connect(offerer.get(), &Peer::sdpCreated, &context, [this](const QString& type, const QString& sdp) {
            offers << sdp;
            answerer->setRemoteDescription(type, sdp);
        });
        QObject::connect(answerer.get(), &Peer::sdpCreated, &context, [this](const QString& type, const QString& sdp) {
            answers << sdp;
            if (holdAnswers)
                held << sdp;
            else
                offerer->setRemoteDescription(type, sdp);
        });
        QObject::connect(offerer.get(), &Peer::iceAdded, &context,
                         [this](const QString& mid, int mline, const QString& candidate) {
                             if (mline >= 0)
                                 answerer->addIceCandidate(mid, mline, candidate);
                         });
        QObject::connect(answerer.get(), &Peer::iceAdded, &context,
                         [this](const QString& mid, int mline, const QString& candidate) {
                             if (mline >= 0)
                                 offerer->addIceCandidate(mid, mline, candidate);
                         });
        // What the Call does with the "track-uuid" message of the remote party.
        QObject::connect(offerer.get(), &Peer::localTrackAdded, &context,
                         [this](const QString& id, const QString& uuid, const QString& streamId) {
                             TrackConfig track(TrackType::Screen, id);
                             track.setMediaStreamId(streamId);
                             answerer->setRemoteTrackUuid(id, uuid, streamId);
                             answerer->addRemoteVideoSink(track, &source);
                             remoteScreen = track;
                         });
    }

    void TearDown() override
    {
        if (worker)
            ActionWorker::destroy(worker);
        if (answerer)
            answerer->removeRemoteVideoSink(remoteScreen, &source);
        offerer.reset();
        answerer.reset();
        WebRTCCore::instance()->setScreenSourceFactory({});
    }

    void releaseAnswers()
    {
        holdAnswers = false;
        for (const QString& sdp : qAsConst(held))
            offerer->setRemoteDescription("answer", sdp);
        held.clear();
    }

    // Keeps a captured description beside the test when asked to.
    static void capture(const char* name, const QString& sdp)
    {
        const QByteArray folder = qgetenv("LUMARO_CAPTURE_SDP");
        if (folder.isEmpty())
            return;
        QFile file(QString::fromLocal8Bit(folder) + "/" + name);
        if (file.open(QIODevice::WriteOnly))
            file.write(sdp.toUtf8());
    }

    QObject context;
    VideoSource source;
    TrackConfig remoteScreen;
    std::unique_ptr<Peer> offerer;
    std::unique_ptr<Peer> answerer;
    ActionWorker* worker = nullptr;
    QStringList offers;
    QStringList answers;
    QStringList held;
    bool holdAnswers = false;
};

} // namespace

// The data channel starts the first exchange; a track added while it is under
// way waits as one task and, once signalling is stable, gives exactly one
// more offer. The track's pictures reach the other side's decoder.
TEST_F(PeerPair, TrackAddedDuringNegotiationGivesOneOfferOnceStable)
{
    LogCapture log;
    QSignalSpy frames(&source, &VideoSource::frameStats);
    QSignalSpy added(offerer.get(), &Peer::localTrackAdded);
    QSignalSpy remoteAdded(answerer.get(), &Peer::remoteTrackAdded);
    holdAnswers = true;
    offerer->createDataChannel();
    ASSERT_TRUE(waitFor([&] { return held.size() == 1; }, kDeadlineMs)) << log.lines().join('\n').toStdString();
    ASSERT_EQ(offers.size(), 1);

    worker = ActionWorker::create(true);
    worker->setPeer(offerer.get());
    ASSERT_TRUE(worker->addAction(TrackAction(TrackAction::ADD, TrackConfig(TrackType::Screen, "screenAD"), "stream")));
    worker->notify();
    ASSERT_TRUE(log.waitForCount("Current list size (pending tasks): ", 1, std::chrono::milliseconds(kDeadlineMs)));
    EXPECT_TRUE(log.waitForCount("Did not create offer.", 1, std::chrono::milliseconds(kDeadlineMs)));
    EXPECT_EQ(added.count(), 0);

    releaseAnswers();
    ASSERT_TRUE(waitFor([&] { return offers.size() == 2 && answers.size() == 2; }, kDeadlineMs))
        << log.lines().join('\n').toStdString();
    ASSERT_TRUE(waitFor([&] { return offerer->state() == Peer::Connected
                                   && answerer->state() == Peer::Connected; }, kDeadlineMs));
    ASSERT_TRUE(waitFor([&] { return frames.count() > 0; }, kDeadlineMs)) << log.lines().join('\n').toStdString();
    // Nothing else asks for an offer: webrtcbin's negotiation-needed is ignored from now on.
    waitFor([] { return false; }, 2000);
    EXPECT_EQ(offers.size(), 2);
    EXPECT_EQ(log.count("Adding one pending task."), 1);
    ASSERT_EQ(added.count(), 1);
    EXPECT_EQ(added.first().at(0).toString(), "screenAD");
    ASSERT_EQ(remoteAdded.count(), 1);
    EXPECT_EQ(remoteAdded.first().at(0).toString(), "screenAD");
    EXPECT_TRUE(offerer->hasTrack(PeerConfig::Outgoing, TrackConfig(TrackType::Screen, "screenAD")));
    EXPECT_TRUE(offerer->hasActiveTracks(PeerConfig::Outgoing));
    EXPECT_NE(offerer->dataChannel(), nullptr);
    capture("webrtcbin-offer.sdp", offers.last());
    capture("webrtcbin-answer.sdp", answers.last());

    // The second offer carries the track with H.264 first and both bandwidth lines.
    EXPECT_TRUE(offers.last().contains(QRegularExpression("m=video \\d+ UDP/TLS/RTP/SAVPF \\d+ \\d+\r\n")))
        << offers.last().toStdString();
    EXPECT_TRUE(offers.last().contains(QRegularExpression("a=rtpmap:\\d+ H264/90000"))) << offers.last().toStdString();
    EXPECT_TRUE(offers.last().contains(QRegularExpression("\r\nc=IN IP4 [^\r]*\r\nb=AS:\\d+\r\n")))
        << offers.last().toStdString();

    // Removing the track: one more exchange, the section turns inactive and
    // the other side ends the track.
    QSignalSpy removed(offerer.get(), &Peer::localTrackRemoved);
    QSignalSpy remoteRemoved(answerer.get(), &Peer::remoteTrackRemoved);
    ASSERT_TRUE(worker->addAction(TrackAction(TrackAction::REMOVE, TrackConfig(TrackType::Screen, "screenAD"))));
    worker->notify();
    ASSERT_TRUE(waitFor([&] { return answers.size() == 3 && remoteRemoved.count() == 1; }, kDeadlineMs))
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(remoteRemoved.first().at(0).toString(), "screenAD");
    EXPECT_TRUE(offers.last().contains("a=inactive")) << offers.last().toStdString();
    EXPECT_FALSE(offerer->hasTrack(PeerConfig::Outgoing, TrackConfig(TrackType::Screen, "screenAD")));

    // Added again, the track goes onto a new transceiver: one more section.
    ASSERT_TRUE(worker->addAction(TrackAction(TrackAction::ADD, TrackConfig(TrackType::Screen, "screenAD"), "stream")));
    worker->notify();
    ASSERT_TRUE(waitFor([&] { return answers.size() == 4 && remoteAdded.count() == 2; }, kDeadlineMs))
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(offers.last().count("m=video"), 2) << offers.last().toStdString();
    EXPECT_EQ(offerer->state(), Peer::Connected);
    EXPECT_FALSE(log.contains("Closing the peer"));
}
