#pragma once

#include "rtc/videodevice.h"
#include "rtc/videoframe.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace qvrtc {

// The row pitch of a picture a capture path converts into: a multiple of 64
// bytes, so a SIMD row writer that rounds its row up stays inside the row.
constexpr int alignedRowBytes(int bytes)
{
    return (bytes + 63) / 64 * 64;
}

// Bytes a converted picture keeps after its last row.
constexpr std::size_t kSpareBytes = 64;

// The 4:2:0 picture a capture module converts into: rows `alignedRowBytes`
// apart, and the buffer keeps 64 spare bytes after the last plane.
std::shared_ptr<I420Buffer> newCaptureBuffer(int width, int height);

// Where a 4:2:0 conversion writes.
struct I420Planes {
    std::uint8_t* y = nullptr;
    int strideY = 0;
    std::uint8_t* u = nullptr;
    int strideU = 0;
    std::uint8_t* v = nullptr;
    int strideV = 0;
};
I420Planes planesOf(I420Buffer& buffer);

// Packed B, G, R, A bytes (what libyuv calls ARGB) with rows `stride` apart.
void argbToI420(const std::uint8_t* argb, int stride, int width, int height, const I420Planes& out);
void copyI420(const std::uint8_t* y, int strideY, const std::uint8_t* u, int strideU, const std::uint8_t* v,
              int strideV, int width, int height, const I420Planes& out);

// Pixel layouts a capture module can hand in, numbered as capture capabilities carry them.
enum class VideoType : std::int32_t {
    kUnknown = 0,
    kI420 = 1,
    kARGB = 5,
    kYV12 = 10,
    kNV12 = 14,
    kBGRA = 15,
};

// The base of the program's capture modules: a device unique id, the one
// registered frame callback and the conversion of captured pictures to I420.
// The capture operations fail until a module overrides them.
class BaseVideoCaptureImpl
{
public:
    // Longer unique ids are not kept.
    static constexpr std::size_t kMaxUniqueIdLength = 1024;

    explicit BaseVideoCaptureImpl(const char* deviceUniqueId);
    virtual ~BaseVideoCaptureImpl();
    BaseVideoCaptureImpl(const BaseVideoCaptureImpl&) = delete;
    BaseVideoCaptureImpl& operator=(const BaseVideoCaptureImpl&) = delete;

    void RegisterCaptureDataCallback(VideoSinkInterface* callback);
    void DeRegisterCaptureDataCallback();

    virtual std::int32_t StartCapture(const CaptureCapability& capability);
    virtual std::int32_t StopCapture();
    virtual bool CaptureStarted();
    virtual std::int32_t CaptureSettings(CaptureCapability& settings);

    const char* CurrentDeviceName() const { return m_deviceUniqueId.c_str(); }
    void SetCaptureRotation(int degrees);

    // A packed picture of `frameInfo`'s size and type, converted and handed to
    // the callback; -1 when the type is unknown or `length` is too short.
    std::int32_t IncomingFrame(const std::uint8_t* data, std::size_t length, const CaptureCapability& frameInfo,
                               std::int64_t captureTime = 0);

protected:
    // Copies three planes into a new frame and hands it to the callback.
    void deliverI420(const std::uint8_t* y, int strideY, const std::uint8_t* u, int strideU, const std::uint8_t* v,
                     int strideV, int width, int height);
    // Converts a packed ARGB picture into a new frame and hands it to the callback.
    void deliverArgb(const std::uint8_t* argb, int stride, int width, int height);
    // Hands the buffer itself to the callback: every sink reads the same pixels.
    void deliver(const std::shared_ptr<I420Buffer>& buffer);

    CaptureCapability m_requestedCapability;

private:
    std::string m_deviceUniqueId;
    std::mutex m_callbackLock;
    VideoSinkInterface* m_dataCallback = nullptr;
    std::atomic<int> m_rotation {0};
};

} // namespace qvrtc
