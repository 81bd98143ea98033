#pragma once

#include "rtc/videocodecfactory.h"
#include "rtc/videodecoder.h"

#include <QMutex>

#include <atomic>
#include <memory>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;
typedef struct _GstAppSink GstAppSink;
typedef struct _GstCaps GstCaps;

namespace qvrtc {

// The incoming side of one remote video track: depayloader, parser and appsink
// behind a webrtcbin source pad, then our own decoder and the track's sink.
// Pictures are decoded on the appsink's streaming thread, and the sink gets
// its frames there. A decoder error asks the sender for a key frame.
class VideoReceiveBranch : public DecodedImageCallback {
public:
    // Larger pictures are not decoded, whatever a sender announces.
    static constexpr int kMaxRenderWidth = 3840;
    static constexpr int kMaxRenderHeight = 2160;
    // At most one key-frame request per interval while errors go on.
    static constexpr qint64 kKeyFrameRequestIntervalMs = 1000;

    // Links a new branch to `pad` inside `pipeline`; null (with a log line)
    // for an encoding without a decoder. The sink must outlive the branch.
    static std::unique_ptr<VideoReceiveBranch> create(GstElement* pipeline, GstPad* pad,
                                                      VideoDecoderFactory& factory, VideoSinkInterface* sink);
    // Stops the streaming thread first, so no frame reaches the sink afterwards.
    ~VideoReceiveBranch() override;

    int32_t Decoded(VideoFrame& frame) override;
    const char* decoderName() const { return m_decoder->ImplementationName(); }
    int keyFrameRequests() const { return m_keyFrameRequests; }

private:
    VideoReceiveBranch(GstElement* pipeline, GstElement* bin, std::unique_ptr<VideoDecoder> decoder,
                       VideoSinkInterface* sink);
    static int onNewSample(GstAppSink* appsink, void* self);
    static void onEos(GstAppSink* appsink, void* self);
    void decodeSample(GstAppSink* appsink);
    void requestKeyFrame(GstAppSink* appsink);
    std::optional<ColorSpace> statedColours(GstCaps* caps);

    GstElement* m_pipeline; // not owned; outlives the branch
    GstElement* m_bin;      // one reference held; inside m_pipeline
    std::unique_ptr<VideoDecoder> m_decoder; // used on the streaming thread only
    VideoSinkInterface* m_sink;
    qint64 m_lastKeyFrameRequestMs = -kKeyFrameRequestIntervalMs;
    std::atomic<int> m_keyFrameRequests{0};
    GstCaps* m_statedCaps = nullptr; // one reference; streaming thread only
    std::optional<ColorSpace> m_statedColours;
};

} // namespace qvrtc
