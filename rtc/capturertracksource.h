#pragma once

#include "rtc/vcmcapturer.h"
#include "rtc/videotracksource.h"

#include <QStringList>

#include <memory>

namespace qvrtc {

// The outgoing track source that owns one capturer; every frame the capturer
// passes on goes to the source's sinks (the send branches of the calls).
class CapturerTrackSource : public VideoTrackSource, private VideoSinkInterface
{
public:
    explicit CapturerTrackSource(std::unique_ptr<VcmCapturer> capturer);
    ~CapturerTrackSource() override;

    // The camera: the first of `cameraSources` (capture source descriptions,
    // see GstCaptureModule) that starts; null when none does.
    static std::shared_ptr<CapturerTrackSource> Create(const QStringList& cameraSources);

    void restart(const CaptureCapability& capability) override;
    std::shared_ptr<BaseVideoCaptureImpl> captureModule() const { return m_capturer->captureModule(); }
    VcmCapturer* source() const { return m_capturer.get(); }

private:
    void OnFrame(const VideoFrame& frame) override { deliverFrame(frame); }

    std::unique_ptr<VcmCapturer> m_capturer;
};

} // namespace qvrtc
