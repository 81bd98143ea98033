// A Chromium page's audio track played by the engine on the output device
// chosen by name (netns rig for the call, pulse rig for the sound server).
#include "interopcallfixture.h"
#include "rtc/audioplaybackbranch.h"
#include "rtc/audiomanagerdefault.h"
#include "tests/support/pulsetools.h"

#include <QTemporaryDir>

namespace {

// Peak level of two seconds recorded from the monitor of the sink, 0..1.
double peakOn(const std::string& sink, const QString& file)
{
    lumaro_test::RecordMonitor(sink, file, 2);
    return lumaro_test::StatValue(lumaro_test::RawStat(file), "Maximum amplitude");
}

class ChromiumAudio : public ChromiumInterop
{
};

TEST_F(ChromiumAudio, RemoteAudioIsHeardOnTheChosenSinkOnly)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("PULSE_SERVER")) << "runs only inside the pulse rig";
    lumaro_test::PulseModule speaker("module-null-sink sink_name=call_sink "
                                     "sink_properties=device.description=CallSpeaker");
    qvrtc::AudioManagerDefault* audio = qvrtc::AudioManagerDefault::instance();
    audio->updateDevices();
    audio->setOutputDevice(qvrtc::AudioDevice(QStringLiteral("CallSpeaker"), {}));
    ASSERT_EQ(audio->outputDevice().guid(), "call_sink");

    QUrlQuery query;
    query.addQueryItem("codec", "VP8");
    query.addQueryItem("audio", "1");
    audioPadHandler = [this](GstPad* pad) { return qvrtc::AudioPlaybackBranch::link(pipeline->pipeline(), pad); };
    // What a call does for its first remote audio track.
    audio->startPlayout();
    startCall(query);
    QTemporaryDir dir;
    const QString file = dir.filePath("call.raw");
    double peak = 0.0;
    ASSERT_TRUE(waitFor([&] { return (peak = peakOn("call_sink", file)) > 0.01; }, kCallDeadlineMs))
        << "peak " << peak << "\n" << report();
    // The default sink stays silent.
    EXPECT_LT(peakOn("rig_sink", file), 0.001);
    audio->stopPlayout();
}

} // namespace
