// What the casting tests look at, whichever library: the colour bars of the
// senders' test picture and the loudness of their tone on the pulse rig's sink.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QThread>

#include <cmath>
#include <functional>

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
