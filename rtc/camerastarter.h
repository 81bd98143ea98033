#pragma once

#include "rtc/videotracksource.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

class QSocketNotifier;

namespace platform {
class DeviceWatcher;
}

namespace qvrtc {

class EngineThread;

// Starts, restarts and stops the camera on a thread of its own
// ("QVRTCCameraThread"), so that no engine thread waits for a camera that is
// slow, busy or absent. A camera that failed is not tried again until the
// device monitor reports a change of video devices.
class CameraStarter
{
public:
    CameraStarter();
    ~CameraStarter();
    CameraStarter(const CameraStarter&) = delete;
    CameraStarter& operator=(const CameraStarter&) = delete;

    [[nodiscard]] bool start();
    // Runs what is queued, then joins the thread.
    void stop();

    // A source at once, which `factory` feeds once it made the camera on the
    // camera thread; null while the camera is known to fail. Any thread.
    std::shared_ptr<VideoTrackSource> startCamera(const VideoSourceFactory& factory, const VideoDevice& device);

    // The first of `sources` (capture source descriptions) that starts, each
    // within the capture module's budget; a source that failed before is
    // skipped. On the camera thread (it blocks).
    std::shared_ptr<VideoTrackSource> startFirst(const QStringList& sources);
    // startFirst over the system's cameras, in the order the device monitor lists them.
    std::shared_ptr<VideoTrackSource> startSystemCamera();
    // Whether the device monitor lists a camera that has not failed. Any
    // thread: it reads the monitor's list and probes nothing.
    bool hasSystemCamera();

private:
    class Pending;

    // On the camera thread; inline once it has stopped.
    void post(std::function<void()> job);
    void watchDevices();
    QStringList systemCameraSources() const;
    void onDevicesChanged();

    // Made by start and dropped by stop, on the camera thread; its list is read on any.
    std::unique_ptr<platform::DeviceWatcher> m_watcher;
    QSocketNotifier* m_notifier = nullptr; // camera thread

    std::mutex m_lock; // guards the three below; m_thread is changed only by start and stop
    std::unique_ptr<EngineThread> m_thread;
    bool m_failed = false;
    QSet<QString> m_failedSources;
};

} // namespace qvrtc
