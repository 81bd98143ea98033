// The audio manager and the audio device module against a real PulseAudio
// server (pulse rig: default null sink rig_sink). Extra devices are loaded by
// the tests with pactl; the tone is made and measured with sox.
#include "rtc/audiomanagerdefault.h"
#include "rtc/loopbackaudiodevice.h"
#include "rtc/webrtccore.h"
#include "tests/support/pulsetools.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QMutex>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <gst/gst.h>

#include <chrono>
#include <string>

using lumaro_test::PulseModule;
using qvrtc::AudioDevice;
using qvrtc::AudioManagerDefault;
using qvrtc::LoopbackAudioDevice;
using qvrtc::WebRTCCore;

namespace {

QString run(const std::string& command)
{
    return lumaro_test::Shell(command);
}

// Gives each test an initialised engine and rig_sink as the default sink, unmuted at full volume.
// The sink and the manager outlive a single test, so this state is set again each time; the volume
// test, for one, leaves the sink turned down.
class AudioDevicesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed assertion here ends SetUp and skips the test body, so the pactl commands below
        // do not change the sound settings of a server outside the rig.
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("PULSE_SERVER")) << "runs only inside the pulse rig";
        WebRTCCore::instance()->init();
        ASSERT_EQ(WebRTCCore::instance()->status(), WebRTCCore::Initialized);
        run("pactl set-default-sink rig_sink");
        run("pactl set-sink-volume rig_sink 100%");
        run("pactl set-sink-mute rig_sink 0");
        manager()->updateDevices();
    }
    void TearDown() override
    {
        WebRTCCore::instance()->deinit();
        manager()->updateDevices();
    }
    static AudioManagerDefault* manager() { return AudioManagerDefault::instance(); }
    // Asked from the core on each use rather than kept, because every test initialises and
    // deinitialises the engine.
    static LoopbackAudioDevice* module() { return WebRTCCore::instance()->audioDevice(); }
};

TEST_F(AudioDevicesTest, InputListEndsWithTheLoopbackDeviceAndRefusesIndexesPastIt)
{
    PulseModule microphone("module-null-source source_name=rig_mic description=RigMic");
    manager()->updateDevices();
    const QList<AudioDevice> inputs = manager()->inputDevices();
    // Must stop the test on failure: the check of the last but one entry below needs at least two.
    ASSERT_GE(inputs.size(), 2);
    EXPECT_EQ(inputs.last().name(), "AudioLoopBack");
    EXPECT_EQ(inputs.last().guid(), "0000-0000-0000");
    EXPECT_EQ(inputs.at(inputs.size() - 2).name(), "RigMic");
    // Monitors of sinks are not microphones.
    for (const AudioDevice& input : inputs)
        EXPECT_FALSE(input.guid().endsWith(".monitor")) << input.guid().toStdString();

    // With n inputs the valid indexes are 0 to n - 1, so n is the first one to be refused.
    const uint16_t past = uint16_t(inputs.size());
    QString name;
    QString guid;
    EXPECT_EQ(module()->RecordingDeviceName(past, &name, &guid), -1);
    EXPECT_EQ(module()->SetRecordingDevice(past), -1);
    // The default index can be asked for its name, as the next check shows, but cannot be selected
    // for recording.
    EXPECT_EQ(module()->SetRecordingDevice(LoopbackAudioDevice::kDefaultDevice), -1);
    // 65535 names the server's default source, which the first refresh chose.
    EXPECT_EQ(module()->RecordingDeviceName(LoopbackAudioDevice::kDefaultDevice, &name, &guid), 0);
    EXPECT_EQ(manager()->inputDevice().guid(), guid);
}

TEST_F(AudioDevicesTest, LoopbackRecordsWhatTheDefaultSinkPlays)
{
    QTemporaryDir dir;
    const std::string tone = dir.filePath("tone.wav").toStdString();
    const std::string recorded = dir.filePath("recorded.raw").toStdString();
    ASSERT_TRUE(run("sox -n -r 48000 -c 2 -b 16 " + tone + " synth 4 sine 1000 vol 0.5").isEmpty());

    PulseModule microphone("module-null-source source_name=rig_mic description=RigMic");
    manager()->updateDevices();
    // The microphone is chosen before the loopback so that resetUserInput, at the end, has an
    // earlier choice to return to.
    manager()->setInputDevice(AudioDevice(QStringLiteral("RigMic"), {}));
    ASSERT_TRUE(manager()->setLoopbackInput());
    EXPECT_EQ(manager()->inputDevice().name(), "AudioLoopBack");

    // Guards pcm, as blocks may arrive on another thread while the test runs.
    QMutex lock;
    QByteArray pcm;
    module()->setPcmSink([&](const QByteArray& block) {
        QMutexLocker locker(&lock);
        pcm.append(block);
    });
    ASSERT_EQ(module()->InitRecording(), 0);
    // Selecting while recording is initialised is refused.
    EXPECT_EQ(module()->SetRecordingDevice(uint16_t(manager()->inputDevices().size() - 1)), -1);
    ASSERT_EQ(module()->StartRecording(), 0);
    run("paplay " + tone);
    module()->StopRecording();
    // The sink captures lock and pcm by reference, so it has to be removed before they go out of
    // scope.
    module()->setPcmSink({});
    {
        QMutexLocker locker(&lock);
        // A stereo frame of 16-bit samples takes 4 bytes, so 48000 * 4 = 192000 bytes are one
        // second at 48 kHz.
        ASSERT_GT(pcm.size(), 48000 * 4) << "less than a second recorded";
        FILE* file = fopen(recorded.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        fwrite(pcm.constData(), 1, size_t(pcm.size()), file);
        fclose(file);
    }
    // The middle of the recording: silence around the tone lowers the estimate.
    const QString stat = lumaro_test::RawStat(QString::fromStdString(recorded), "trim 1 2");
    EXPECT_NEAR(lumaro_test::StatValue(stat, "Rough frequency"), 1000, 100) << stat.toStdString();

    // Back to the microphone chosen before.
    EXPECT_TRUE(manager()->resetUserInput());
    EXPECT_EQ(manager()->inputDevice().name(), "RigMic");
}

TEST_F(AudioDevicesTest, VolumeMapsLevelsOntoTheSinkAndClamps)
{
    // Mute and volume answer only once playout is initialised.
    EXPECT_FLOAT_EQ(manager()->volume(), 1.0f);
    // SetUp has unmuted the sink, so this false comes from the missing playout and not from a
    // mute.
    EXPECT_FALSE(manager()->isOutputEnabled());
    manager()->startPlayout();

    // The rows fit a scale on which 2.55 is full volume: 0.5 / 2.55 is 19.6 %, shown as 20 %, and
    // 1.0 / 2.55 is 39.2 %, shown as 39 %. 3.0 is clamped to 2.55 and -1.0 to 0. The spaces around
    // each percentage keep " 0% " from matching inside "100%".
    const struct
    {
        float volume;
        const char* percent;
        float readBack;
    } cases[] = {
        {0.5f, " 20% ", 0.5f},
        {1.0f, " 39% ", 1.0f},
        {3.0f, " 100% ", 2.55f},
        {-1.0f, " 0% ", 0.0f},
    };
    for (const auto& row : cases) {
        manager()->setVolume(row.volume);
        EXPECT_TRUE(run("pactl get-sink-volume rig_sink").contains(QLatin1String(row.percent)))
            << row.volume << ": " << run("pactl get-sink-volume rig_sink").toStdString();
        EXPECT_NEAR(manager()->volume(), row.readBack, 0.005) << row.volume;
    }

    manager()->setOutputEnabled(false);
    EXPECT_FALSE(manager()->isOutputEnabled());
    EXPECT_EQ(run("pactl get-sink-mute rig_sink"), "Mute: yes");
    manager()->setOutputEnabled(true);
    EXPECT_TRUE(manager()->isOutputEnabled());
    // The speaker stays initialised between calls: the volume still answers.
    manager()->stopPlayout();
    // 0.5 differs both from the 0 left by the last table row and from the 1.0 reported without
    // playout, so reading it back proves that the change took effect.
    manager()->setVolume(0.5f);
    EXPECT_NEAR(manager()->volume(), 0.5f, 0.005);
}

// The sink index of the one playback stream, or empty.
QString sinkOfStream()
{
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("Sink: (\\d+)")).match(run("pactl list sink-inputs"));
    return match.hasMatch() ? match.captured(1) : QString();
}

QString sinkIndex(const QString& name)
{
    // Fields are separated by tabs, index first and name second, so a line starting "7", "twin_a"
    // gives "7". The size check skips blank lines; an unknown name gives an empty string.
    for (const QString& line : run("pactl list short sinks").split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() > 1 && fields.at(1) == name)
            return fields.at(0);
    }
    return {};
}

TEST_F(AudioDevicesTest, ChoosingASharedNameSelectsTheFirstSinkOfThatName)
{
    // Both sinks carry the description "Twin", which is the name the manager shows; only the sink
    // name, its guid, tells them apart.
    PulseModule first("module-null-sink sink_name=twin_a sink_properties=device.description=Twin");
    PulseModule second("module-null-sink sink_name=twin_b sink_properties=device.description=Twin");
    manager()->updateDevices();

    // A playback branch as a peer makes it for a remote audio track.
    const QString description = QStringLiteral("audiotestsrc is-live=true ! ") + LoopbackAudioDevice::playbackDescription();
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), nullptr);
    ASSERT_NE(pipeline, nullptr);
    module()->addPlayback(pipeline);
    // As a call does when its first remote audio track arrives.
    manager()->startPlayout();
    // Going to PLAYING may complete asynchronously, so only an outright failure counts here; the
    // loop below waits for the stream itself to appear.
    ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    // One deadline serves both waiting loops: the move to the chosen sink gets what the start of
    // the stream left of the ten seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sinkOfStream().isEmpty() && std::chrono::steady_clock::now() < deadline)
        QThread::msleep(50);
    EXPECT_EQ(sinkOfStream(), sinkIndex(QStringLiteral("rig_sink")));

    // The guid is left empty, so the choice rests on the name alone and the manager has to fill in
    // which sink it took.
    manager()->setOutputDevice(AudioDevice(QStringLiteral("Twin"), {}));
    EXPECT_EQ(manager()->outputDevice().guid(), "twin_a");
    while (sinkOfStream() != sinkIndex(QStringLiteral("twin_a")) && std::chrono::steady_clock::now() < deadline)
        QThread::msleep(50);
    EXPECT_EQ(sinkOfStream(), sinkIndex(QStringLiteral("twin_a")));

    // Stopping playout keeps the stream but lets nothing through.
    manager()->stopPlayout();
    EXPECT_FALSE(module()->Playing());
    manager()->startPlayout();
    EXPECT_TRUE(module()->Playing());
    // GStreamer requires an element to be back in the NULL state before its last reference is
    // dropped.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
}

} // namespace
