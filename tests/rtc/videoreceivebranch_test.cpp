// The incoming video branch on a real RTP stream from GStreamer's own encoder
// and payloader: frames reach the sink, the end of the stream flushes the
// decoder, and a failing decoder asks upstream for key frames, at a bounded rate.
#include "rtc/linuxvideodecoderfactory.h"
#include "rtc/videoreceivebranch.h"

#include <gtest/gtest.h>

#include <gst/gst.h>
#include <gst/video/video.h>

#include <atomic>

using namespace qvrtc;

namespace {

class CountingSink : public VideoSinkInterface {
public:
    void OnFrame(const VideoFrame& frame) override
    {
        if (frame.width() == 176 && frame.height() == 144)
            ++frames;
    }
    std::atomic<int> frames{0};
};

// Answers every picture with an error, as a decoder that lost its stream would.
class FailingDecoder : public VideoDecoder {
public:
    bool Configure(const Settings&) override { return true; }
    int32_t Decode(const EncodedImage&, bool, int64_t) override { return WEBRTC_VIDEO_CODEC_ERROR; }
    int32_t RegisterDecodeCompleteCallback(DecodedImageCallback*) override { return 0; }
    int32_t Release() override { return 0; }
    const char* ImplementationName() const override { return "failing"; }
};

class FailingFactory : public VideoDecoderFactory {
public:
    std::vector<SdpVideoFormat> GetSupportedFormats() const override { return {SdpVideoFormat("H264")}; }
    std::unique_ptr<VideoDecoder> CreateVideoDecoder(const SdpVideoFormat&) override
    {
        return std::make_unique<FailingDecoder>();
    }
};

struct Stream {
    GstElement* pipeline = nullptr;
    GstPad* rtp = nullptr; // the payloader's source pad, as webrtcbin would offer it
    std::atomic<int> keyFrameRequests{0};

    explicit Stream(int pictures)
    {
        gst_init(nullptr, nullptr);
        const QString description = QStringLiteral(
            "videotestsrc num-buffers=%1 ! video/x-raw,width=176,height=144,framerate=25/1 ! "
            "x264enc tune=zerolatency key-int-max=25 ! rtph264pay name=pay config-interval=-1")
                                        .arg(pictures);
        pipeline = gst_parse_launch(description.toUtf8().constData(), nullptr);
        GstElement* pay = gst_bin_get_by_name(GST_BIN(pipeline), "pay");
        rtp = gst_element_get_static_pad(pay, "src");
        gst_object_unref(pay);
        gst_pad_add_probe(
            rtp, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM,
            [](GstPad*, GstPadProbeInfo* info, gpointer self) {
                if (gst_video_event_is_force_key_unit(GST_PAD_PROBE_INFO_EVENT(info)))
                    ++static_cast<Stream*>(self)->keyFrameRequests;
                return GST_PAD_PROBE_OK;
            },
            this, nullptr);
    }
    ~Stream()
    {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(rtp);
        gst_object_unref(pipeline);
    }
    bool runToEnd()
    {
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        GstBus* bus = gst_element_get_bus(pipeline);
        GstMessage* message =
            gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        const bool eos = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
        if (message)
            gst_message_unref(message);
        gst_object_unref(bus);
        return eos;
    }
};

} // namespace

TEST(VideoReceiveBranch, EveryPictureReachesTheSinkThroughTheHardwarePath)
{
    Stream stream(50);
    LinuxVideoDecoderFactory factory;
    CountingSink sink;
    auto branch = VideoReceiveBranch::create(stream.pipeline, stream.rtp, factory, &sink);
    ASSERT_TRUE(branch);
    EXPECT_STREQ(branch->decoderName(), "HardwareVideoDecoder");
    ASSERT_TRUE(stream.runToEnd());
    // The parser's header buffers (no timestamp) may add a picture or two.
    EXPECT_GE(sink.frames.load(), 50);
    EXPECT_EQ(branch->keyFrameRequests(), 0);
}

TEST(VideoReceiveBranch, DecoderErrorsAskForKeyFramesAtMostOncePerInterval)
{
    Stream stream(50); // two seconds of pictures, pushed as fast as they are made
    FailingFactory factory;
    CountingSink sink;
    auto branch = VideoReceiveBranch::create(stream.pipeline, stream.rtp, factory, &sink);
    ASSERT_TRUE(branch);
    ASSERT_TRUE(stream.runToEnd());
    EXPECT_EQ(sink.frames.load(), 0);
    EXPECT_GE(branch->keyFrameRequests(), 1);
    // The requests reach the sender (the depayloader may add its own).
    EXPECT_GE(stream.keyFrameRequests.load(), branch->keyFrameRequests());
    // Far fewer than the 50 failed pictures: one per interval.
    EXPECT_LE(branch->keyFrameRequests(), 5);
}
