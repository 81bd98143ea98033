// The meeting's own session over the real local messenger: what clients hear
// of the receiver, its microphone and camera switches, and its speaker on the
// playout device chosen (pulse rig), with the engine's test camera.
#include "meetingfixture.h"

#include "app/system/localaudio.h"
#include "app/system/localcamera.h"
#include "liveclient.h"
#include "meeting/kinds/receiversession.h"
#include "ownmediarig.h"
#include "rtc/videosource.h"

#include <QJsonArray>

using nuvel::LocalCamera;
using nuvel::Meeting;
using nuvel::ReceiverSession;
using nuvel::Session;

namespace {

// Pictures under the sanitizers on two busy cores start within seconds.
constexpr int kPictureDeadlineMs = 30000;

// The engine and its playout are started once and shared by both tests, while each test creates
// the receiver's session itself with createLocalSession. State left on the shared audio objects or
// the sinks therefore reaches the next test, so a test sets the volumes it depends on and puts
// back the playout device it changed.
class MeetingReceiverTest : public MeetingFixture
{
protected:
    static void SetUpTestSuite()
    {
        setUpMeetingSuite({{"meeting/maxusers", "4"}});
        own_media::start();
    }
    // Media stops before the base teardown, the reverse of the order in which setup started them.
    static void TearDownTestSuite()
    {
        own_media::stop();
        MeetingFixture::TearDownTestSuite();
    }
    void SetUp() override
    {
        // An unset variable reads as an empty array and fails here. The fatal assertion leaves
        // SetUp before the base class runs its own, and GoogleTest then skips the test body.
        ASSERT_EQ(qgetenv("LUMARO_NETNS"), "1") << "needs the netns rig";
        useRoutedAddress();
        MeetingFixture::SetUp();
    }

    // A web client admitted to the meeting, with its welcome received.
    std::unique_ptr<LiveClient> join(const QString& uid)
    {
        // The client connects only after its registration is acknowledged. The waits use EXPECT
        // because ASSERT needs a function returning void, so a client that timed out is still
        // returned, with the failure recorded.
        auto client = std::make_unique<LiveClient>(certPath);
        client->send(admittedRegistration(uid));
        EXPECT_TRUE(client->waitForFrame([](const QJsonObject& frame) {
            return frame.value("localSubscription").toObject().value("state").toString() == QLatin1String("ok");
        }));
        client->send(connectRequest(uid, meeting->pin()));
        EXPECT_TRUE(client->waitForSubject(QStringLiteral("connected_to_marquel"), 1));
        return client;
    }

    // Gives null when there is no local session or it is of another kind, so tests assert on it
    // once before dereferencing.
    ReceiverSession* localSession() const { return qobject_cast<ReceiverSession*>(meeting->sessions()->localSession()); }
};

TEST_F(MeetingReceiverTest, ClientsHearOfTheReceiverAndOfItsMicrophoneAndCamera)
{
    // The spy is attached before the session is created, because creating it is what must emit the
    // one signal counted below.
    QSignalSpy speakers(meeting.get(), &Meeting::speakersEnabledChanged);
    meeting->createLocalSession();
    ASSERT_NE(localSession(), nullptr);
    EXPECT_EQ(speakers.count(), 1);
    ASSERT_TRUE(startMeeting());
    EXPECT_EQ(localSession()->uid(), "admin-receiver");

    auto client = join(QStringLiteral("alice"));
    ASSERT_EQ(client->withSubject(QStringLiteral("connected_to_marquel")).size(), 1);
    const QJsonArray nodes = client->withSubject(QStringLiteral("connected_to_marquel"))
                                 .first()
                                 .value("body")
                                 .toObject()
                                 .value("nodes")
                                 .toArray();
    QJsonObject receiver;
    // If no node is flagged as receiver, the object stays empty and the uid check below fails.
    for (const QJsonValue& node : nodes)
        if (node.toObject().value("receiver").toBool())
            receiver = node.toObject();
    EXPECT_EQ(receiver.value("uid").toString(), "admin-receiver");
    EXPECT_EQ(receiver.value("name").toString(), "Receiver");
    EXPECT_EQ(receiver.value("deviceType").toString(), "desktop");
    Session* alice = meeting->getSession(QStringLiteral("alice"));
    ASSERT_NE(alice, nullptr);

    // Each switch sends its own message with the flag inverted: status true, then false, gives two
    // mute-mic messages, and the second, at index 1, carries mute true.
    meeting->setMicStatus(true);
    meeting->setMicStatus(false);
    ASSERT_TRUE(client->waitForSubject(QStringLiteral("mute-mic"), 2));
    const QJsonObject muted = client->withSubject(QStringLiteral("mute-mic")).at(1);
    EXPECT_EQ(muted.value("body").toObject().value("uid").toString(), "admin-receiver");
    EXPECT_TRUE(muted.value("body").toObject().value("mute").toBool());
    EXPECT_FALSE(localSession()->inputEnabled());
    EXPECT_FALSE(alice->inputEnabled());

    // Watching starts before the camera does, so that no early frame is missed.
    QSignalSpy frames(LocalCamera::instance()->videoSource(), &qvrtc::VideoSource::frameStats);
    meeting->setCameraStatus(true);
    EXPECT_TRUE(localSession()->camEnabled());
    // qWaitFor keeps the event loop running and returns at the first frame; the deadline is only
    // the upper limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return frames.count() > 0; }, kPictureDeadlineMs));
    ASSERT_TRUE(client->waitForSubject(QStringLiteral("active-camera"), 1));
    EXPECT_TRUE(client->withSubject(QStringLiteral("active-camera")).at(0).value("body").toObject().value("onoff").toBool());

    // A camera setting emptied turns the camera off and tells the clients.
    nuvel::SettingsManager::instance()->setCameraDevice(QString());
    // The signal is emitted by hand, and the next check does not wait, so the camera has to be off
    // by the time the emit returns.
    Q_EMIT localSession()->cameraDeviceChanged();
    EXPECT_FALSE(localSession()->camEnabled());
    ASSERT_TRUE(client->waitForSubject(QStringLiteral("active-camera"), 2));
    // The default of true makes a missing or non-boolean onoff fail the check; a plain toBool
    // would read it as false and pass.
    EXPECT_FALSE(client->withSubject(QStringLiteral("active-camera")).at(1).value("body").toObject().value("onoff").toBool(true));
}

TEST_F(MeetingReceiverTest, TheSpeakerFollowsThePlayoutDevice)
{
    // The sink is loaded before the device list is refreshed, so that it can be selected below by
    // its description, SecondSink.
    lumaro_test::PulseModule second("module-null-sink sink_name=second_sink sink_properties=device.description=SecondSink");
    qvrtc::AudioManagerDefault::instance()->updateDevices();
    lumaro_test::Shell("pactl set-sink-volume rig_sink 100%");
    meeting->createLocalSession();
    ASSERT_NE(localSession(), nullptr);

    QSignalSpy volume(meeting.get(), &Meeting::volumeChanged);
    // Setting the same value twice must signal once. The player reports 0.5 while the sink shows
    // 20%, so the two scales differ; the spaces around 20% keep a reading such as 120% from
    // matching.
    meeting->setVolume(0.5f);
    meeting->setVolume(0.5f);
    EXPECT_EQ(volume.count(), 1);
    EXPECT_DOUBLE_EQ(localSession()->player()->volume(), 0.5);
    EXPECT_TRUE(lumaro_test::Shell("pactl get-sink-volume rig_sink").contains(" 20% "));

    // Toggling first and then enabling ends in the enabled state from either start: true goes to
    // false and back, false goes to true and stays.
    meeting->setSpeakersEnabled(!meeting->speakersEnabled());
    meeting->setSpeakersEnabled(true);
    EXPECT_TRUE(localSession()->outputEnabled());
    EXPECT_FALSE(localSession()->player()->muted());

    // Full volume and mute are the opposite of what is expected later, so 20% and unmuted can only
    // come from the refresh.
    lumaro_test::Shell("pactl set-sink-volume second_sink 100%");
    lumaro_test::Shell("pactl set-sink-mute second_sink 1");
    const QString first = nuvel::LocalAudio::instance()->playoutDevice();
    nuvel::LocalAudio::instance()->setPlayoutDevice(QStringLiteral("SecondSink"));
    ASSERT_EQ(nuvel::LocalAudio::instance()->playoutDevice(), "SecondSink");
    // Choosing the device leaves its sink at 100%; refreshLocalOutput is what carries the
    // meeting's volume and unmuted state over to it.
    EXPECT_TRUE(lumaro_test::Shell("pactl get-sink-volume second_sink").contains(" 100% "));
    meeting->refreshLocalOutput();
    EXPECT_TRUE(lumaro_test::Shell("pactl get-sink-volume second_sink").contains(" 20% "))
        << lumaro_test::Shell("pactl get-sink-volume second_sink").toStdString();
    EXPECT_EQ(lumaro_test::Shell("pactl get-sink-mute second_sink"), "Mute: no");
    // The input state is the session's own; refreshing keeps it.
    const bool input = localSession()->inputEnabled();
    meeting->refreshLocalInput();
    EXPECT_EQ(localSession()->inputEnabled(), input);
    // LocalAudio is one instance for the whole process, so the earlier device is put back for
    // whatever runs next.
    nuvel::LocalAudio::instance()->setPlayoutDevice(first);
}

} // namespace
