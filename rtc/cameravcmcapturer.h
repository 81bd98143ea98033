#pragma once

#include "rtc/vcmcapturer.h"

#include <QString>

#include <memory>

namespace qvrtc {

// The camera member of the capturer family: a GStreamer capture module over
// one capture source, under the logical "Camera" device.
class CameraVcmCapturer : public VcmCapturer
{
public:
    static std::unique_ptr<CameraVcmCapturer> Create(int fps, const QString& sourceDescription);

private:
    bool Init(int fps, const QString& sourceDescription);
};

} // namespace qvrtc
