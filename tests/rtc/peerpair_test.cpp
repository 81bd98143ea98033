// Two Peers in one process, each on its own webrtcbin: the offerer sends a
// screen track from a generated source, the answerer decodes it; or the
// offerer sends what the default sink plays and the answerer plays it (pulse
// rig: default null sink rig_sink).
#include "generatedsource.h"
#include "interopanswerer.h"
#include "logcapture.h"
#include "peerwiring.h"
#include "rtc/actionworker.h"
#include "rtc/audiomanagerdefault.h"
#include "rtc/audiostate.h"
#include "rtc/loopbackaudiodevice.h"
#include "rtc/peer.h"
#include "rtc/videosource.h"
#include "rtc/videotracksource.h"
#include "rtc/webrtccore.h"
#include "testsupport.h"
#include "tests/support/pulsetools.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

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
        ASSERT_TRUE(startEngineWithGeneratedScreens());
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
        exchangeIceCandidates(offerer.get(), answerer.get(), &context);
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

// A loopback audio track: the tone played into the default sink is recorded,
// sent, and played by the other side on the output chosen by name. Recording
// runs while the track is sent, playout while the other side receives it.
TEST_F(PeerPair, LoopbackAudioTrackIsHeardOnTheOtherSidesOutput)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("PULSE_SERVER")) << "runs only inside the pulse rig";
    LogCapture log;
    lumaro_test::PulseModule speaker("module-null-sink sink_name=call_sink "
                                     "sink_properties=device.description=CallSpeaker");
    AudioManagerDefault* audio = AudioManagerDefault::instance();
    audio->updateDevices();
    audio->setOutputDevice(AudioDevice(QStringLiteral("CallSpeaker"), {}));
    ASSERT_EQ(audio->outputDevice().guid(), "call_sink");
    LoopbackAudioDevice* device = WebRTCCore::instance()->audioDevice();
    AudioState* state = WebRTCCore::instance()->audioState();
    EXPECT_FALSE(device->RecordingIsInitialized());
    EXPECT_FALSE(device->Playing());

    QSignalSpy remoteAdded(answerer.get(), &Peer::remoteTrackAdded);
    worker = ActionWorker::create(true);
    worker->setPeer(offerer.get());
    const TrackConfig track(TrackType::AudioLoopback, "audioloopback");
    ASSERT_TRUE(worker->addAction(TrackAction(TrackAction::ADD, track, "stream")));
    worker->notify();
    ASSERT_TRUE(waitFor([&] { return remoteAdded.count() == 1; }, kDeadlineMs))
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(remoteAdded.first().at(1).toString(), "audio");
    EXPECT_EQ(audio->inputDevice().name(), "AudioLoopBack");
    EXPECT_TRUE(device->RecordingIsInitialized());
    EXPECT_TRUE(device->Playing());
    EXPECT_EQ(state->sendingStreams(), 1);
    EXPECT_EQ(state->receivingStreams(), 1);

    QTemporaryDir dir;
    const QString tone = dir.filePath("tone.wav");
    ASSERT_TRUE(lumaro_test::Shell("sox -n -r 48000 -c 2 -b 16 " + tone.toStdString() + " synth 120 sine 1000 vol 0.5")
                    .isEmpty());
    const QString player
        = lumaro_test::Shell("paplay -d rig_sink " + tone.toStdString() + " >/dev/null 2>&1 & echo $!");
    const QString recorded = dir.filePath("call.raw");
    double frequency = 0.0;
    QString stat;
    EXPECT_TRUE(waitFor(
        [&] {
            lumaro_test::RecordMonitor("call_sink", recorded, 3);
            stat = lumaro_test::RawStat(recorded, "trim 1 1");
            frequency = lumaro_test::StatValue(stat, "Rough frequency");
            return frequency > 900 && frequency < 1100
                && lumaro_test::StatValue(stat, "Maximum amplitude") > 0.05;
        },
        kDeadlineMs))
        << "frequency " << frequency << "\n" << stat.toStdString();
    lumaro_test::Shell("kill " + player.toStdString());

    // Removed, the track stops recording; the other side ends its track and playout.
    QSignalSpy remoteRemoved(answerer.get(), &Peer::remoteTrackRemoved);
    ASSERT_TRUE(worker->addAction(TrackAction(TrackAction::REMOVE, track)));
    worker->notify();
    ASSERT_TRUE(waitFor([&] { return remoteRemoved.count() == 1; }, kDeadlineMs))
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(state->sendingStreams(), 0);
    EXPECT_EQ(state->receivingStreams(), 0);
    EXPECT_FALSE(device->RecordingIsInitialized());
    EXPECT_FALSE(device->Playing());
    EXPECT_EQ(offerer->state(), Peer::Connected);
}
