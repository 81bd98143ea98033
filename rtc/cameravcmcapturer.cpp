/*
 * Builds a capturer over a GstCaptureModule made from a source description, and gives null instead
 * of a capturer whose set-up failed.
 */
#include "rtc/cameravcmcapturer.h"

#include "rtc/capturedeviceinfo.h"
#include "rtc/gstcapturemodule.h"

#include <QDebug>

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
    // The description is captured by reference, so the lambda must not be kept beyond this call.
    return init(deviceInfo, fps, 0, [&](const char* uniqueId) {
        return std::make_shared<GstCaptureModule>(uniqueId, sourceDescription);
    });
}

} // namespace qvrtc
