#pragma once
// The program's main window on the real root object, with its meeting; clients
// join it and present "screen" sources that a benchmark feeds with decoded
// 1080p pictures. Needs the netns rig (--veth la) and an X server.
#include "liveclient.h"
#include "meetingfixture.h"
#include "mediatestkit.h"
#include "presentertestsession.h"

#include "app/qmltypes.h"
#include "app/receiver.h"
#include "meeting/sessionsmodel.h"
#include "platform/mediaflux/mediaflux.h"
#include "platform/mediaflux/qtmediafluxvideodecoder.h"
#include "platform/mediaflux/qtvideosource.h"
#include "platform/mediaflux/qvconditionalsync.h"

#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QThread>

#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace mainwindowbench {

using Frames = std::vector<std::shared_ptr<mediaflux::VideoDataFrame>>;

constexpr int kMeetingDeadlineMs = 120000;

// A presenting client whose "screen" source the benchmark feeds.
class ScreenSession : public PresenterTestSession
{
public:
    explicit ScreenSession(const QString& uid)
        : PresenterTestSession(uid)
    {
        m_sources.insert(QStringLiteral("screen"), screen);
    }
    mediaflux::QTVideoSource* const screen = new mediaflux::QTVideoSource(this);
};

// The benchmark stream (1920x1080, 60 pictures) decoded once, up front.
inline Frames decodedFrames()
{
    constexpr size_t kDecodeAhead = 8;
    constexpr int kDecodeDeadlineMs = 10000;
    Frames frames;
    std::mutex lock;
    mediaflux::QTMediafluxVideoDecoder decoder;
    QObject::connect(&decoder, &mediaflux::QTMediafluxVideoDecoder::decodedVideoFrame, &decoder,
                     [&](std::shared_ptr<mediaflux::VideoDataFrame> frame) {
                         std::lock_guard<std::mutex> guard(lock);
                         frames.push_back(frame);
                     },
                     Qt::DirectConnection);
    mediaflux::QVConditionalSync sync;
    decoder.init(1920, 1080, mediaflux::VIDEO_CODEC_H264, nullptr, &sync, false);
    sync.wait();
    const auto delivered = [&] {
        std::lock_guard<std::mutex> guard(lock);
        return frames.size();
    };
    size_t sent = 0;
    for (const auto& bytes : mediatest::benchStream1080p()) {
        // The decoder's queue drops pictures when it fills; stay well below it.
        QElapsedTimer waited;
        waited.start();
        while (sent >= delivered() + kDecodeAhead && waited.elapsed() < kDecodeDeadlineMs)
            QThread::msleep(1);
        decoder.decode(std::make_shared<mediaflux::EncodedVideoFrame>(bytes.data(), bytes.size(), 0, 1920, 1080, true));
        ++sent;
    }
    decoder.destroy();
    std::lock_guard<std::mutex> guard(lock);
    return frames;
}

// CPU time of the calling thread; the GUI thread's own work, drawing included
// under the basic render loop.
inline double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The window of main.qml with its meeting; `join` adds presenting clients,
// `showGrid` puts them into the grid through the meeting's own operations.
class MainWindow : public MeetingFixture
{
public:
    MainWindow()
    {
        static const bool suite = (setUpMeetingSuite({}), true);
        Q_UNUSED(suite)
        useRoutedAddress();
        nuvel::SignalingInterfacePrivate::setMessengerFactory(
            [] { return std::make_unique<nuvel::LocalServerMessenger>(); });
        mediaflux::initialize();
        nuvel::registerQmlTypes();
    }
    ~MainWindow() override
    {
        clients.clear();
        QTest::qWait(500);
        engine.reset();
        nuvel::SignalingInterfacePrivate::shutdown();
        nuvel::Receiver::destroyInstance();
        nuvel::SignalingInterfacePrivate::setMessengerFactory({});
    }

    // Loads the window and waits for its meeting; an error text, or empty.
    QString open()
    {
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->load(QUrl(QStringLiteral("qrc:/qml/main.qml")));
        window = engine->rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine->rootObjects().first());
        if (!window)
            return QStringLiteral("the main window did not load (run under tests/rig/xvfb)");
        meeting = nuvel::Receiver::instance()->meeting();
        if (!waitFor([&] { return meeting && meeting->status() == nuvel::Meeting::MeetingIdle; }, kMeetingDeadlineMs))
            return QStringLiteral("the meeting did not become idle");
        return {};
    }

    // `count` clients join and present, each announced as the meeting
    // announces a joined client; still "Home", each with its hidden output.
    QString join(int count)
    {
        for (int i = 0; i < count; ++i) {
            const QString uid = QStringLiteral("bench-%1").arg(sessions.size());
            clients.push_back(std::make_unique<LiveClient>(certPath));
            clients.back()->send(registration(uid, meeting->pin(), meeting->id()));
            if (!clients.back()->waitForFrame([](const QJsonObject& frame) {
                    return frame.value("localSubscription").toObject().value("state").toString() == QLatin1String("ok");
                }))
                return QStringLiteral("a client was not admitted");
            sessions.push_back(new ScreenSession(uid));
            meeting->sessions()->addSession(sessions.back());
            sessions.back()->setStatus(nuvel::Session::SessionConnected);
            Q_EMIT meeting->sessionAdded(sessions.back(), uid, false);
        }
        if (!waitFor([&] {
                for (ScreenSession* session : sessions)
                    if (!session->getSurfaceItem())
                        return false;
                return true;
            }))
            return QStringLiteral("the home panel gave the sessions no outputs");
        return {};
    }

    // The first `count` sessions in the grid (split view enabled on the way).
    QString showGrid(size_t count)
    {
        if (meeting->status() != nuvel::Meeting::MeetingSplitView)
            meeting->enableSplitView();
        for (size_t i = 0; i < count; ++i)
            if (!inGridViews(i + 1))
                meeting->addSplitView(sessions[i]->uid());
        if (!waitFor([&] { return inGridViews(count); }, kMeetingDeadlineMs))
            return QStringLiteral("the grid did not show %1 sessions").arg(count);
        return {};
    }

    // The grid's views hold the first `count` sessions' outputs.
    bool inGridViews(size_t count) const
    {
        for (size_t i = 0; i < count; ++i) {
            auto* item = qobject_cast<QQuickItem*>(sessions[i]->getSurfaceItem());
            QQuickItem* output = item ? item->parentItem() : nullptr;
            QQuickItem* holder = output ? output->parentItem() : nullptr;
            if (!holder || holder->objectName() != QLatin1String("splitViewScreenOutputHolder") || !holder->isVisible())
                return false;
        }
        return true;
    }

    std::vector<mediaflux::QTVideoSource*> sources() const
    {
        std::vector<mediaflux::QTVideoSource*> all;
        for (ScreenSession* session : sessions)
            all.push_back(session->screen);
        return all;
    }

    QQuickWindow* window = nullptr;
    nuvel::Meeting* meeting = nullptr;
    std::vector<ScreenSession*> sessions;

protected:
    std::deque<std::unique_ptr<LiveClient>> clients;

private:
    void TestBody() override {}
    std::unique_ptr<QQmlApplicationEngine> engine;
};

} // namespace mainwindowbench
