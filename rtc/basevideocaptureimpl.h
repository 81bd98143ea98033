#pragma once

#include "rtc/videodevice.h"
#include "rtc/videoframe.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace qvrtc {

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
    void deliver(const std::shared_ptr<I420Buffer>& buffer);

    CaptureCapability m_requestedCapability;

private:
    std::string m_deviceUniqueId;
    std::mutex m_callbackLock;
    VideoSinkInterface* m_dataCallback = nullptr;
    std::atomic<int> m_rotation {0};
};

} // namespace qvrtc
