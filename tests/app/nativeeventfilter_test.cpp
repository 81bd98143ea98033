// The Linux event filter against a real PulseAudio (pulse rig: null sinks
// loaded and unloaded as devices) and real windows on Xvfb (tablet events
// delivered with sendEvent, so they pass the application event filter).
#include "app/system/nativeeventfilterlinux.h"
#include "app/system/systemmanager.h"
#include "logcapture.h"
#include "testtools.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTabletEvent>
#include <QTest>
#include <QTouchDevice>
#include <QWindow>

#include <cstdio>
#include <memory>
#include <string>

using nuvel::NativeEventFilterLinux;

namespace {

// Counts a filter's device signals in the GUI thread (they come queued from the waits).
struct DeviceCounts : QObject
{
    explicit DeviceCounts(nuvel::NativeEventFilter* filter)
    {
        connect(filter, &nuvel::NativeEventFilter::devNodeChanged, this, [this] { ++devNodes; });
        connect(filter, &nuvel::NativeEventFilter::playoutDeviceChanged, this, [this] { ++playout; });
        connect(filter, &nuvel::NativeEventFilter::recordingDeviceChanged, this, [this] { ++recording; });
        connect(filter, &nuvel::NativeEventFilter::cameraAdded, this, [this] { ++cameras; });
        connect(filter, &nuvel::NativeEventFilter::cameraRemoved, this, [this] { ++cameras; });
        if (auto* linux = qobject_cast<NativeEventFilterLinux*>(filter)) {
            connect(linux, &NativeEventFilterLinux::deviceArrival, this, [this] { ++arrivals; });
            connect(linux, &NativeEventFilterLinux::deviceRemoved, this, [this] { ++removals; });
        }
    }
    int devNodes = 0, playout = 0, recording = 0, cameras = 0, arrivals = 0, removals = 0;
};

// pactl through popen: GStreamer's child watch in this process may reap the
// child before QProcess sees it end.
QString pactl(const std::string& arguments)
{
    FILE* pipe = popen(("pactl " + arguments).c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    if (!pipe)
        return {};
    QByteArray output;
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof(buffer), pipe))
        output.append(buffer, static_cast<int>(n));
    pclose(pipe);
    return QString::fromLatin1(output).trimmed();
}

QString loadNullSink(const QString& name)
{
    const QString index = pactl("load-module module-null-sink sink_name=" + name.toStdString());
    EXPECT_FALSE(index.isEmpty());
    return index;
}

void unloadModule(const QString& index)
{
    pactl("unload-module " + index.toStdString());
}

// The speaker wait's full length, three times over.
constexpr int kAudioDeadlineMs = 3 * NativeEventFilterLinux::kAudioAttempts * NativeEventFilterLinux::kAudioIntervalMs;

QTabletEvent tabletEvent(QEvent::Type type, QPointF local, QPointF global, QTabletEvent::PointerType pointer)
{
    const Qt::MouseButtons buttons = type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton;
    return QTabletEvent(type, local, global, QTabletEvent::Stylus, pointer, 0.5, 0, 0, 0, 0, 0, Qt::NoModifier, 1,
                        Qt::LeftButton, buttons);
}

// A window that counts the tablet events it still receives after the filter.
struct CountingWindow : QWindow
{
    void tabletEvent(QTabletEvent* event) override
    {
        ++seen;
        event->accept();
    }
    int seen = 0;
};

} // namespace

TEST(NativeEventFilterTest, NullSinkLoadAndUnloadChangePlayoutDevices)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("PULSE_SERVER")) << "runs only inside the pulse rig";
    LogCapture messages;
    QWindow window;
    auto filter = std::make_unique<NativeEventFilterLinux>();
    filter->registerEvent(&window);
    DeviceCounts counts(filter.get());

    const QString module = loadNullSink(QStringLiteral("extra_sink"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return counts.playout == 1; }, kAudioDeadlineMs)) << counts.playout;
    EXPECT_GE(counts.arrivals, 1);
    EXPECT_GE(counts.devNodes, 1);
    EXPECT_EQ(counts.removals, 0);
    EXPECT_TRUE(messages.contains(QStringLiteral("AUDIO PLAYOUT DEVICE CHANGED")));

    unloadModule(module);
    ASSERT_TRUE(QTest::qWaitFor([&] { return counts.playout == 2; }, kAudioDeadlineMs)) << counts.playout;
    EXPECT_GE(counts.removals, 1);
    // No camera came or went.
    QTest::qWait(3 * NativeEventFilterLinux::kCameraAttempts * NativeEventFilterLinux::kCameraIntervalMs);
    EXPECT_EQ(counts.cameras, 0);
}

TEST(NativeEventFilterTest, DestroyedDuringWaitsStopsThemAtOnce)
{
    QWindow window;
    auto filter = std::make_unique<NativeEventFilterLinux>();
    filter->registerEvent(&window);
    DeviceCounts counts(filter.get());

    const QString module = loadNullSink(QStringLiteral("brief_sink"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return counts.arrivals > 0; }, kAudioDeadlineMs));
    // The camera wait now polls for its full time, as no camera changes.
    QElapsedTimer clock;
    clock.start();
    filter.reset();
    EXPECT_LT(clock.elapsed(), NativeEventFilterLinux::kCameraAttempts * NativeEventFilterLinux::kCameraIntervalMs * 3 / 4);
    // Nothing arrives from a wait after the filter is gone.
    const int cameras = counts.cameras;
    QTest::qWait(1000);
    EXPECT_EQ(counts.cameras, cameras);
    unloadModule(module);
}

TEST(NativeEventFilterTest, TabletPenGivesGlobalPositionsAndNothingElseDoes)
{
    CountingWindow window;
    window.setGeometry(100, 50, 400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    NativeEventFilterLinux filter;
    QCoreApplication::instance()->installEventFilter(&filter);
    QSignalSpy pressed(&filter, &NativeEventFilterLinux::penPressed);
    QSignalSpy moved(&filter, &NativeEventFilterLinux::penMoved);
    QSignalSpy released(&filter, &NativeEventFilterLinux::penReleased);

    const QPointF local(10, 20);
    const QPointF global(110, 70);
    for (const auto type : {QEvent::TabletPress, QEvent::TabletMove, QEvent::TabletMove, QEvent::TabletRelease}) {
        auto event = tabletEvent(type, local, global, QTabletEvent::Pen);
        QCoreApplication::sendEvent(&window, &event);
    }
    // Never consumed: the window saw every event.
    EXPECT_EQ(window.seen, 4);
    ASSERT_EQ(pressed.count(), 1);
    EXPECT_EQ(moved.count(), 2);
    ASSERT_EQ(released.count(), 1);
    EXPECT_EQ(pressed.first().first().toPointF(), global);
    EXPECT_EQ(released.first().first().toPointF(), global);

    // A puck is no pen, and touch input gives no pen signals.
    auto puck = tabletEvent(QEvent::TabletPress, local, global, QTabletEvent::Cursor);
    QCoreApplication::sendEvent(&window, &puck);
    QTouchDevice touchScreen;
    touchScreen.setType(QTouchDevice::TouchScreen);
    QTouchEvent::TouchPoint point(1);
    point.setPos(local);
    point.setScreenPos(global);
    point.setState(Qt::TouchPointPressed);
    QTouchEvent touch(QEvent::TouchBegin, &touchScreen, Qt::NoModifier, Qt::TouchPointPressed, {point});
    QCoreApplication::sendEvent(&window, &touch);
    EXPECT_EQ(pressed.count(), 1);
    EXPECT_EQ(moved.count(), 2);
    QCoreApplication::instance()->removeEventFilter(&filter);
}

TEST(NativeEventFilterTest, SystemManagerInstallsOnlyWithAWindow)
{
    nuvel::SystemManager* system = nuvel::SystemManager::instance();
    system->installNativeEventFilter();
    ASSERT_EQ(system->eventFilter(), nullptr);

    QWindow window;
    window.show();
    system->installNativeEventFilter();
    auto* filter = qobject_cast<NativeEventFilterLinux*>(system->eventFilter());
    ASSERT_NE(filter, nullptr);
    system->installNativeEventFilter();
    EXPECT_EQ(system->eventFilter(), filter);
    // Installed on the application: a pen on the window reaches the filter.
    QSignalSpy pressed(filter, &NativeEventFilterLinux::penPressed);
    auto event = tabletEvent(QEvent::TabletPress, QPointF(1, 1), QPointF(5, 6), QTabletEvent::Pen);
    QCoreApplication::sendEvent(&window, &event);
    EXPECT_EQ(pressed.count(), 1);
    // Camera changes reach QML as a changed camera list.
    QSignalSpy cameras(system, &nuvel::SystemManager::cameraDevicesChanged);
    Q_EMIT filter->cameraAdded();
    EXPECT_EQ(cameras.count(), 1);
}
