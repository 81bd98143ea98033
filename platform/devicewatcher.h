#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _GstDevice GstDevice;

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

    // Watches the devices of these kinds only.
    explicit DeviceWatcher(std::vector<Kind> kinds = {Kind::VideoSource, Kind::AudioSource, Kind::AudioSink});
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
    // The "device.path" of each of them whose caps can be `caps` (a caps text).
    std::vector<std::string> paths(Kind kind, const char* caps) const;

private:
    void forEachDevice(Kind kind, const std::function<void(GstDevice*)>& visit) const;

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace platform
