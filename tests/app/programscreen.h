#pragma once

// What the whole-program tests share around the program's screen and meeting:
// polling with the event loop running, the advertised meeting, screen grabs
// and their probes.
#include "avahipeer.h"

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QThread>
#include <QUrlQuery>
#include <QUuid>

#include <cstdlib>

// Polls, with the event loop running, until the condition holds or the time is up.
template <typename Condition>
bool waitFor(Condition condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    return true;
}

// The identifier the rig side's meeting advertises (on its address, or on
// `otherAddress` where the rig side has two); empty after a minute without.
inline QString advertisedMeetingId(const QString& otherAddress = QString())
{
    QString meetingId;
    for (int i = 0; i < 60 && meetingId.isEmpty(); ++i) {
        for (const avahi_peer::Service& service : avahi_peer::browse(QStringLiteral("_marquel._tcp")))
            if (service.address == qEnvironmentVariable("LUMARO_RIG_ADDR")
                || (!otherAddress.isEmpty() && service.address == otherAddress))
                meetingId = service.txt.value(QStringLiteral("meeting"));
        if (meetingId.isEmpty())
            QThread::msleep(1000);
    }
    return meetingId;
}

// The whole screen as x11grab sees it, without the pointer over what is read,
// written to `path`.
inline QImage grabScreen(const QString& path)
{
    QProcess grab;
    grab.start(QStringLiteral("ffmpeg"), {"-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-video_size",
                                          "1920x1080", "-i", qEnvironmentVariable("DISPLAY"), "-frames:v", "1", path});
    if (!grab.waitForFinished(30000) || grab.exitCode() != 0)
        return {};
    return QImage(path);
}

// Each channel within `tolerance` of the other colour's.
inline bool nearColour(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Where the screen shows a colour: the bounds of the pixels near it, every
// `step`th pixel read.
inline QRect areaOf(const QImage& image, const QColor& colour, int tolerance = 30, int step = 4)
{
    QRect area;
    for (int y = 0; y < image.height(); y += step)
        for (int x = 0; x < image.width(); x += step)
            if (nearColour(image.pixelColor(x, y), colour, tolerance))
                area |= QRect(x, y, 1, 1);
    return area;
}

// A shown box at a picture's aspect: its width to height within `percent` of width to height.
inline bool atAspect(const QRect& box, int width, int height, double percent = 3)
{
    return !box.isEmpty()
        && std::abs(double(box.width()) * height - double(box.height()) * width)
        <= percent / 100 * box.height() * width;
}

#ifdef LUMARO_UI_SHOT
// ui_shot's probes ("x,y,#rrggbb,tolerance;...") on a grab: true when all hit,
// with what it printed in `printed`. Its leak check is off: a report about
// the toolkit's own allocations would read as a miss.
inline bool probeShot(const QString& path, const QString& probes, QString* printed = nullptr)
{
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(LUMARO_UI_SHOT), {QStringLiteral("--probe"), path, probes});
    probe.waitForFinished(60000);
    if (printed)
        *printed = QString::fromLocal8Bit(probe.readAllStandardError() + probe.readAllStandardOutput());
    return probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}
#endif

// A web client's page query: joins the rig side's local meeting as `uid`, without tracks.
inline QUrlQuery localJoinQuery(const QString& uid, const QString& meetingId)
{
    QUrlQuery query;
    query.addQueryItem("url", QStringLiteral("wss://%1:8443").arg(qEnvironmentVariable("LUMARO_RIG_ADDR")));
    query.addQueryItem("uid", uid);
    query.addQueryItem("pin", "");
    query.addQueryItem("channel", meetingId);
    query.addQueryItem("flavour", "Marquel");
    query.addQueryItem("callId", QUuid::createUuid().toString(QUuid::WithoutBraces));
    query.addQueryItem("tracks", "0");
    query.addQueryItem("join", "1");
    return query;
}
