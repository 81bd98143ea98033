// The AirPlay test sender (tests/peers/airplay_stream_sender.py) and its media.
#pragma once

#include "tests/casting/castingchecks.h"
#include "tests/libs/airplay/airplay_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <functional>
#include <memory>

namespace castingtest {

// testsrc.h264 (by default 640x360 colour bars, 90 frames) and tone.m4a
// (1 kHz ALAC, kSenderTonePeak on both channels) in a temporary folder; null
// when ffmpeg failed.
constexpr double kSenderTonePeak = 32767.0 / 16;
inline std::unique_ptr<QTemporaryDir> MakeSenderMedia(const QString& picture = "testsrc=size=640x360:rate=30",
                                                      int toneSeconds = 3)
{
    auto media = std::make_unique<QTemporaryDir>();
    const QString dir = media->path();
    const int video = QProcess::execute(
        "ffmpeg", {"-v", "error", "-f", "lavfi", "-i", picture, "-frames:v", "90", "-c:v",
                   "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "30", "-bsf:v",
                   "h264_metadata=aud=insert", "-f", "h264", dir + "/testsrc.h264"});
    const int audio = QProcess::execute(
        "ffmpeg", {"-v", "error", "-f", "lavfi", "-i", QStringLiteral("sine=frequency=1000:duration=%1:sample_rate=44100").arg(toneSeconds), "-af",
                   "volume=0.5,pan=stereo|c0=c0|c1=c0", "-c:a", "alac", "-sample_fmt", "s16p", dir + "/tone.m4a"});
    return video == 0 && audio == 0 ? std::move(media) : nullptr;
}

// The Python sender: one session with mirroring and ALAC until its stdin closes.
class Sender {
public:
    // extra: more of the sender's options (a picture to switch to: --h264-next FILE).
    Sender(const QString& media, int port, const QString& name, const QString& deviceId, const QString& source,
           const QStringList& extra = {})
    {
        const QString k0 = QString::fromStdString(airplaytest::Hex(airplaytest::TestKeys().streamK0.data(), 16));
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QStringList arguments {QString(LUMARO_SOURCE_DIR) + "/tests/peers/airplay_stream_sender.py", "session",
                                     "--port", QString::number(port), "--h264", media + "/testsrc.h264", "--m4a",
                                     media + "/tone.m4a", "--k0", k0, "--name", name, "--device-id", deviceId,
                                     "--source", source};
        process.start("/usr/bin/python3", arguments + extra);
    }
    ~Sender()
    {
        leave();
        if (!process.waitForFinished(10000))
            process.kill();
        process.waitForFinished(5000);
    }
    // Waits for "key=value"; the lines are kept.
    bool says(const QString& line, int ms = 30000)
    {
        return WaitUntil(
            [&] {
                output += QString::fromUtf8(process.readAllStandardOutput());
                return output.split('\n').contains(line);
            },
            ms);
    }
    void leave() { process.closeWriteChannel(); }

    QProcess process;
    QString output;
};

} // namespace castingtest
