// What the casting tests look at, whichever library: the colour bars of the
// senders' test picture, and their tone on the pulse rig's sink: heard
// steadily at its level, or silent.
#pragma once

#include "tests/support/steadysound.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QThread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace castingtest {

// Listening sockets on every address for `count` ports from `first` but those
// in `spared`, held while the object lives: a library looking for a free port
// among them finds none (the spared ones are the caller's own, taken anyway).
class TakenPorts
{
public:
    TakenPorts(int first, int count, const std::vector<int>& spared = {})
    {
        for (int port = first; port < first + count; ++port) {
            if (std::find(spared.begin(), spared.end(), port) != spared.end())
                continue;
            const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a {};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_ANY);
            a.sin_port = htons(static_cast<uint16_t>(port));
            if (s < 0 || ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) != 0 || ::listen(s, 1) != 0) {
                if (s >= 0)
                    ::close(s);
                failed = port;
                break;
            }
            sockets.push_back(s);
        }
    }
    ~TakenPorts() { release(); }
    TakenPorts(const TakenPorts&) = delete;
    TakenPorts& operator=(const TakenPorts&) = delete;

    // The first port that could not be taken, or 0.
    int failedPort() const { return failed; }
    void release()
    {
        for (int s : sockets)
            ::close(s);
        sockets.clear();
    }

private:
    std::vector<int> sockets;
    int failed = 0;
};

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

// Whether a 1 kHz tone of the given peak is heard steadily, at its level;
// the figures are printed under `name`.
inline bool HeardSteadily(const std::string& name, double peak, int leadLimitSeconds = 20)
{
    const steadysound::Result heard = steadysound::Record(1000.0, steadysound::SineRms(peak), leadLimitSeconds);
    std::cout << name << ": " << heard.describe() << std::endl;
    return heard.steady();
}

} // namespace castingtest
