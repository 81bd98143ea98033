// The AirPlay test sender (tests/peers/airplay_stream_sender.py) and what its
// tests look at: the colour bars of its picture and the loudness of its tone on
// the pulse rig's sink.
#pragma once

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

inline bool WaitUntil(const std::function<bool()>& condition, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        if (condition())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return condition();
}

// testsrc.h264 (640x360 colour bars, 90 frames) and tone.m4a (1 kHz ALAC) in a
// temporary folder; null when ffmpeg failed.
inline std::unique_ptr<QTemporaryDir> MakeSenderMedia()
{
    auto media = std::make_unique<QTemporaryDir>();
    const QString dir = media->path();
    const int video = QProcess::execute(
        "ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=640x360:rate=30", "-frames:v", "90", "-c:v",
                   "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "30", "-bsf:v",
                   "h264_metadata=aud=insert", "-f", "h264", dir + "/testsrc.h264"});
    const int audio = QProcess::execute(
        "ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "sine=frequency=1000:duration=3:sample_rate=44100", "-af",
                   "volume=0.5", "-ac", "2", "-c:a", "alac", "-sample_fmt", "s16p", dir + "/tone.m4a"});
    return video == 0 && audio == 0 ? std::move(media) : nullptr;
}

// The Python sender: one session with mirroring and ALAC until its stdin closes.
class Sender {
public:
    Sender(const QString& media, int port, const QString& name, const QString& deviceId, const QString& source)
    {
        const QString k0 = QString::fromStdString(airplaytest::Hex(airplaytest::TestKeys().streamK0.data(), 16));
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start("/usr/bin/python3",
                      {QString(LUMARO_SOURCE_DIR) + "/tests/peers/airplay_stream_sender.py", "session", "--port",
                       QString::number(port), "--h264", media + "/testsrc.h264", "--m4a", media + "/tone.m4a", "--k0",
                       k0, "--name", name, "--device-id", deviceId, "--source", source});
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

inline bool Near(QRgb pixel, int r, int g, int b)
{
    return qAbs(qRed(pixel) - r) < 64 && qAbs(qGreen(pixel) - g) < 64 && qAbs(qBlue(pixel) - b) < 64;
}

// The colour bars of the test source along the top of the picture, sampled
// inside each bar so that scaling does not move a sample onto an edge.
inline bool HasBars(const QImage& image)
{
    if (image.isNull())
        return false;
    const auto at = [&](double fx) { return image.pixel(int(fx * image.width()), int(0.1 * image.height())); };
    return Near(at(0.2), 0, 255, 255) && Near(at(0.35), 255, 0, 255) && Near(at(0.56), 255, 255, 0)
        && Near(at(0.65), 0, 255, 0) && Near(at(0.8), 255, 0, 0);
}

// Root mean square of the pulse rig's sink output over about a second; -1 when parec fails.
inline double Loudness()
{
    QProcess parec;
    parec.start("parec", {"-d", "rig_sink.monitor", "--format=s16le", "--rate=44100", "--channels=2", "--raw",
                          "--latency-msec=50"});
    if (!parec.waitForStarted(5000))
        return -1;
    QByteArray pcm;
    WaitUntil(
        [&] {
            pcm += parec.readAllStandardOutput();
            return pcm.size() >= 44100 * 4;
        },
        10000);
    parec.kill();
    parec.waitForFinished(5000);
    const auto* samples = reinterpret_cast<const int16_t*>(pcm.constData());
    const int n = pcm.size() / 2;
    double sum = 0;
    for (int i = 0; i < n; ++i)
        sum += double(samples[i]) * samples[i];
    return n ? std::sqrt(sum / n) : -1;
}

inline bool LoudnessBecomes(const std::function<bool(double)>& check)
{
    for (int i = 0; i < 8; ++i) {
        if (check(Loudness()))
            return true;
    }
    return false;
}

} // namespace castingtest
