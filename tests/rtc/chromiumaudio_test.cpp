// A Chromium page's audio track played by the engine on the output device
// chosen by name (netns rig for the call, pulse rig for the sound server).
#include "interopcallfixture.h"
#include "rtc/audioplaybackbranch.h"
#include "rtc/audiomanagerdefault.h"
#include "tests/support/runcommand.h"

#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

QString run(const std::string& command)
{
    return QString::fromStdString(lumaro_test::RunCommand(command + " 2>&1")).trimmed();
}

// Peak level of two seconds recorded from the monitor of the sink, 0..1.
double peakOn(const std::string& sink, const QString& file)
{
    run("timeout 2 parec -d " + sink + ".monitor --raw --format=s16le --rate=48000 --channels=2 > "
        + file.toStdString());
    const QRegularExpressionMatch peak = QRegularExpression(QStringLiteral("Maximum amplitude:\\s+([0-9.]+)"))
                                             .match(run("sox -t raw -r 48000 -e signed -b 16 -c 2 " + file.toStdString()
                                                        + " -n stat"));
    return peak.hasMatch() ? peak.captured(1).toDouble() : 0.0;
}

class ChromiumAudio : public ChromiumInterop
{
};

TEST_F(ChromiumAudio, RemoteAudioIsHeardOnTheChosenSinkOnly)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("PULSE_SERVER")) << "runs only inside the pulse rig";
    const QString module = run("pactl load-module module-null-sink sink_name=call_sink "
                               "sink_properties=device.description=CallSpeaker");
    qvrtc::AudioManagerDefault* audio = qvrtc::AudioManagerDefault::instance();
    audio->updateDevices();
    audio->setOutputDevice(qvrtc::AudioDevice(QStringLiteral("CallSpeaker"), {}));
    ASSERT_EQ(audio->outputDevice().guid(), "call_sink");

    QUrlQuery query;
    query.addQueryItem("codec", "VP8");
    query.addQueryItem("audio", "1");
    audioPadHandler = [this](GstPad* pad) { return qvrtc::AudioPlaybackBranch::link(pipeline->pipeline(), pad); };
    startCall(query);
    QTemporaryDir dir;
    const QString file = dir.filePath("call.raw");
    double peak = 0.0;
    ASSERT_TRUE(waitFor([&] { return (peak = peakOn("call_sink", file)) > 0.01; }, kCallDeadlineMs))
        << "peak " << peak << "\n" << report();
    // The default sink stays silent.
    EXPECT_LT(peakOn("rig_sink", file), 0.001);
    run("pactl unload-module " + module.toStdString());
}

} // namespace
