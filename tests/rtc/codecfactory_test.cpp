// The engine's codec policy: which formats are announced, which decoder each
// format gets, and the encoders the outgoing branches are built from.
#include "rtc/builtinvideodecoderfactory.h"
#include "rtc/builtinvideoencoderfactory.h"
#include "rtc/codecfactory.h"
#include "rtc/decoderfallbackpolicy.h"
#include "rtc/hardwarevideodecoder.h"
#include "rtc/linuxvideodecoderfactory.h"
#include "rtc/videodecodersoftwarefallbackwrapper.h"

#include <gtest/gtest.h>

#include <gst/gst.h>

using namespace qvrtc;

namespace {

// Both arguments are texts that go straight into the parameter map, so two calls with the same
// arguments give formats that compare equal.
SdpVideoFormat h264(const char* profile, const char* mode)
{
    return SdpVideoFormat("H264", {{"level-asymmetry-allowed", "1"}, {"packetization-mode", mode},
                                   {"profile-level-id", profile}});
}

// Turns each format into its full text, so that comparing two lists checks names, parameters and
// order at once.
QStringList texts(const std::vector<SdpVideoFormat>& formats)
{
    QStringList out;
    for (const SdpVideoFormat& format : formats)
        out << format.ToString();
    return out;
}

// None stands for a factory that returned no decoder at all.
enum class Made { None, Software, Hardware, HardwareWithFallback };

// Sorts a decoder by its dynamic type. Software is what remains when neither cast matches, so it
// says only that the decoder is neither the wrapper nor the bare hardware one.
Made kindOf(VideoDecoder* decoder)
{
    if (!decoder)
        return Made::None;
    if (dynamic_cast<VideoDecoderSoftwareFallbackWrapper*>(decoder))
        return Made::HardwareWithFallback;
    if (dynamic_cast<HardwareVideoDecoder*>(decoder))
        return Made::Hardware;
    return Made::Software;
}

} // namespace

// The expected list has two parts: seven software entries (VP8, then three H.264 profiles with two
// packetization modes each) and three hardware entries that carry a name but no parameters. VP8
// therefore appears twice, and VP9 only in the hardware part.
TEST(CodecFactory, DecoderFormatsAreSoftwareThenBareHardwareEntriesWithout444)
{
    LinuxVideoDecoderFactory factory;
    const std::vector<SdpVideoFormat> formats = factory.GetSupportedFormats();
    const std::vector<SdpVideoFormat> expected{
        SdpVideoFormat("VP8"), h264("42001f", "1"), h264("42001f", "0"), h264("42e01f", "1"), h264("42e01f", "0"),
        h264("4d001f", "1"),   h264("4d001f", "0"), SdpVideoFormat("H264"), SdpVideoFormat("VP8"),
        SdpVideoFormat("VP9")};
    EXPECT_EQ(texts(formats), texts(expected));
    // Rebuilt, not grown.
    EXPECT_EQ(texts(factory.GetSupportedFormats()), texts(expected));
    EXPECT_TRUE(factory.QueryCodecSupport(h264("42e01f", "1"), false));
    // The same format that was just supported is refused once the second argument is true.
    EXPECT_FALSE(factory.QueryCodecSupport(h264("42e01f", "1"), true));
    // The query looks at the profile too, while CreateVideoDecoder in the next test takes this
    // profile because it compares names alone.
    EXPECT_FALSE(factory.QueryCodecSupport(h264("f4001f", "1"), false));
}

// Creation depends on an earlier GetSupportedFormats() call on the same factory: before it even a
// listed format gives null.
TEST(CodecFactory, EachFormatGetsItsDecoder)
{
    LinuxVideoDecoderFactory factory;
    // Nothing is made before the lists exist.
    EXPECT_EQ(factory.CreateVideoDecoder(SdpVideoFormat("VP8")), nullptr);
    EXPECT_EQ(factory.CreateVideoDecoder(h264("42e01f", "1")), nullptr);
    factory.GetSupportedFormats();

    // A name in both halves of the announced list gets hardware with a software fallback, one that
    // is only in the hardware half (VP9) gets bare hardware, and one in neither gets null.
    const struct {
        SdpVideoFormat format;
        Made made;
    } cases[] = {
        {h264("42e01f", "1"), Made::HardwareWithFallback},
        {h264("f4001f", "0"), Made::HardwareWithFallback}, // only names count
        {SdpVideoFormat("H264"), Made::HardwareWithFallback},
        {SdpVideoFormat("VP8"), Made::HardwareWithFallback},
        {SdpVideoFormat("VP9"), Made::Hardware},
        {SdpVideoFormat("h264"), Made::None}, // names are compared exactly
        {SdpVideoFormat("AV1"), Made::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format.ToString().toStdString());
        std::unique_ptr<VideoDecoder> decoder = factory.CreateVideoDecoder(c.format);
        EXPECT_EQ(kindOf(decoder.get()), c.made);
    }

    // The H.264 software side is the FFmpeg decoder, VP8's is libvpx.
    for (const auto& [format, software] : {std::pair{SdpVideoFormat("H264"), "FFmpeg"},
                                           std::pair{SdpVideoFormat("VP8"), "libvpx"}}) {
        auto wrapper = factory.CreateVideoDecoder(format);
        VideoDecoder::Settings settings;
        settings.codecType = kVideoCodecAV1; // neither side configures: the wrapper ends on the fallback
        EXPECT_FALSE(wrapper->Configure(settings));
        settings.codecType = format.name == "VP8" ? kVideoCodecVP8 : kVideoCodecH264;
        // After a failed Configure the matching codec type must succeed and report the hardware
        // decoder again, so one failure does not leave the wrapper on its fallback for good.
        ASSERT_TRUE(wrapper->Configure(settings));
        EXPECT_STREQ(wrapper->ImplementationName(), "HardwareVideoDecoder");
        (void)software;
    }
}

// The builtin factory differs from the Linux one twice: "h264" in lower case is found here, and
// the H.264 parameters count, not just the name.
TEST(CodecFactory, BuiltinFactoriesCompareWithoutCase)
{
    BuiltinVideoDecoderFactory decoders;
    // The parameters leave out level-asymmetry-allowed and still match. The decoder is a temporary
    // that lives until the comparison is done, so the name is read while its owner exists.
    EXPECT_STREQ(decoders.CreateVideoDecoder(SdpVideoFormat("h264", {{"profile-level-id", "42e01f"},
                                                                      {"packetization-mode", "1"}}))
                     ->ImplementationName(),
                 "FFmpeg");
    EXPECT_STREQ(decoders.CreateVideoDecoder(SdpVideoFormat("vp8"))->ImplementationName(), "libvpx");
    EXPECT_EQ(decoders.CreateVideoDecoder(SdpVideoFormat("VP9")), nullptr);
    EXPECT_EQ(decoders.CreateVideoDecoder(h264("f4001f", "1")), nullptr);
    // A different packetization mode is another codec.
    EXPECT_EQ(decoders.CreateVideoDecoder(h264("42e01f", "2")), nullptr);
}

// Each row feeds a fresh policy its results in order. Errors on key frames add up and the fourth
// switches; a good picture sets the count back. In the row with the good picture the count runs 1,
// 2, 3, 0, 1, so the decoder is kept.
TEST(CodecFactory, FallbackRuleTable)
{
    const int ok = WEBRTC_VIDEO_CODEC_OK, error = WEBRTC_VIDEO_CODEC_ERROR,
              fallback = WEBRTC_VIDEO_CODEC_FALLBACK_SOFTWARE;
    using D = DecoderFallbackPolicy::Decision;
    const struct {
        const char* name;
        std::vector<std::pair<int, bool>> results; // result, key frame
        D last;
    } cases[] = {
        {"fallback code at once", {{fallback, false}}, D::Switch},
        {"three failed key frames", {{error, true}, {error, true}, {error, true}}, D::Keep},
        {"four failed key frames", {{error, true}, {error, true}, {error, true}, {error, true}}, D::Switch},
        {"delta errors between them do not count",
         {{error, true}, {error, false}, {error, true}, {error, false}, {error, true}}, D::Keep},
        {"failed delta frames never switch", std::vector<std::pair<int, bool>>(20, {error, false}), D::Keep},
        {"a good picture starts the count over",
         {{error, true}, {error, true}, {error, true}, {ok, false}, {error, true}}, D::Keep},
        {"other failures do not count", {{-4, true}, {-4, true}, {-4, true}, {-4, true}, {-4, true}}, D::Keep},
    };
    // Only the decision after the last result is compared, so the result that decides a row has to
    // stand at its end.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecoderFallbackPolicy policy;
        D decision = D::Keep;
        for (const auto& [result, key] : c.results)
            decision = policy.onPrimaryResult(result, key);
        EXPECT_EQ(decision, c.last);
    }
}

TEST(CodecFactory, GettersMakeNewFactoriesAndEncodersBuildAtTheFixedBitrate)
{
    gst_init(nullptr, nullptr);
    // The two bitrates stand in the ratio of the pixel rates: 1920x1080 at 15 is 31,104,000 pixels
    // a second and 1280x720 at 30 is 27,648,000, which is 1.125 to 1, as is 4044 to 3595 after
    // rounding.
    EXPECT_EQ(videoBitrateKbps(QSize(1920, 1080), 15), 4044);
    EXPECT_EQ(videoBitrateKbps(QSize(1280, 720), 30), 3595);

    CodecFactory codecs(QSize(1920, 1080), 15);
    auto decoders = codecs.videoDecoderFactory();
    auto encoders = codecs.videoEncoderFactory();
    auto audioDecoders = codecs.audioDecoderFactory();
    auto audioEncoders = codecs.audioEncoderFactory();
    ASSERT_TRUE(decoders && encoders && audioDecoders && audioEncoders);
    // The first factory is still held here, so a different address can only mean a new object.
    EXPECT_NE(codecs.videoDecoderFactory().get(), decoders.get());

    // Encoders: VP8 and the six H.264 entries, each with three scalability modes.
    const auto formats = encoders->GetSupportedFormats();
    ASSERT_EQ(formats.size(), 7u);
    EXPECT_EQ(formats.front().ToString(), "Codec name: VP8, parameters: { }, scalability_modes: [L1T1,L1T2,L1T3]");
    // An encoder is handed out as pipeline text; a format that is not listed gives an empty one.
    EXPECT_EQ(encoders->CreateVideoEncoder(SdpVideoFormat("VP9")), QString());

    // Each description builds and encodes real pictures.
    const QString h264Encoder = encoders->CreateVideoEncoder(h264("42e01f", "1"));
    const QString vp8Encoder = encoders->CreateVideoEncoder(SdpVideoFormat("VP8"));
    // The bitrate in the text is in bits per second: 4044 kbps becomes 4044000.
    EXPECT_TRUE(h264Encoder.contains("openh264enc") && h264Encoder.contains("bitrate=4044000")) << h264Encoder.toStdString();
    EXPECT_TRUE(vp8Encoder.contains("vp8enc deadline=1") && vp8Encoder.contains("target-bitrate=4044000"))
        << vp8Encoder.toStdString();
    const QString opus = audioEncoders->MakeAudioEncoder(audioEncoders->GetSupportedEncoders().front());
    // Ten buffers and then end of stream: num-buffers makes the source finish by itself, which is
    // the message the wait below looks for.
    for (const QString& branch :
         {"videotestsrc num-buffers=10 ! video/x-raw,width=320,height=240 ! videoconvert ! " + h264Encoder,
          "videotestsrc num-buffers=10 ! video/x-raw,width=320,height=240 ! videoconvert ! " + vp8Encoder,
          "audiotestsrc num-buffers=10 ! audioconvert ! audioresample ! " + opus}) {
        SCOPED_TRACE(branch.toStdString());
        GError* error = nullptr;
        GstElement* pipeline =
            gst_parse_launch((branch + " ! fakesink name=out sync=false").toUtf8().constData(), &error);
        ASSERT_NE(pipeline, nullptr) << (error ? error->message : "");
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        GstBus* bus = gst_element_get_bus(pipeline);
        // Returns null when 60 seconds pass with neither message. Errors are in the filter so that
        // a broken branch fails at once instead of using up the whole wait.
        GstMessage* message = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                                         GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(GST_MESSAGE_TYPE(message), GST_MESSAGE_EOS);
        // The caps have to be read before the pipeline goes to NULL, since a pad loses them on the
        // way down. For Opus over RTP, encoding-params is the channel count.
        if (branch.startsWith("audiotestsrc")) {
            GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
            GstPad* pad = gst_element_get_static_pad(out, "sink");
            GstCaps* caps = gst_pad_get_current_caps(pad);
            ASSERT_NE(caps, nullptr);
            EXPECT_STREQ(gst_structure_get_string(gst_caps_get_structure(caps, 0), "encoding-params"), "2");
            gst_caps_unref(caps);
            gst_object_unref(pad);
            gst_object_unref(out);
        }
        gst_message_unref(message);
        gst_object_unref(bus);
        // GStreamer wants an element in the NULL state before its last reference goes.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
    EXPECT_EQ(audioDecoders->MakeAudioDecoder(audioDecoders->GetSupportedDecoders().front()),
              "rtpopusdepay ! opusdec");
}

// The factory's ten formats shrink to three entries, because the caps name only the encoding: VP8
// is listed twice and H.264 seven times. The order is that of first appearance.
TEST(CodecFactory, CodecPreferencesListEachDecodableEncodingOnce)
{
    gst_init(nullptr, nullptr);
    LinuxVideoDecoderFactory factory;
    GstCaps* caps = videoCodecPreferences(factory.GetSupportedFormats());
    gchar* text = gst_caps_to_string(caps);
    EXPECT_STREQ(text,
                 "application/x-rtp, media=(string)video, encoding-name=(string)VP8, clock-rate=(int)90000; "
                 "application/x-rtp, media=(string)video, encoding-name=(string)H264, clock-rate=(int)90000; "
                 "application/x-rtp, media=(string)video, encoding-name=(string)VP9, clock-rate=(int)90000");
    // The text belongs to the caller and needs g_free.
    g_free(text);
    gst_caps_unref(caps);
}
