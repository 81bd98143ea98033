#pragma once

#include "rtc/videoframe.h"

#include "platform/mediaflux/videoframe.h"

#include <memory>

namespace qvrtc {

// A decoded picture that stays a mediaflux frame: the video source hands it
// on as it is, so no pixel is copied between decoder and view.
class VideoBufferMediaflux final : public VideoFrameBuffer {
public:
    // Consumers recognise this buffer by exactly this type value.
    static constexpr Type kType = static_cast<Type>(-255);

    explicit VideoBufferMediaflux(std::shared_ptr<mediaflux::VideoDataFrame> frame);

    Type type() const override { return kType; }
    int width() const override { return m_width; }
    int height() const override { return m_height; }
    std::shared_ptr<I420BufferInterface> ToI420() override { return nullptr; }

    std::shared_ptr<mediaflux::VideoDataFrame> frame() const { return m_frame; }

private:
    std::shared_ptr<mediaflux::VideoDataFrame> m_frame;
    int m_width;
    int m_height;
};

} // namespace qvrtc
