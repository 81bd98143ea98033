// The engine's decoders on real streams made by ffmpeg, checked picture by
// picture against ffmpeg's own decode of the same stream.
#include "decodercollector.h"
#include "mediatestkit.h"

#include "rtc/h264ffmpegdecoderimpl.h"
#include "rtc/hardwarevideodecoder.h"
#include "rtc/libvpxvp8decoder.h"
#include "rtc/videobuffermediaflux.h"
#include "rtc/videodecodersoftwarefallbackwrapper.h"

#include "platform/mediaflux/mediaflux.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <sys/mman.h>
#include <unistd.h>
#include <map>
#include <memory>

using namespace qvrtc;

namespace {

// 48 pictures of 176x144 at 25 a second. The tests repeat these numbers: feed() sets the size and
// the time steps from them, and the expected hash counts are 48 or what is left of it, so a change
// here has to be made there too.
const QStringList kSource{"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25", "-frames:v", "48"};

struct Stream {
    const char* file;
    VideoCodecType codec;
    // Placed between kSource and the output path on ffmpeg's command line.
    QStringList encoder;
};

// With -g 12 and scene-cut detection off, key frames fall exactly on pictures 0, 12, 24 and 36,
// which the corruption and fallback tests count on. Baseline has no B-frames, so decode order is
// also display order.
const Stream kBaseline{"base.h264", kVideoCodecH264,
                       {"-c:v", "libx264", "-profile:v", "baseline", "-pix_fmt", "yuv420p", "-g", "12",
                        "-sc_threshold", "0", "-f", "h264"}};
// Up to three B-frames in a row make packets arrive in another order than they are shown. This is
// the stream that exercises reordering, the mapping of timestamps and the final Flush.
const Stream kMainBFrames{"main.h264", kVideoCodecH264,
                          {"-c:v", "libx264", "-profile:v", "main", "-pix_fmt", "yuv420p", "-bf", "3", "-g", "24",
                           "-f", "h264"}};
const Stream kVp8{"vp8.ivf", kVideoCodecVP8, {"-c:v", "libvpx", "-b:v", "300k", "-g", "12", "-f", "ivf"}};
const Stream kVp9{"vp9.ivf", kVideoCodecVP9,
                  {"-c:v", "libvpx-vp9", "-b:v", "300k", "-g", "12", "-deadline", "realtime", "-f", "ivf"}};

class Decoders : public ::testing::Test {
protected:
    // The streams are encoded once and shared by the tests, which read them and leave the files as
    // they are; a test that needs damaged data changes its packets in memory.
    static void SetUpTestSuite()
    {
        mediaflux::initialize();
        dir = new QTemporaryDir();
        for (const Stream& s : {kBaseline, kMainBFrames, kVp8, kVp9})
            ASSERT_TRUE(mediatest::runFfmpeg(kSource + s.encoder + QStringList{dir->filePath(s.file)}));
    }
    static void TearDownTestSuite()
    {
        // Deleting the QTemporaryDir also removes the encoded files from disk.
        delete dir;
        dir = nullptr;
    }
    static QString path(const Stream& s) { return dir->filePath(s.file); }
    static QTemporaryDir* dir;
};
QTemporaryDir* Decoders::dir = nullptr;

// The render limits are well above the 176x144 of the streams.
VideoDecoder::Settings settingsFor(VideoCodecType codec)
{
    VideoDecoder::Settings settings;
    settings.codecType = codec;
    settings.maxRenderWidth = 1920;
    settings.maxRenderHeight = 1080;
    return settings;
}

uint32_t rtpOf(size_t displayIndex)
{
    // 3600 is one picture on the 90 kHz clock: 90000 / 25. The start lies 4096 ticks before the
    // 32-bit wrap, so picture 1 is still 496 ticks short of it and picture 2 has the value 3104.
    return static_cast<uint32_t>(0xfffff000u + displayIndex * 3600); // wraps round within the stream
}

// Where each packet of a raw H.264 stream shows up in display order, from
// ffprobe's packet positions; file order for anything else.
std::vector<size_t> displayOrder(const QString& path, const std::vector<std::vector<uint8_t>>& packets)
{
    // Starts as file order, which is also the answer when the stream is not raw H.264 or ffprobe
    // does not finish in time.
    std::vector<size_t> order(packets.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    if (!path.endsWith(".h264"))
        return order;
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-show_entries", "frame=pkt_pos", "-of", "csv=p=0", path});
    if (!probe.waitForFinished(60000))
        return order;
    // Raw H.264 has no container around it, so the packets lie back to back and a running sum of
    // their sizes gives each one's position in the file. With sizes 100, 50 and 30 the positions
    // are 0, 100 and 150.
    std::map<qint64, size_t> packetAt;
    qint64 offset = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
        packetAt[offset] = i;
        offset += static_cast<qint64>(packets[i].size());
    }
    size_t display = 0;
    // ffprobe prints one position per frame, in display order. For the sizes above, an output of
    // 0, 150, 100 means that the third packet is shown second, and order becomes {0, 2, 1}.
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const auto it = packetAt.find(line.trimmed().toLongLong());
        if (it != packetAt.end())
            order[it->second] = display;
        // Counted even when no packet starts at that position, so that one unmatched frame does
        // not shift the places of those after it.
        ++display;
    }
    return order;
}

// Bytes that end right before an inaccessible page: libavcodec is not built
// with the address sanitizer, so a read past the end must fault on its own.
class GuardedBytes {
public:
    explicit GuardedBytes(const std::vector<uint8_t>& bytes)
    {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        // The size rounded up to whole pages, plus one page for the guard. With pages of 4096,
        // 5000 bytes take 8192 + 4096 = 12288.
        m_length = (bytes.size() + page - 1) / page * page + page;
        m_map = static_cast<uint8_t*>(mmap(nullptr, m_length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(m_map + m_length - page, page, PROT_NONE);
        // The bytes are pushed up against the guard page: in the example they start at 8192 - 5000
        // = 3192 and end at 8191. FFmpeg expects padding after its input, so a decoder that passed
        // this pointer straight on, without a padded copy, would fault here.
        m_data = m_map + m_length - page - bytes.size();
        std::copy(bytes.begin(), bytes.end(), m_data);
    }
    // Unmaps the guard page as well. Any pointer from data() is dead after this.
    ~GuardedBytes() { munmap(m_map, m_length); }
    const uint8_t* data() const { return m_data; }

private:
    uint8_t* m_map = nullptr;
    uint8_t* m_data = nullptr;
    size_t m_length = 0;
};

// Each picture ends at a guard page, so that a read past the end faults,
// stamped as a 90 kHz sender at 25 pictures a second would.
int32_t feed(VideoDecoder& decoder, const std::vector<std::vector<uint8_t>>& packets,
             const std::vector<size_t>& order = {})
{
    // Holds the last result that was not OK, whatever its value. Feeding goes on after a failure,
    // because some tests need to see how a decoder recovers.
    int32_t worst = WEBRTC_VIDEO_CODEC_OK;
    for (size_t i = 0; i < packets.size(); ++i) {
        // Lives for one round of the loop, so a decoder that kept the pointer after Decode
        // returned would read unmapped memory.
        const GuardedBytes guarded(packets[i]);
        EncodedImage image;
        image.data = guarded.data();
        image.size = packets[i].size();
        // Without an order the packets are taken to be in display order already.
        image.rtpTimestamp = rtpOf(order.empty() ? i : order[i]);
        image.encodedWidth = 176;
        image.encodedHeight = 144;
        // Follows the -g 12 of kBaseline, where pictures 0, 12, 24 and 36 are the key frames.
        image.frameType = i % 12 == 0 ? VideoFrameType::kVideoFrameKey : VideoFrameType::kVideoFrameDelta;
        const int32_t result = decoder.Decode(image, false, static_cast<int64_t>(i) * 40);
        if (result != WEBRTC_VIDEO_CODEC_OK)
            worst = result;
    }
    return worst;
}

struct DecoderCase {
    const char* name;
    // A factory instead of an object, so that each test works on a fresh decoder with no state
    // from an earlier one.
    std::function<std::unique_ptr<VideoDecoder>()> make;
    Stream stream;
    int bufferType;
};

// Pairs each decoder with the streams it must handle and the kind of buffer it must deliver. A new
// row is picked up by the tests that loop over this table.
std::vector<DecoderCase> decoderCases()
{
    const int i420 = static_cast<int>(VideoFrameBuffer::Type::kI420);
    const int mediaflux = static_cast<int>(VideoBufferMediaflux::kType);
    auto ffmpeg = [] { return std::make_unique<H264FFmpegDecoderImpl>(); };
    auto hardware = [] { return std::make_unique<HardwareVideoDecoder>(0); };
    auto vpx = [] { return std::make_unique<LibvpxVp8Decoder>(); };
    return {
        {"ffmpeg_baseline", ffmpeg, kBaseline, i420},
        {"ffmpeg_main_bframes", ffmpeg, kMainBFrames, i420},
        {"hardware_baseline", hardware, kBaseline, mediaflux},
        {"hardware_main_bframes", hardware, kMainBFrames, mediaflux},
        {"libvpx_vp8", vpx, kVp8, i420},
        {"hardware_vp8", hardware, kVp8, mediaflux},
        {"hardware_vp9", hardware, kVp9, mediaflux},
    };
}

} // namespace

TEST_F(Decoders, EveryPictureMatchesFfmpegsOwnDecodeAndCarriesItsTimestamp)
{
    for (const DecoderCase& c : decoderCases()) {
        SCOPED_TRACE(c.name);
        const QStringList reference = mediatest::referenceMd5(path(c.stream));
        ASSERT_EQ(reference.size(), 48);
        const auto packets = mediatest::readPackets(path(c.stream));
        ASSERT_FALSE(packets.empty());

        std::unique_ptr<VideoDecoder> decoder = c.make();
        DecoderCollector collector;
        ASSERT_EQ(decoder->RegisterDecodeCompleteCallback(&collector), WEBRTC_VIDEO_CODEC_OK);
        ASSERT_TRUE(decoder->Configure(settingsFor(c.stream.codec)));
        // The display order supplies the timestamps only; the packets themselves still go in as
        // the file has them.
        EXPECT_EQ(feed(*decoder, packets, displayOrder(path(c.stream), packets)), WEBRTC_VIDEO_CODEC_OK);
        // The end of the stream hands out what reordering still holds.
        EXPECT_EQ(decoder->Flush(), WEBRTC_VIDEO_CODEC_OK);
        // The hashes are listed as the pictures came out, so this checks content, number and
        // display order in one go.
        EXPECT_EQ(collector.hashes, reference);
        for (int type : collector.types)
            EXPECT_EQ(type, c.bufferType);

        // Each picture keeps the RTP timestamp of the packet it came in, which
        // the sender gave in display order (wrapping round on the way).
        ASSERT_EQ(collector.rtpTimestamps.size(), 48u);
        for (size_t i = 0; i < collector.rtpTimestamps.size(); ++i)
            EXPECT_EQ(collector.rtpTimestamps[i], rtpOf(i)) << i;
        EXPECT_EQ(decoder->Release(), WEBRTC_VIDEO_CODEC_OK);
    }
}

TEST_F(Decoders, CorruptedKeyFrameSpoilsOnlyItsOwnGroupOfPictures)
{
    // Taken from the intact file; the damage below touches just the packets in memory.
    const QStringList reference = mediatest::referenceMd5(path(kBaseline));
    auto packets = mediatest::readPackets(path(kBaseline));
    ASSERT_EQ(packets.size(), 48u);
    // Garbage over the slice data of the first key frame, parameter sets kept.
    auto& key = packets[0];
    // The front half keeps the parameter sets, without which the later groups could not be decoded
    // either. The pattern depends on the index alone, so each run feeds the same garbage.
    for (size_t i = key.size() / 2; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(i * 151);

    for (const DecoderCase& c : decoderCases()) {
        // Compares pointers, not text. That works because each case holds a copy of kBaseline,
        // which carries the same pointer.
        if (c.stream.file != kBaseline.file)
            continue;
        SCOPED_TRACE(c.name);
        std::unique_ptr<VideoDecoder> decoder = c.make();
        DecoderCollector collector;
        decoder->RegisterDecodeCompleteCallback(&collector);
        ASSERT_TRUE(decoder->Configure(settingsFor(kVideoCodecH264)));
        // The result is left unchecked, since a decoder may either report the damaged picture or
        // conceal it.
        feed(*decoder, packets);
        decoder->Flush();
        // From the next key frame on every picture is right again.
        ASSERT_GE(collector.hashes.size(), 36);
        // How many pictures of the first group come out is left open, so the comparison counts
        // from the end: the last 48 - 12 = 36 hashes must equal the reference from picture 12 on.
        EXPECT_EQ(collector.hashes.mid(collector.hashes.size() - 36), reference.mid(12));
    }
}

TEST_F(Decoders, ResultsOutsideTheStream)
{
    const auto packets = mediatest::readPackets(path(kBaseline));
    const uint8_t byte = 0;
    EncodedImage empty;
    EncodedImage one;
    one.data = &byte;
    one.size = 1;
    for (const DecoderCase& c : decoderCases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<VideoDecoder> decoder = c.make();
        DecoderCollector collector;
        // Before Configure even an image with data is refused as uninitialised.
        EXPECT_EQ(decoder->Decode(one, false, 0), WEBRTC_VIDEO_CODEC_UNINITIALIZED);
        EXPECT_EQ(decoder->Release(), WEBRTC_VIDEO_CODEC_OK); // nothing to release is fine
        EXPECT_FALSE(decoder->Configure(settingsFor(kVideoCodecAV1)));
        EXPECT_FALSE(decoder->Configure(settingsFor(kVideoCodecGeneric)));
        ASSERT_TRUE(decoder->Configure(settingsFor(c.stream.codec)));
        // Registered before the empty image goes in, because the FFmpeg decoder answers
        // UNINITIALIZED when it has no callback, and that would hide the parameter error.
        decoder->RegisterDecodeCompleteCallback(&collector);
        EXPECT_EQ(decoder->Decode(empty, false, 0), WEBRTC_VIDEO_CODEC_ERR_PARAMETER);
        // A second Configure starts over cleanly.
        ASSERT_TRUE(decoder->Configure(settingsFor(c.stream.codec)));
        decoder->RegisterDecodeCompleteCallback(&collector);
        EXPECT_EQ(decoder->Release(), WEBRTC_VIDEO_CODEC_OK);
        // Release takes the decoder back to the state before Configure, with the same answer as at
        // the start.
        EXPECT_EQ(decoder->Decode(one, false, 0), WEBRTC_VIDEO_CODEC_UNINITIALIZED);
    }
}

TEST_F(Decoders, FfmpegDecoderNeedsACallbackAndReportsOnce)
{
    H264FFmpegDecoderImpl decoder;
    EXPECT_FALSE(decoder.initReported());
    // A codec this decoder does not handle makes Configure fail, and that one failure sets both
    // report flags.
    EXPECT_FALSE(decoder.Configure(settingsFor(kVideoCodecVP8)));
    EXPECT_TRUE(decoder.initReported());
    EXPECT_TRUE(decoder.errorReported());

    H264FFmpegDecoderImpl fresh;
    ASSERT_TRUE(fresh.Configure(settingsFor(kVideoCodecH264)));
    EXPECT_FALSE(fresh.errorReported());
    const uint8_t byte = 0;
    EncodedImage one;
    one.data = &byte;
    one.size = 1;
    // Configured but without a callback: Decode refuses to work, and this is what sets the error
    // flag that a good Configure left clear.
    EXPECT_EQ(fresh.Decode(one, false, 0), WEBRTC_VIDEO_CODEC_UNINITIALIZED);
    EXPECT_TRUE(fresh.errorReported());
}

TEST_F(Decoders, Nv12OutputHasTheSamePictures)
{
    const auto packets = mediatest::readPackets(path(kBaseline));
    const QStringList reference = mediatest::referenceMd5(path(kBaseline));
    H264FFmpegDecoderImpl decoder(H264FFmpegDecoderImpl::OutputType::NV12);
    struct Nv12Collector : DecodedImageCallback {
        int32_t Decoded(VideoFrame& frame) override
        {
            // A picture in another kind of buffer adds no hash, so the comparison at the end fails
            // on the missing entry.
            auto* nv12 = dynamic_cast<NV12Buffer*>(frame.buffer.get());
            if (!nv12)
                return 0;
            // Back to three planes, so ffmpeg's hashes apply.
            const int cw = (nv12->width() + 1) / 2, ch = (nv12->height() + 1) / 2;
            std::vector<uint8_t> u(cw * ch), v(cw * ch);
            for (int row = 0; row < ch; ++row) {
                for (int col = 0; col < cw; ++col) {
                    // Chroma is interleaved, U on the even bytes and V on the odd ones. Rows are
                    // located by the buffer's stride, which may be larger than the picture width.
                    u[row * cw + col] = nv12->DataUV()[row * nv12->StrideUV() + 2 * col];
                    v[row * cw + col] = nv12->DataUV()[row * nv12->StrideUV() + 2 * col + 1];
                }
            }
            // Built on pointers into u and v, which end with this call, so the hash is taken at
            // once.
            mediaflux::VideoDataFrame planes(nv12->DataY(), u.data(), v.data(), nv12->StrideY(), cw, cw,
                                             nv12->width(), nv12->height(), mediaflux::COLOR_FORMAT_YUV420P, 0, true);
            hashes << mediatest::frameMd5(planes);
            return 0;
        }
        QStringList hashes;
    } collector;
    decoder.RegisterDecodeCompleteCallback(&collector);
    ASSERT_TRUE(decoder.Configure(settingsFor(kVideoCodecH264)));
    // No Flush here: baseline reorders nothing, so all 48 pictures have to be out once the last
    // packet is in.
    feed(decoder, packets);
    EXPECT_EQ(collector.hashes, reference);
}

TEST_F(Decoders, FullRangeStreamGivesAFullRangeColourSpaceUnlessTheImageBringsOne)
{
    const QString file = dir->filePath("full.h264");
    ASSERT_TRUE(mediatest::runFfmpeg(QStringList{"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25", "-frames:v", "4",
                                                 "-c:v", "libx264", "-pix_fmt", "yuvj420p", "-color_range", "pc", "-f",
                                                 "h264", file}));
    const auto packets = mediatest::readPackets(file);
    H264FFmpegDecoderImpl decoder;
    DecoderCollector collector;
    decoder.RegisterDecodeCompleteCallback(&collector);
    ASSERT_TRUE(decoder.Configure(settingsFor(kVideoCodecH264)));
    feed(decoder, packets);
    // No profile is given for this file, so x264 may use B-frames, and the decoder may still be
    // holding pictures back.
    decoder.Flush();
    ASSERT_FALSE(collector.colorSpaces.empty());
    ASSERT_TRUE(collector.colorSpaces.front().has_value());
    EXPECT_EQ(collector.colorSpaces.front()->range, ColorSpace::Range::kFull);

    H264FFmpegDecoderImpl own;
    DecoderCollector ownCollector;
    own.RegisterDecodeCompleteCallback(&ownCollector);
    ASSERT_TRUE(own.Configure(settingsFor(kVideoCodecH264)));
    // Limited on purpose, against the full range in the stream, so that the result shows which of
    // the two was used.
    ColorSpace carried;
    carried.primaries = 1;
    carried.range = ColorSpace::Range::kLimited;
    for (const auto& bytes : packets) {
        EncodedImage image;
        image.data = bytes.data();
        image.size = bytes.size();
        image.colorSpace = carried;
        own.Decode(image, false, 0);
    }
    ASSERT_FALSE(ownCollector.colorSpaces.empty());
    // The whole colour space must be the image's own, primaries included, not a mixture with what
    // the stream says.
    EXPECT_EQ(ownCollector.colorSpaces.front(), carried);
}

namespace {

// A primary decoder that fails as told: its configuration, or every picture.
class FailingDecoder : public VideoDecoder {
public:
    FailingDecoder(bool configures, int32_t answer)
        : m_configures(configures)
        , m_answer(answer)
    {
    }
    bool Configure(const Settings&) override { return m_configures; }
    // Counts the call and never delivers a picture, so each hash a collector receives must come
    // from the fallback decoder.
    int32_t Decode(const EncodedImage&, bool, int64_t) override
    {
        ++decodes;
        return m_answer;
    }
    int32_t RegisterDecodeCompleteCallback(DecodedImageCallback*) override { return 0; }
    int32_t Release() override { return 0; }
    const char* ImplementationName() const override { return "failing"; }
    int decodes = 0;

private:
    bool m_configures;
    int32_t m_answer;
};

} // namespace

// The hardware decoder refusing to configure: the software decoder takes the
// whole stream, and every picture is still right.
TEST_F(Decoders, FallbackDecodesTheWholeStreamWhenTheHardwareCannotConfigure)
{
    const auto packets = mediatest::readPackets(path(kMainBFrames));
    const QStringList reference = mediatest::referenceMd5(path(kMainBFrames));
    auto failing = std::make_unique<FailingDecoder>(false, WEBRTC_VIDEO_CODEC_OK);
    // The wrapper takes ownership below; this plain pointer stays valid as long as the wrapper
    // lives and is there to read the count.
    FailingDecoder* primary = failing.get();
    VideoDecoderSoftwareFallbackWrapper wrapper(std::make_unique<H264FFmpegDecoderImpl>(), std::move(failing));
    DecoderCollector collector;
    wrapper.RegisterDecodeCompleteCallback(&collector);
    // Succeeds although the primary refused, because the software decoder could be configured in
    // its place.
    ASSERT_TRUE(wrapper.Configure(settingsFor(kVideoCodecH264)));
    EXPECT_TRUE(wrapper.usingFallback());
    EXPECT_STREQ(wrapper.ImplementationName(), "FFmpeg");
    EXPECT_EQ(feed(wrapper, packets), WEBRTC_VIDEO_CODEC_OK);
    // The stream has B-frames, so without this the last pictures could be missing from the hashes.
    wrapper.Flush();
    EXPECT_EQ(collector.hashes, reference);
    EXPECT_EQ(primary->decodes, 0);
}

// Failed key frames: the fourth in a row moves the stream to software, and
// that key frame is decoded there, so the rest of the stream is complete.
TEST_F(Decoders, FourFailedKeyFramesMoveTheStreamToSoftware)
{
    const auto packets = mediatest::readPackets(path(kBaseline)); // a key frame every 12 pictures
    const QStringList reference = mediatest::referenceMd5(path(kBaseline));
    auto failing = std::make_unique<FailingDecoder>(true, WEBRTC_VIDEO_CODEC_ERROR);
    FailingDecoder* primary = failing.get();
    VideoDecoderSoftwareFallbackWrapper wrapper(std::make_unique<H264FFmpegDecoderImpl>(), std::move(failing));
    DecoderCollector collector;
    wrapper.RegisterDecodeCompleteCallback(&collector);
    ASSERT_TRUE(wrapper.Configure(settingsFor(kVideoCodecH264)));
    // The primary accepted its configuration, so the stream starts on it and the change can only
    // come from failing pictures.
    EXPECT_FALSE(wrapper.usingFallback());
    feed(wrapper, packets);
    wrapper.Flush();
    EXPECT_TRUE(wrapper.usingFallback());
    // The delta pictures fail as well, 33 of them, but do not count towards the four; otherwise
    // the change would come at picture 3.
    EXPECT_EQ(primary->decodes, 37); // pictures 0..36: the key frames 0, 12, 24 and 36 failed
    // Nothing came out before the change. Picture 36 is decoded again in software, which leaves
    // the last 48 - 36 = 12 pictures.
    EXPECT_EQ(collector.hashes, reference.mid(36));
}
