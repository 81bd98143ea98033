#pragma once

#include "rtc/frametimestamps.h"
#include "rtc/i420bufferpool.h"
#include "rtc/videodecoder.h"

#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace qvrtc {

// Software H.264 decoding with libavcodec, straight into pooled buffers that
// travel on with the frames, so no picture is copied in the I420 case.
// One operation at a time, from one thread; libavcodec runs one thread of its
// own kind (slice threading), so the buffer callback runs on the caller's.
class H264FFmpegDecoderImpl : public VideoDecoder {
public:
    enum class OutputType { I420, NV12 };

    explicit H264FFmpegDecoderImpl(OutputType preferredOutput = OutputType::I420);
    ~H264FFmpegDecoderImpl() override;

    bool Configure(const Settings& settings) override;
    int32_t Decode(const EncodedImage& image, bool missingFrames, int64_t renderTimeMs) override;
    int32_t RegisterDecodeCompleteCallback(DecodedImageCallback* callback) override;
    int32_t Release() override;
    const char* ImplementationName() const override { return "FFmpeg"; }
    int32_t Flush() override;

    // Each is set the first time and never cleared.
    bool initReported() const { return m_initReported; }
    bool errorReported() const { return m_errorReported; }

private:
    static int getBuffer2(AVCodecContext* context, AVFrame* frame, int flags);
    static void freeBuffer(void* opaque, uint8_t* data);
    // Hands out every picture the decoder has ready; false on a decoder error.
    bool receiveFrames(const EncodedImage* image);
    void deliver(const EncodedImage* image);
    void reportInit();
    void reportError();

    I420BufferPool m_decodingPool;
    I420BufferPool m_outputPool;
    AVCodecContext* m_context = nullptr; // owned
    AVFrame* m_picture = nullptr;        // owned
    AVPacket* m_packet = nullptr;        // owned
    DecodedImageCallback* m_callback = nullptr;
    bool m_initReported = false;
    bool m_errorReported = false;
    const OutputType m_preferredOutput;
    // The packet's bytes plus the zeroed tail libavcodec's bit reader may touch.
    std::vector<uint8_t> m_padded;
    FrameTimestamps m_timestamps;
};

} // namespace qvrtc
