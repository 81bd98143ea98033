#pragma once

#include <memory>
#include <vector>

namespace platform {

// Watches the machine's cameras, microphones and speakers through a
// GstDeviceMonitor. Arrivals and removals queue up on the monitor's bus; fd()
// becomes readable while any are pending, so an event loop can wait on it.
// count() may be called from any thread.
class DeviceWatcher
{
public:
    enum class Kind { VideoSource, AudioSource, AudioSink };
    struct Change
    {
        Kind kind;
        bool added;
    };

    DeviceWatcher();
    ~DeviceWatcher();
    DeviceWatcher(const DeviceWatcher&) = delete;
    DeviceWatcher& operator=(const DeviceWatcher&) = delete;

    // Starts the monitor. False when GStreamer or every device provider failed.
    [[nodiscard]] bool start();
    bool started() const;
    // Readable while changes are pending; -1 before start(). Read only through takeChanges().
    int fd() const;
    // Removes and returns the pending changes, oldest first.
    std::vector<Change> takeChanges();
    // The devices of that kind the monitor knows now (0 when not started).
    int count(Kind kind) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace platform
