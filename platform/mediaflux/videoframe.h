#pragma once

#include <QMetaType>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace mediaflux {

// Pixel layouts of decoded frames. 2 and 4 are both planar Y, U, V 4:2:0.
enum ColorFormat {
    COLOR_FORMAT_UNKNOWN = 0,
    COLOR_FORMAT_I420 = 2,
    COLOR_FORMAT_YV12 = 3,
    COLOR_FORMAT_YUV420P = 4,
    COLOR_FORMAT_NV12 = 6,
};

// How luma and chroma map to RGB. Streams that do not say are
// COLOR_MATRIX_UNSPECIFIED; `effectiveColorMatrix` resolves them.
enum ColorMatrix {
    COLOR_MATRIX_UNSPECIFIED = 0,
    COLOR_MATRIX_BT601 = 1,
    COLOR_MATRIX_BT709 = 2,
};

enum ColorRange {
    COLOR_RANGE_UNSPECIFIED = 0,
    COLOR_RANGE_LIMITED = 1, // 16-235 luma, 16-240 chroma
    COLOR_RANGE_FULL = 2,
};

enum VideoCodec {
    VIDEO_CODEC_NONE = 0,
    VIDEO_CODEC_OTHER = 1,
    VIDEO_CODEC_H264 = 2,
    VIDEO_CODEC_VP8 = 4,
    VIDEO_CODEC_VP9 = 5,
};

// Bytes a frame of this layout takes in one buffer with the given luma stride;
// 0 for a layout this library does not know.
size_t frameBufferSize(ColorFormat format, int stride, int height);

// A decoded picture: the luma plane at `data` with `stride`, then the chroma
// plane(s). In one malloc block the chroma planes follow the luma (half the
// stride each for the planar layouts, the full stride interleaved for NV12);
// a wrapped picture keeps the planes of its owner where they are. Always held
// by std::shared_ptr.
class VideoDataFrame {
public:
    // Copies three planes into a block of its own (tight strides; NV12's
    // interleaved rows rounded up to an even width). `copy` false is refused:
    // the planes belong to the caller and would dangle.
    VideoDataFrame(const uint8_t* y, const uint8_t* u, const uint8_t* v, int strideY, int strideU, int strideV,
                   int width, int height, ColorFormat format, int64_t timestampUs, bool copy);
    // Shows another owner's planes without copying them; `keepAlive` holds
    // that memory for as long as the frame lives. For NV12 `v` is null and `u`
    // the interleaved plane.
    VideoDataFrame(const uint8_t* y, const uint8_t* u, const uint8_t* v, int strideY, int strideU, int strideV,
                   int width, int height, ColorFormat format, int64_t timestampUs,
                   std::shared_ptr<const void> keepAlive);
    // With `copy` true the frame copies `buffer`; with false it takes over the
    // malloc block itself. Either way it frees its block with the last reference
    // while `ownsData` stays true. An NV12 stride must hold a whole interleaved
    // chroma row (the width rounded up to even).
    VideoDataFrame(uint8_t* buffer, int width, int stride, int height, ColorFormat format, int64_t timestampUs,
                   bool copy);
    ~VideoDataFrame();
    VideoDataFrame(const VideoDataFrame&) = delete;
    VideoDataFrame& operator=(const VideoDataFrame&) = delete;

    // Plane 0 is luma; 1 and 2 the chroma planes in U, V order (plane 2 is null for NV12).
    const uint8_t* plane(int index) const;
    int planeStride(int index) const;
    bool isValid() const { return data != nullptr && width > 0 && height > 0; }

    uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    ColorFormat colorFormat = COLOR_FORMAT_UNKNOWN;
    ColorMatrix colorMatrix = COLOR_MATRIX_UNSPECIFIED;
    ColorRange colorRange = COLOR_RANGE_UNSPECIFIED;
    int64_t timestamp = 0;
    int rotation = 0;
    bool ownsData = true;

private:
    void invalidate();
    void setBlockPlanes();

    const uint8_t* m_planes[3] = {nullptr, nullptr, nullptr};
    int m_strides[3] = {0, 0, 0};
    std::shared_ptr<const void> m_keepAlive;
};

// The matrix to convert with: a stream that does not say is BT.709 from 720
// lines up and BT.601 below, as senders encode it.
ColorMatrix effectiveColorMatrix(const VideoDataFrame& frame);
// Unspecified range is limited range.
ColorRange effectiveColorRange(const VideoDataFrame& frame);
// The interleaved NV12 chroma row of a picture this wide, in bytes.
inline int nv12ChromaRowBytes(int width) { return 2 * ((width + 1) / 2); }

using VideoDataFramePtr = std::shared_ptr<VideoDataFrame>;

// One compressed picture (or codec configuration) for a decoder.
class EncodedVideoFrame {
public:
    // With `copy` false the frame only points at the caller's bytes, which must
    // outlive it; with true it keeps its own copy.
    EncodedVideoFrame(const uint8_t* bytes, size_t size, int64_t timestampUs, int width, int height, bool copy);
    ~EncodedVideoFrame();
    EncodedVideoFrame(const EncodedVideoFrame&) = delete;
    EncodedVideoFrame& operator=(const EncodedVideoFrame&) = delete;

    const uint8_t* data() const { return m_data; }
    size_t size() const { return m_size; }

    int64_t timestamp = 0;
    int width = 0;
    int height = 0;
    int dataType = 0;
    bool isCodecConfig = false;

private:
    const uint8_t* m_data = nullptr;
    uint8_t* m_owned = nullptr;
    size_t m_size = 0;
};

using EncodedVideoFramePtr = std::shared_ptr<EncodedVideoFrame>;

} // namespace mediaflux

Q_DECLARE_METATYPE(std::shared_ptr<mediaflux::VideoDataFrame>)
Q_DECLARE_METATYPE(std::shared_ptr<mediaflux::EncodedVideoFrame>)
