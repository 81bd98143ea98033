#include "rtc/cameravcmcapturer.h"

#include "rtc/capturedeviceinfo.h"
#include "rtc/gstcapturemodule.h"

#include <QDebug>

#include <gst/gst.h>

namespace qvrtc {

std::unique_ptr<CameraVcmCapturer> CameraVcmCapturer::Create(int fps, const QString& sourceDescription)
{
    std::unique_ptr<CameraVcmCapturer> capturer(new CameraVcmCapturer);
    if (!capturer->Init(fps, sourceDescription)) {
        qWarning() << Q_FUNC_INFO << "Failed to create VcmCapturer(fps = " << fps << ")";
        return nullptr;
    }
    return capturer;
}

bool CameraVcmCapturer::Init(int fps, const QString& sourceDescription)
{
    CameraDeviceInfo deviceInfo;
    return init(deviceInfo, fps, 0, [&](const char* uniqueId) {
        return std::make_shared<GstCaptureModule>(uniqueId, sourceDescription);
    });
}

QStringList systemCameraSources()
{
    gst_init(nullptr, nullptr);
    QStringList sources;
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    GstCaps* caps = gst_caps_new_empty_simple("video/x-raw");
    gst_device_monitor_add_filter(monitor, "Video/Source", caps);
    gst_caps_unref(caps);
    GList* devices = gst_device_monitor_get_devices(monitor);
    for (GList* item = devices; item; item = item->next) {
        GstDevice* device = GST_DEVICE(item->data);
        GstStructure* properties = gst_device_get_properties(device);
        const gchar* path = properties ? gst_structure_get_string(properties, "device.path") : nullptr;
        if (path && !QString::fromUtf8(path).contains(QLatin1Char(' ')))
            sources << QStringLiteral("v4l2src device=%1").arg(QString::fromUtf8(path));
        if (properties)
            gst_structure_free(properties);
    }
    g_list_free_full(devices, gst_object_unref);
    gst_object_unref(monitor);
    return sources;
}

} // namespace qvrtc
