#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace qvrtc {

class I420BufferInterface;

// Pixels of one decoded picture. Held by std::shared_ptr; a buffer may keep
// other memory (a pool slot, a decoder's frame) alive for as long as it lives.
class VideoFrameBuffer {
public:
    enum class Type : int { kNative = 0, kI420 = 1, kI420A = 2, kI422 = 3, kI444 = 4, kI010 = 5, kI210 = 6, kNV12 = 7 };

    virtual ~VideoFrameBuffer() = default;
    virtual Type type() const = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // A planar 4:2:0 copy or view; null when the buffer offers no conversion.
    virtual std::shared_ptr<I420BufferInterface> ToI420() = 0;
    // This buffer's own 4:2:0 planes; null unless the type is kI420.
    virtual const I420BufferInterface* GetI420() const { return nullptr; }
};

class I420BufferInterface : public VideoFrameBuffer {
public:
    Type type() const override { return Type::kI420; }
    const I420BufferInterface* GetI420() const override { return this; }

    virtual const uint8_t* DataY() const = 0;
    virtual const uint8_t* DataU() const = 0;
    virtual const uint8_t* DataV() const = 0;
    virtual int StrideY() const = 0;
    virtual int StrideU() const = 0;
    virtual int StrideV() const = 0;
    int ChromaWidth() const { return (width() + 1) / 2; }
    int ChromaHeight() const { return (height() + 1) / 2; }
};

// Three planes in one zero-initialised, 64-byte aligned block of its own.
class I420Buffer final : public I420BufferInterface, public std::enable_shared_from_this<I420Buffer> {
public:
    I420Buffer(int width, int height, int strideY, int strideUV);
    ~I420Buffer() override;
    I420Buffer(const I420Buffer&) = delete;
    I420Buffer& operator=(const I420Buffer&) = delete;

    std::shared_ptr<I420BufferInterface> ToI420() override { return shared_from_this(); }
    int width() const override { return m_width; }
    int height() const override { return m_height; }
    const uint8_t* DataY() const override { return m_data; }
    const uint8_t* DataU() const override { return m_data + ySize(); }
    const uint8_t* DataV() const override { return DataU() + uvSize(); }
    int StrideY() const override { return m_strideY; }
    int StrideU() const override { return m_strideUV; }
    int StrideV() const override { return m_strideUV; }
    uint8_t* MutableDataY() { return m_data; }
    uint8_t* MutableDataU() { return m_data + ySize(); }
    uint8_t* MutableDataV() { return MutableDataU() + uvSize(); }
    size_t totalSize() const { return ySize() + 2 * uvSize(); }

private:
    size_t ySize() const { return static_cast<size_t>(m_strideY) * m_height; }
    size_t uvSize() const { return static_cast<size_t>(m_strideUV) * ((m_height + 1) / 2); }

    int m_width;
    int m_height;
    int m_strideY;
    int m_strideUV;
    uint8_t* m_data;
};

// Planes over memory owned by someone else; `keepAlive` holds that memory.
class WrappedI420Buffer final : public I420BufferInterface,
                                public std::enable_shared_from_this<WrappedI420Buffer> {
public:
    WrappedI420Buffer(int width, int height, const uint8_t* y, int strideY, const uint8_t* u, int strideU,
                      const uint8_t* v, int strideV, std::shared_ptr<void> keepAlive);
    std::shared_ptr<I420BufferInterface> ToI420() override { return shared_from_this(); }
    int width() const override { return m_width; }
    int height() const override { return m_height; }
    const uint8_t* DataY() const override { return m_y; }
    const uint8_t* DataU() const override { return m_u; }
    const uint8_t* DataV() const override { return m_v; }
    int StrideY() const override { return m_strideY; }
    int StrideU() const override { return m_strideU; }
    int StrideV() const override { return m_strideV; }

private:
    int m_width;
    int m_height;
    const uint8_t* m_y;
    int m_strideY;
    const uint8_t* m_u;
    int m_strideU;
    const uint8_t* m_v;
    int m_strideV;
    std::shared_ptr<void> m_keepAlive;
};

// Y plane then interleaved UV over memory held by `keepAlive`.
class NV12Buffer final : public VideoFrameBuffer {
public:
    NV12Buffer(int width, int height, uint8_t* y, int strideY, uint8_t* uv, int strideUV,
               std::shared_ptr<void> keepAlive);
    Type type() const override { return Type::kNV12; }
    int width() const override { return m_width; }
    int height() const override { return m_height; }
    std::shared_ptr<I420BufferInterface> ToI420() override { return nullptr; }
    uint8_t* MutableDataY() { return m_y; }
    uint8_t* MutableDataUV() { return m_uv; }
    const uint8_t* DataY() const { return m_y; }
    const uint8_t* DataUV() const { return m_uv; }
    int StrideY() const { return m_strideY; }
    int StrideUV() const { return m_strideUV; }

private:
    int m_width;
    int m_height;
    uint8_t* m_y;
    int m_strideY;
    uint8_t* m_uv;
    int m_strideUV;
    std::shared_ptr<void> m_keepAlive;
};

// Colour description in H.273 code points, as a decoder reports it.
struct ColorSpace {
    enum class Range : uint8_t { kInvalid = 0, kLimited = 1, kFull = 2, kDerived = 3 };
    int primaries = 2;
    int transfer = 2;
    int matrix = 2;
    Range range = Range::kInvalid;
    bool operator==(const ColorSpace& o) const
    {
        return primaries == o.primaries && transfer == o.transfer && matrix == o.matrix && range == o.range;
    }
};

enum VideoRotation { kVideoRotation_0 = 0, kVideoRotation_90 = 90, kVideoRotation_180 = 180, kVideoRotation_270 = 270 };

// One decoded picture on its way from a decoder to the sinks of a track.
struct VideoFrame {
    std::shared_ptr<VideoFrameBuffer> buffer;
    uint32_t rtpTimestamp = 0;
    int64_t timestampUs = 0;
    VideoRotation rotation = kVideoRotation_0;
    std::optional<ColorSpace> colorSpace;

    int width() const { return buffer ? buffer->width() : 0; }
    int height() const { return buffer ? buffer->height() : 0; }
};

// Receives the decoded frames of a track, on the thread that decodes them.
class VideoSinkInterface {
public:
    virtual ~VideoSinkInterface() = default;
    virtual void OnFrame(const VideoFrame& frame) = 0;
};

} // namespace qvrtc
