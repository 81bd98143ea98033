/*
 * Ties a capturer's lifetime to a track source, which registers itself as the capturer's sink on
 * construction and forwards restarts to it.
 */
#include "rtc/capturertracksource.h"

#include "rtc/cameravcmcapturer.h"

namespace qvrtc {

namespace {
constexpr int kCameraFps = 30;
}

CapturerTrackSource::CapturerTrackSource(std::unique_ptr<VcmCapturer> capturer)
    : m_capturer(std::move(capturer))
{
    m_capturer->AddOrUpdateSink(this);
}

CapturerTrackSource::~CapturerTrackSource()
{
    // Capture stops before the sink is removed, and the capturer goes last, since both calls need
    // it alive.
    m_capturer->stop();
    m_capturer->RemoveSink(this);
    m_capturer.reset();
}

std::shared_ptr<CapturerTrackSource> CapturerTrackSource::Create(const QString& cameraSource)
{
    auto capturer = CameraVcmCapturer::Create(kCameraFps, cameraSource);
    return capturer ? std::make_shared<CapturerTrackSource>(std::move(capturer)) : nullptr;
}

void CapturerTrackSource::restart(const CaptureCapability& capability)
{
    m_capturer->restart(capability);
}

} // namespace qvrtc
