/*
 * Turns a captured picture into a fresh I420 buffer, stamps it with time and rotation, and passes
 * it to the one registered sink. IncomingFrame checks size and layout and picks deliverI420 or
 * deliverArgb; both allocate a buffer, fill it and end in deliver. The sink pointer is guarded by
 * a mutex that stays held during the sink's call, while the rotation is atomic and may change
 * while frames flow.
 */
#include "rtc/basevideocaptureimpl.h"

#include <QDebug>

#include <libyuv.h>

#include <chrono>
#include <cstring>

namespace qvrtc {

std::shared_ptr<I420Buffer> newCaptureBuffer(int width, int height)
{
    // Chroma widths round up before alignment. A width of 641 gives luma rows of 704 bytes, and
    // 321 chroma bytes in rows of 384.
    return std::make_shared<I420Buffer>(width, height, alignedRowBytes(width), alignedRowBytes((width + 1) / 2));
}

I420Planes planesOf(I420Buffer& buffer)
{
    return {buffer.MutableDataY(), buffer.StrideY(), buffer.MutableDataU(),
            buffer.StrideU(),      buffer.MutableDataV(), buffer.StrideV()};
}

void argbToI420(const std::uint8_t* argb, int stride, int width, int height, const I420Planes& out)
{
    libyuv::ARGBToI420(argb, stride, out.y, out.strideY, out.u, out.strideU, out.v, out.strideV, width, height);
}

void copyI420(const std::uint8_t* y, int strideY, const std::uint8_t* u, int strideU, const std::uint8_t* v,
              int strideV, int width, int height, const I420Planes& out)
{
    libyuv::I420Copy(y, strideY, u, strideU, v, strideV, out.y, out.strideY, out.u, out.strideU, out.v, out.strideV,
                     width, height);
}

BaseVideoCaptureImpl::BaseVideoCaptureImpl(const char* deviceUniqueId)
{
    if (!deviceUniqueId) {
        qCritical() << Q_FUNC_INFO << "Fatal: Invalid device unique id";
        return;
    }
    // A null or overlong id leaves the name empty, and the object is still constructed. An id of
    // exactly 1024 characters is kept.
    if (std::strlen(deviceUniqueId) <= kMaxUniqueIdLength)
        m_deviceUniqueId = deviceUniqueId;
}

BaseVideoCaptureImpl::~BaseVideoCaptureImpl() = default;

void BaseVideoCaptureImpl::RegisterCaptureDataCallback(VideoSinkInterface* callback)
{
    std::lock_guard<std::mutex> lock(m_callbackLock);
    m_dataCallback = callback;
}

void BaseVideoCaptureImpl::DeRegisterCaptureDataCallback()
{
    // Waits for a frame being handed out, so the old sink gets no call after this returns. A sink
    // must not call this from OnFrame, because the mutex is not recursive.
    std::lock_guard<std::mutex> lock(m_callbackLock);
    m_dataCallback = nullptr;
}

std::int32_t BaseVideoCaptureImpl::StartCapture(const CaptureCapability& capability)
{
    // The request is stored although the base reports failure; derived modules can read it.
    m_requestedCapability = capability;
    return -1;
}

std::int32_t BaseVideoCaptureImpl::StopCapture()
{
    return -1;
}

bool BaseVideoCaptureImpl::CaptureStarted()
{
    return false;
}

std::int32_t BaseVideoCaptureImpl::CaptureSettings(CaptureCapability&)
{
    return -1;
}

void BaseVideoCaptureImpl::SetCaptureRotation(int degrees)
{
    m_rotation = degrees;
}

std::int32_t BaseVideoCaptureImpl::IncomingFrame(const std::uint8_t* data, std::size_t length,
                                                 const CaptureCapability& frameInfo, std::int64_t)
{
    const int w = frameInfo.width;
    const int h = frameInfo.height;
    if (!data || w <= 0 || h <= 0)
        return -1;
    const std::size_t lumaSize = static_cast<std::size_t>(w) * h;
    const int cw = (w + 1) / 2;
    // Odd sizes round up: a 5x3 picture has 15 luma bytes and two chroma planes of 3 * 2 = 6, so
    // it needs 27 bytes.
    const std::size_t chromaSize = static_cast<std::size_t>(cw) * ((h + 1) / 2);
    const auto type = static_cast<VideoType>(frameInfo.videoType);
    switch (type) {
    case VideoType::kI420:
    case VideoType::kYV12: {
        if (length < lumaSize + 2 * chromaSize)
            return -1;
        const std::uint8_t* first = data + lumaSize;
        const std::uint8_t* second = first + chromaSize;
        // YV12 stores V before U; after the swap first is U in both layouts.
        if (type == VideoType::kYV12)
            std::swap(first, second);
        deliverI420(data, w, first, cw, second, cw, w, h);
        return 0;
    }
    case VideoType::kARGB:
    case VideoType::kBGRA: {
        // Four bytes per pixel and no padding between rows: 640x480 needs 1228800 bytes.
        if (length < lumaSize * 4)
            return -1;
        // Both are B, G, R, A bytes in memory, which libyuv calls ARGB.
        deliverArgb(data, w * 4, w, h);
        return 0;
    }
    default:
        qWarning() << Q_FUNC_INFO << "Unsupported video type" << frameInfo.videoType;
        return -1;
    }
}

void BaseVideoCaptureImpl::deliverI420(const std::uint8_t* y, int strideY, const std::uint8_t* u, int strideU,
                                       const std::uint8_t* v, int strideV, int width, int height)
{
    auto buffer = newCaptureBuffer(width, height);
    copyI420(y, strideY, u, strideU, v, strideV, width, height, planesOf(*buffer));
    deliver(buffer);
}

void BaseVideoCaptureImpl::deliverArgb(const std::uint8_t* argb, int stride, int width, int height)
{
    auto buffer = newCaptureBuffer(width, height);
    argbToI420(argb, stride, width, height, planesOf(*buffer));
    deliver(buffer);
}

void BaseVideoCaptureImpl::deliver(const std::shared_ptr<I420Buffer>& buffer)
{
    VideoFrame frame;
    frame.buffer = buffer;
    frame.timestampUs
        = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
              .count();
    // Read once, so the test and the cast see the same value. Other angles, such as 45, leave the
    // frame's default rotation.
    const int rotation = m_rotation;
    if (rotation == 90 || rotation == 180 || rotation == 270)
        frame.rotation = static_cast<VideoRotation>(rotation);
    std::lock_guard<std::mutex> lock(m_callbackLock);
    if (m_dataCallback)
        m_dataCallback->OnFrame(frame);
}

} // namespace qvrtc
