#pragma once

#include "rtc/vcmcapturer.h"
#include "rtc/videotracksource.h"

#include <QString>

#include <memory>

namespace qvrtc {

// The outgoing track source that owns one capturer; every frame the capturer
// passes on goes to the source's sinks (the send branches of the calls).
class CapturerTrackSource : public VideoTrackSource, private VideoSinkInterface
{
public:
    explicit CapturerTrackSource(std::unique_ptr<VcmCapturer> capturer);
    ~CapturerTrackSource() override;

    // The camera over one capture source description (see GstCaptureModule);
    // null when it does not start.
    static std::shared_ptr<CapturerTrackSource> Create(const QString& cameraSource);

    void restart(const CaptureCapability& capability) override;
    std::shared_ptr<BaseVideoCaptureImpl> captureModule() const { return m_capturer->captureModule(); }
    VcmCapturer* source() const { return m_capturer.get(); }

private:
    void OnFrame(const VideoFrame& frame) override { deliverFrame(frame); }

    std::unique_ptr<VcmCapturer> m_capturer;
};

} // namespace qvrtc
