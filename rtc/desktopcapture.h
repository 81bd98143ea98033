#pragma once

#include "rtc/vcmcapturer.h"
#include "rtc/videodevice.h"
#include "rtc/x11videocaptureimpl.h"

#include <QSize>

#include <memory>
#include <vector>

namespace qvrtc {

class CapturerTrackSource;

// Screen pictures with the pointer drawn in, scaled down to fit the engine's
// maximum desktop size. `screenId` -1 is the whole desktop.
class DesktopVideoCapturerImpl : public X11VideoCaptureImpl
{
public:
    DesktopVideoCapturerImpl(int screenId, const char* deviceUniqueId, const QSize& maxDesktopSize,
                             int frameIntervalMs);

    // The capture thread calls into this class: it ends before the members go.
    ~DesktopVideoCapturerImpl() override;

protected:
    QString sourceProperties(const DesktopCaptureOptions& options) const override;
    void onCaptureResult(bool success, const std::uint8_t* data, int stride, int width, int height) override;

private:
    const int m_screenId;
    const QSize m_targetSize;
    std::vector<std::uint8_t> m_scaleBuffer; // reused; resized only when the output size changes
};

class DesktopVcmCapturer : public VcmCapturer
{
public:
    static std::unique_ptr<DesktopVcmCapturer> Create(int fps, int index, const VideoDevice& device);

private:
    bool Init(int fps, int index, const VideoDevice& device);
    int m_screenId = -1;
};

// The screen source for an engine's screen track; null when capture fails.
std::shared_ptr<CapturerTrackSource> createDesktopTrackSource(const VideoDevice& device);

} // namespace qvrtc
