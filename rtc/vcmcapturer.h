#pragma once

#include "rtc/basevideocaptureimpl.h"
#include "rtc/videoframe.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qvrtc {

class CaptureDeviceInfo;

// A capturer over one capture module: the module hands it each frame (on the
// module's thread) and it passes the frame on to its sinks in order.
class VcmCapturer : public VideoSinkInterface
{
public:
    using ModuleMaker = std::function<std::shared_ptr<BaseVideoCaptureImpl>(const char* uniqueId)>;

    ~VcmCapturer() override;

    void AddOrUpdateSink(VideoSinkInterface* sink);
    void RemoveSink(VideoSinkInterface* sink);
    void OnFrame(const VideoFrame& frame) override;

    // Stops the module once; no frame is passed on afterwards.
    void stop();
    void restart(const CaptureCapability& capability);

    std::shared_ptr<BaseVideoCaptureImpl> captureModule() const { return m_captureModule; }
    CaptureCapability capability() const { return m_capability; }

protected:
    VcmCapturer() = default;
    // Makes the module of device `index`, registers with it and starts it at
    // `fps` with the device's first mode (sized `size` when given).
    bool init(CaptureDeviceInfo& deviceInfo, int fps, int index, const ModuleMaker& makeModule,
              const CaptureCapability* size = nullptr);

private:
    std::shared_ptr<BaseVideoCaptureImpl> m_captureModule;
    CaptureCapability m_capability;
    std::vector<VideoSinkInterface*> m_sinks;
    std::recursive_mutex m_lock;
    std::atomic<bool> m_stopped {false};
};

} // namespace qvrtc
