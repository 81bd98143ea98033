#pragma once

#include "app/system/nativeeventfilter.h"

#include <QPointF>
#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class QSocketNotifier;

namespace platform {
class DeviceWatcher;
}

namespace nuvel {

class WorkerExecutor;

// Device arrivals and removals come from a GstDeviceMonitor; because the
// device lists may settle some time after the event, the count of each kind is
// polled on its own worker until it moved. Pen input comes from QTabletEvent
// seen as an application event filter; events are never consumed.
//
// Threads: constructed, installed and destroyed on the GUI thread, where
// eventFilter and the device notifications run; the waits run on the three
// workers and emit their signals there (receivers get them queued). The
// destructor stops the waits and joins the workers.
class NativeEventFilterLinux : public NativeEventFilter
{
    Q_OBJECT
public:
    explicit NativeEventFilterLinux(QObject* parent = nullptr);
    ~NativeEventFilterLinux() override;

    void registerEvent(QWindow* window) override;
    void setWhiteboardCanvas(WhiteboardCanvas* canvas) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    static constexpr int kCameraAttempts = 40;
    static constexpr int kCameraIntervalMs = 50;
    static constexpr int kAudioAttempts = 100;
    static constexpr int kAudioIntervalMs = 150;

Q_SIGNALS:
    void deviceArrival();
    void deviceRemoved();
    void penPressed(QPointF pos);
    void penMoved(QPointF pos);
    void penReleased(QPointF pos);

private:
    void onDevicesReadable();
    void startDeviceWaits();
    void waitForCamera();
    void waitForRecordingDevice();
    void waitForPlayoutDevice();
    // Polls the count of one kind until it moved; returns by how much (0 when
    // it did not within the attempts or the filter is being destroyed).
    int waitForCount(int kind, std::atomic<int>& count, int attempts, int intervalMs);

    std::unique_ptr<platform::DeviceWatcher> watcher;
    QPointer<QObject> penTarget; // the canvas pen input goes to; not owned
    QSocketNotifier* notifier = nullptr; // child; exists once registered
    WorkerExecutor* cameraWorker;        // joinable, destroyed through the factory
    std::atomic<int> cameraCount{0};
    WorkerExecutor* recordingWorker;
    std::atomic<int> recordingCount{0};
    WorkerExecutor* playoutWorker;
    std::atomic<int> playoutCount{0};

    // Set by the destructor; every poll checks it and the pause between polls wakes for it.
    std::mutex stopLock;
    std::condition_variable stopWake;
    bool stopping = false;
};

} // namespace nuvel
