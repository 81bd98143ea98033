/*
 * Turns GStreamer's device monitor into a list of changes and a queryable set of current devices.
 * start() builds the monitor and its bus once, then empties the bus, so takeChanges() reports what
 * comes after. Counting and path lookup don't use the bus: both go through forEachDevice(), which
 * asks the monitor for its present list. Private owns the monitor and bus references, and its
 * running flag decides whether the descriptor and the device list are available.
 */
#include "platform/devicewatcher.h"

#include <gst/gst.h>

namespace platform {

namespace {

const char* className(DeviceWatcher::Kind kind)
{
    switch (kind) {
    case DeviceWatcher::Kind::VideoSource:
        return "Video/Source";
    case DeviceWatcher::Kind::AudioSource:
        return "Audio/Source";
    case DeviceWatcher::Kind::AudioSink:
        return "Audio/Sink";
    }
    return "";
}

// The first matching class wins, in the order listed. When nothing matches, *kind stays unset, so
// callers must test the result before reading it.
bool kindOf(GstDevice* device, DeviceWatcher::Kind* kind)
{
    for (auto candidate : {DeviceWatcher::Kind::VideoSource, DeviceWatcher::Kind::AudioSource,
                           DeviceWatcher::Kind::AudioSink}) {
        if (gst_device_has_classes(device, className(candidate))) {
            *kind = candidate;
            return true;
        }
    }
    return false;
}

} // namespace

struct DeviceWatcher::Private
{
    GstDeviceMonitor* monitor = nullptr; // owned
    GstBus* bus = nullptr;               // owned
    GPollFD pollFd{-1, 0, 0};
    bool running = false;
    std::vector<Kind> kinds;
};

DeviceWatcher::DeviceWatcher(std::vector<Kind> kinds) : d(std::make_unique<Private>())
{
    d->kinds = std::move(kinds);
}

DeviceWatcher::~DeviceWatcher()
{
    // The monitor may exist without running, after a start that failed, so stopping and releasing
    // are decided separately.
    if (d->monitor) {
        if (d->running)
            gst_device_monitor_stop(d->monitor);
        gst_object_unref(d->monitor);
    }
    if (d->bus)
        gst_object_unref(d->bus);
}

bool DeviceWatcher::start()
{
    if (d->running)
        return true;
    if (!gst_init_check(nullptr, nullptr, nullptr))
        return false;
    // Built on the first attempt and kept if starting fails, so a retry does not add the filters a
    // second time or leak a bus reference.
    if (!d->monitor) {
        d->monitor = gst_device_monitor_new();
        for (Kind kind : d->kinds)
            gst_device_monitor_add_filter(d->monitor, className(kind), nullptr);
        d->bus = gst_device_monitor_get_bus(d->monitor);
        gst_bus_get_pollfd(d->bus, &d->pollFd);
    }
    d->running = gst_device_monitor_start(d->monitor);
    if (d->running) {
        // Devices found while starting are the initial state, not arrivals.
        while (GstMessage* message = gst_bus_pop(d->bus))
            gst_message_unref(message);
    }
    return d->running;
}

bool DeviceWatcher::started() const { return d->running; }

int DeviceWatcher::fd() const { return d->running ? d->pollFd.fd : -1; }

std::vector<DeviceWatcher::Change> DeviceWatcher::takeChanges()
{
    std::vector<Change> changes;
    if (!d->bus)
        return changes;
    // The bus is drained completely, because its descriptor stays readable while messages remain.
    // Messages other than added or removed leave device null and are dropped.
    while (GstMessage* message = gst_bus_pop(d->bus)) {
        GstDevice* device = nullptr;
        bool added = false;
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_DEVICE_ADDED) {
            gst_message_parse_device_added(message, &device);
            added = true;
        } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_DEVICE_REMOVED) {
            gst_message_parse_device_removed(message, &device);
        }
        // kind has no value until kindOf() succeeds; the && keeps it from being read before that.
        Kind kind;
        if (device && kindOf(device, &kind))
            changes.push_back({kind, added});
        // Parsing a message hands out a device reference of its own, released here separately from
        // the message.
        if (device)
            gst_object_unref(device);
        gst_message_unref(message);
    }
    return changes;
}

int DeviceWatcher::count(Kind kind) const
{
    int total = 0;
    forEachDevice(kind, [&](GstDevice*) { ++total; });
    return total;
}

std::vector<std::string> DeviceWatcher::paths(Kind kind, const char* caps) const
{
    std::vector<std::string> paths;
    GstCaps* wanted = gst_caps_from_string(caps);
    forEachDevice(kind, [&](GstDevice* device) {
        GstCaps* offered = gst_device_get_caps(device);
        GstStructure* properties = gst_device_get_properties(device);
        // path points into properties, so it must be copied into the vector before the structure
        // is freed below. A device lacking caps or this property is skipped.
        const gchar* path = properties ? gst_structure_get_string(properties, "device.path") : nullptr;
        if (path && offered && wanted && gst_caps_can_intersect(offered, wanted))
            paths.emplace_back(path);
        if (properties)
            gst_structure_free(properties);
        if (offered)
            gst_caps_unref(offered);
    });
    if (wanted)
        gst_caps_unref(wanted);
    return paths;
}

void DeviceWatcher::forEachDevice(Kind kind, const std::function<void(GstDevice*)>& visit) const
{
    if (!d->running)
        return;
    GList* devices = gst_device_monitor_get_devices(d->monitor);
    for (GList* item = devices; item; item = item->next) {
        // The monitor lists devices of all the watched kinds together, so each is checked again
        // for the one asked for.
        if (gst_device_has_classes(GST_DEVICE(item->data), className(kind)))
            visit(GST_DEVICE(item->data));
    }
    // Drops the list and its device references; a visitor that wants to keep a device must take
    // its own reference.
    g_list_free_full(devices, gst_object_unref);
}

} // namespace platform
