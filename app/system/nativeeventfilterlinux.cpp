/*
 * Turns device monitor activity and tablet events into the filter's signals. When the watcher's
 * descriptor becomes readable, the GUI thread announces each change at once and posts three waits,
 * one per device kind, to separate workers. A wait polls the watcher until the count differs from
 * the stored one, then emits its signal from the worker. The stored counts carry over from one
 * wait to the next, and the stop flag lets the destructor end them. Pen input takes its own path,
 * from eventFilter through signal-to-signal connections to the canvas.
 */
#include "app/system/nativeeventfilterlinux.h"

#include "app/core/workerexecutor.h"
#include "platform/devicewatcher.h"

#include <QDebug>
#include <QSocketNotifier>
#include <QTabletEvent>
#include <QThread>
#include <QWindow>

#include <chrono>

namespace nuvel {

using Kind = platform::DeviceWatcher::Kind;

NativeEventFilter* NativeEventFilter::create() { return new NativeEventFilterLinux; }

NativeEventFilterLinux::NativeEventFilterLinux(QObject* parent)
    : NativeEventFilter(parent), watcher(std::make_unique<platform::DeviceWatcher>()),
      cameraWorker(WorkerExecutorFactory::instance().create(true)),
      recordingWorker(WorkerExecutorFactory::instance().create(true)),
      playoutWorker(WorkerExecutorFactory::instance().create(true))
{
    // These counts are the baseline for the first waits. They stay 0 when the watcher does not
    // start, and registerEvent then tries the start again.
    if (watcher->start()) {
        cameraCount = watcher->count(Kind::VideoSource);
        recordingCount = watcher->count(Kind::AudioSource);
        playoutCount = watcher->count(Kind::AudioSink);
    }
}

NativeEventFilterLinux::~NativeEventFilterLinux()
{
    Q_ASSERT(QThread::currentThread() == thread());
    {
        // Set under the lock, so a wait that has just tested the flag cannot fall asleep between
        // the change and the notification and miss both.
        std::lock_guard<std::mutex> guard(stopLock);
        stopping = true;
    }
    stopWake.notify_all();
    // Each returns once its running wait saw the flag; queued waits never run.
    for (WorkerExecutor* worker : {cameraWorker, recordingWorker, playoutWorker})
        WorkerExecutorFactory::instance().destroy(worker);
}

void NativeEventFilterLinux::registerEvent(QWindow* window)
{
    Q_ASSERT(QThread::currentThread() == thread());
    // An existing notifier ends a repeated call, so the slot is connected once and each batch of
    // changes is taken once.
    if (!window || notifier)
        return;
    if (!watcher->started() && !watcher->start()) {
        qWarning() << Q_FUNC_INFO << "Failed to register device notification: " << -1;
        return;
    }
    notifier = new QSocketNotifier(watcher->fd(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &NativeEventFilterLinux::onDevicesReadable);
}

void NativeEventFilterLinux::setWhiteboardCanvas(WhiteboardCanvas* canvas)
{
    Q_ASSERT(QThread::currentThread() == thread());
    // The canvas is a QQuickItem, whose first base is QObject, so both share
    // the address (the canvas asserts it); this layer knows no whiteboard type.
    QObject* target = reinterpret_cast<QObject*>(canvas);
    // Connecting the same canvas again would double the connections and deliver every pen signal
    // twice.
    if (target == penTarget)
        return;
    // Null here also when the old canvas was destroyed; Qt has dropped its connections by then.
    if (penTarget)
        disconnect(this, nullptr, penTarget, nullptr);
    penTarget = target;
    if (!target)
        return;
    // Matched by name at run time: a canvas signal that is renamed or takes other arguments still
    // compiles here, but the connection fails with a warning.
    connect(this, SIGNAL(penPressed(QPointF)), target, SIGNAL(penPressed(QPointF)));
    connect(this, SIGNAL(penMoved(QPointF)), target, SIGNAL(penMoved(QPointF)));
    connect(this, SIGNAL(penReleased(QPointF)), target, SIGNAL(penReleased(QPointF)));
}

void NativeEventFilterLinux::onDevicesReadable()
{
    Q_ASSERT(QThread::currentThread() == thread());
    for (const auto& change : watcher->takeChanges()) {
        Q_EMIT devNodeChanged();
        if (change.added)
            Q_EMIT deviceArrival();
        else
            Q_EMIT deviceRemoved();
        // The kind of the change is not looked at, so all three waits are posted; a kind that did
        // not move runs out of attempts and emits nothing.
        startDeviceWaits();
    }
}

bool NativeEventFilterLinux::eventFilter(QObject* watched, QEvent* event)
{
    Q_ASSERT(QThread::currentThread() == thread());
    // A window's events may be passed on to its items; the window's copy is the one to report.
    if (!watched || !watched->isWindowType())
        return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::TabletPress && type != QEvent::TabletMove && type != QEvent::TabletRelease)
        return false;
    const auto* tablet = static_cast<QTabletEvent*>(event);
    if (tablet->pointerType() != QTabletEvent::Pen && tablet->pointerType() != QTabletEvent::Eraser)
        return false;
    // Screen coordinates, not relative to the window that got the event.
    const QPointF position = tablet->globalPosF();
    if (type == QEvent::TabletPress)
        Q_EMIT penPressed(position);
    else if (type == QEvent::TabletMove)
        Q_EMIT penMoved(position);
    else
        Q_EMIT penReleased(position);
    return false;
}

void NativeEventFilterLinux::startDeviceWaits()
{
    cameraWorker->post([this] { waitForCamera(); });
    recordingWorker->post([this] { waitForRecordingDevice(); });
    playoutWorker->post([this] { waitForPlayoutDevice(); });
}

int NativeEventFilterLinux::waitForCount(int kind, std::atomic<int>& count, int attempts, int intervalMs)
{
    Q_ASSERT(QThread::currentThread() != thread());
    // Read once, so every poll is compared with the count at the start of this wait. With 2 stored
    // and polls of 2, 2 and 1 the result is -1, and 1 is left for the next wait.
    const int before = count.load();
    for (int attempt = 0; attempt < attempts; ++attempt) {
        {
            // The lock covers only the pause and the flag, not the watcher call below. The first
            // poll comes without a pause, so 40 camera attempts pause 39 times 50 ms, just under 2
            // seconds, and 100 audio attempts just under 15.
            std::unique_lock<std::mutex> guard(stopLock);
            if (attempt > 0)
                stopWake.wait_for(guard, std::chrono::milliseconds(intervalMs), [this] { return stopping; });
            if (stopping)
                return 0;
        }
        const int now = watcher->count(static_cast<Kind>(kind));
        count.exchange(now);
        // Any move counts, not only the one the event announced: a removal that
        // lands while an earlier arrival's wait polls is seen by that wait, and
        // the later wait would start from the lowered count and never see it.
        if (now != before)
            return now - before;
    }
    return 0;
}

void NativeEventFilterLinux::waitForCamera()
{
    const int moved = waitForCount(static_cast<int>(Kind::VideoSource), cameraCount, kCameraAttempts,
                                   kCameraIntervalMs);
    if (moved < 0) {
        qDebug() << Q_FUNC_INFO << "CAMERAREMOVED";
        Q_EMIT cameraRemoved();
    } else if (moved > 0) {
        qDebug() << Q_FUNC_INFO << "CAMERAADDED";
        Q_EMIT cameraAdded();
    }
}

void NativeEventFilterLinux::waitForRecordingDevice()
{
    if (waitForCount(static_cast<int>(Kind::AudioSource), recordingCount, kAudioAttempts, kAudioIntervalMs) == 0)
        return;
    qDebug() << Q_FUNC_INFO << "AUDIO RECORDING DEVICE CHANGED";
    Q_EMIT recordingDeviceChanged();
}

void NativeEventFilterLinux::waitForPlayoutDevice()
{
    if (waitForCount(static_cast<int>(Kind::AudioSink), playoutCount, kAudioAttempts, kAudioIntervalMs) == 0)
        return;
    qDebug() << Q_FUNC_INFO << "AUDIO PLAYOUT DEVICE CHANGED";
    Q_EMIT playoutDeviceChanged();
}

} // namespace nuvel
