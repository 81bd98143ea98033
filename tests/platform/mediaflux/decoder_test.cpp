// Decoding real streams made by ffmpeg, checked picture by picture against
// ffmpeg's own decode of the same stream.
#include "mediatestkit.h"

#include "platform/mediaflux/keyframe.h"
#include "platform/mediaflux/mediaflux.h"
#include "platform/mediaflux/qtmediafluxvideodecoder.h"
#include "platform/mediaflux/qvconditionalsync.h"
#include "platform/mediaflux/videodecoder.h"

#include "logcapture.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QMutex>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>

using namespace mediaflux;

namespace {

struct StreamCase {
    const char* name;
    VideoCodec codec;
    QStringList encoder;
    const char* file;
};

// Small pictures keep the run short; 48 frames span several GOPs and B-frames.
const QStringList kSource{"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25", "-frames:v", "48"};

std::vector<StreamCase> streamCases()
{
    return {
        {"h264_baseline", VIDEO_CODEC_H264,
         {"-c:v", "libx264", "-profile:v", "baseline", "-pix_fmt", "yuv420p", "-g", "12", "-sc_threshold", "0", "-f", "h264"},
         "base.h264"},
        {"h264_high", VIDEO_CODEC_H264,
         {"-c:v", "libx264", "-profile:v", "high", "-pix_fmt", "yuv420p", "-bf", "3", "-g", "24", "-f", "h264"},
         "high.h264"},
        {"vp8", VIDEO_CODEC_VP8, {"-c:v", "libvpx", "-b:v", "300k", "-g", "12", "-f", "ivf"}, "vp8.ivf"},
    };
}

class Streams : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        initialize();
        dir = new QTemporaryDir();
        for (const StreamCase& c : streamCases())
            ASSERT_TRUE(mediatest::runFfmpeg(kSource + c.encoder + QStringList{dir->filePath(c.file)}));
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    static QString path(const StreamCase& c) { return dir->filePath(c.file); }
    static QTemporaryDir* dir;
};
QTemporaryDir* Streams::dir = nullptr;

// Feeds no faster than the decoder takes pictures, so that none is dropped.
void feedPaced(QTMediafluxVideoDecoder& decoder, const std::vector<std::vector<uint8_t>>& packets, bool stamped)
{
    int64_t timestamp = 0;
    for (const auto& bytes : packets) {
        while (decoder.pendingFrames() >= QTMediafluxVideoDecoder::kMaxQueuedFrames)
            QThread::msleep(1);
        ASSERT_TRUE(decoder.decode(std::make_shared<EncodedVideoFrame>(bytes.data(), bytes.size(),
                                                                       stamped ? timestamp += 40000 : 0, 176, 144,
                                                                       true)));
    }
}

class CollectingClient : public VideoDecoderClient {
public:
    void onDecodedFrame(std::shared_ptr<VideoDataFrame> frame) override { hashes << mediatest::frameMd5(*frame); }
    void onFormatChanged(int width, int height, int colorFormat) override
    {
        formats << QString("%1x%2/%3").arg(width).arg(height).arg(colorFormat);
    }
    QStringList hashes;
    QStringList formats;
};

TEST_F(Streams, ThreadedDecoderMatchesFfmpegFrameForFrame)
{
    for (const StreamCase& c : streamCases()) {
        SCOPED_TRACE(c.name);
        const QStringList reference = mediatest::referenceMd5(path(c));
        ASSERT_EQ(reference.size(), 48);
        const auto packets = mediatest::readPackets(path(c));
        ASSERT_FALSE(packets.empty());

        QTMediafluxVideoDecoder decoder;
        QMutex mutex;
        QStringList hashes;
        const Qt::HANDLE caller = QThread::currentThreadId();
        std::atomic<bool> onCallerThread{false};
        QObject::connect(&decoder, &QTMediafluxVideoDecoder::decodedVideoFrame, &decoder,
                         [&](std::shared_ptr<VideoDataFrame> frame) {
                             if (QThread::currentThreadId() == caller)
                                 onCallerThread = true;
                             QMutexLocker lock(&mutex);
                             hashes << mediatest::frameMd5(*frame);
                         },
                         Qt::DirectConnection);
        QVConditionalSync sync;
        ASSERT_TRUE(decoder.init(176, 144, c.codec, nullptr, &sync, false));
        ASSERT_TRUE(sync.wait(10000)) << "init never signalled its sync";
        feedPaced(decoder, packets, true);
        // Finishes the queue and the pictures held back for reordering.
        decoder.destroy();
        EXPECT_FALSE(onCallerThread);
        QMutexLocker lock(&mutex);
        EXPECT_EQ(hashes, reference);
    }
}

TEST_F(Streams, SynchronousDecoderMatchesFfmpegAndReportsFormat)
{
    for (const StreamCase& c : streamCases()) {
        SCOPED_TRACE(c.name);
        const QStringList reference = mediatest::referenceMd5(path(c));
        const auto packets = mediatest::readPackets(path(c));
        CollectingClient client;
        VideoDecoder::Config config;
        config.codec = c.codec;
        config.maxWidth = 1920;
        config.maxHeight = 1080;
        std::unique_ptr<VideoDecoder> decoder(DecoderFactory::createVideoDecoder(config, &client));
        ASSERT_TRUE(decoder);
        for (const auto& bytes : packets) {
            // The frame only borrows the bytes; the decoder is done with them on return.
            ASSERT_EQ(decoder->decode(std::make_shared<EncodedVideoFrame>(bytes.data(), bytes.size(), 0, 176, 144,
                                                                          false)),
                      0);
        }
        // Low-delay decoding hands out every picture without a final flush.
        EXPECT_EQ(client.hashes.mid(0, client.hashes.size()), reference.mid(0, client.hashes.size()));
        EXPECT_EQ(client.formats, QStringList{"176x144/4"});
    }
}

TEST(Decoder, RefusesWhatItCannotDecode)
{
    initialize();
    CollectingClient client;
    VideoDecoder::Config config;
    config.codec = VIDEO_CODEC_OTHER;
    EXPECT_EQ(DecoderFactory::createVideoDecoder(config, &client), nullptr);

    VideoDecoder decoder;
    const uint8_t bytes[4] = {0, 0, 0, 1};
    EXPECT_EQ(decoder.decode(std::make_shared<EncodedVideoFrame>(bytes, sizeof bytes, 0, 0, 0, true)),
              VideoDecoder::kRefused);

    // The caller may wait without a limit: a refused codec still opens the sync.
    QTMediafluxVideoDecoder threaded;
    QVConditionalSync sync;
    EXPECT_FALSE(threaded.init(176, 144, VIDEO_CODEC_OTHER, nullptr, &sync, true));
    EXPECT_TRUE(sync.wait(0));
    EXPECT_FALSE(threaded.decode(std::make_shared<EncodedVideoFrame>(bytes, sizeof bytes, 0, 0, 0, true)));
}

TEST_F(Streams, DecodeReturnsAtOnceAndDestructionWithFramesInFlightIsClean)
{
    const StreamCase c = streamCases()[1];
    const auto packets = mediatest::readPackets(path(c));
    for (int round = 0; round < 3; ++round) {
        auto decoder = std::make_unique<QTMediafluxVideoDecoder>();
        std::atomic<int> delivered{0};
        QObject::connect(decoder.get(), &QTMediafluxVideoDecoder::decodedVideoFrame, decoder.get(),
                         [&](std::shared_ptr<VideoDataFrame>) {
                             ++delivered;
                             QThread::msleep(2);
                         },
                         Qt::DirectConnection);
        QVConditionalSync sync;
        ASSERT_TRUE(decoder->init(176, 144, c.codec, nullptr, &sync, false));
        sync.wait();
        // A second init while running is refused but still opens its sync.
        QVConditionalSync second;
        EXPECT_FALSE(decoder->init(176, 144, c.codec, nullptr, &second, false));
        EXPECT_TRUE(second.wait(0));
        for (const auto& bytes : packets)
            decoder->decode(std::make_shared<EncodedVideoFrame>(bytes.data(), bytes.size(), 0, 176, 144, true));
        // Queued pictures cannot all be decoded yet: decode only queued them.
        EXPECT_LT(delivered.load(), static_cast<int>(packets.size()));
        if (round == 1)
            QThread::msleep(20);
        decoder.reset();
    }
}

TEST_F(Streams, DecoderRestartsAfterDestroy)
{
    const StreamCase c = streamCases()[0];
    const auto packets = mediatest::readPackets(path(c));
    const QStringList reference = mediatest::referenceMd5(path(c));
    QTMediafluxVideoDecoder decoder;
    QStringList hashes;
    QMutex mutex;
    QObject::connect(&decoder, &QTMediafluxVideoDecoder::decodedVideoFrame, &decoder,
                     [&](std::shared_ptr<VideoDataFrame> f) {
                         QMutexLocker lock(&mutex);
                         hashes << mediatest::frameMd5(*f);
                     },
                     Qt::DirectConnection);
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(decoder.init(176, 144, c.codec, nullptr, nullptr, false));
        feedPaced(decoder, packets, false);
        decoder.destroy();
    }
    EXPECT_EQ(hashes, reference + reference);
}

// A producer faster than the decoder: the queue never holds more than its
// bound, the owner is asked for a key frame, and decoding resumes exactly at a
// key frame, so every picture that comes out is right.
TEST_F(Streams, FastProducerIsCutAtTheQueueBoundAndResumesAtAKeyFrame)
{
    const StreamCase c = streamCases()[0]; // baseline, a key frame every 12 pictures, no reordering
    const auto packets = mediatest::readPackets(path(c));
    const QStringList reference = mediatest::referenceMd5(path(c));
    ASSERT_EQ(packets.size(), 48u);

    QTMediafluxVideoDecoder decoder;
    QMutex mutex;
    QStringList hashes;
    // The consumer holds the decoder thread at the first picture until the
    // producer has run past the queue bound, so the cut does not depend on
    // how busy the machine is.
    QSemaphore gate;
    std::atomic<bool> held{false};
    QObject::connect(&decoder, &QTMediafluxVideoDecoder::decodedVideoFrame, &decoder,
                     [&](std::shared_ptr<VideoDataFrame> f) {
                         if (!held.exchange(true))
                             gate.acquire();
                         QMutexLocker lock(&mutex);
                         hashes << mediatest::frameMd5(*f);
                     },
                     Qt::DirectConnection);
    int keyFrameRequests = 0;
    QObject::connect(&decoder, &QTMediafluxVideoDecoder::keyFrameRequested, &decoder, [&] { ++keyFrameRequests; },
                     Qt::DirectConnection);
    ASSERT_TRUE(decoder.init(176, 144, c.codec, nullptr, nullptr, false));
    size_t mostQueued = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
        if (i == 24) {
            // Past the bound by now; let the decoder drain before the next key frame.
            gate.release();
            QDeadlineTimer deadline(30000);
            while (decoder.pendingFrames() > 0 && !deadline.hasExpired())
                QThread::msleep(1);
            ASSERT_EQ(decoder.pendingFrames(), 0u);
        }
        const auto& bytes = packets[i];
        EXPECT_TRUE(decoder.decode(std::make_shared<EncodedVideoFrame>(bytes.data(), bytes.size(), 0, 176, 144, true)));
        mostQueued = std::max(mostQueued, decoder.pendingFrames());
    }
    decoder.destroy();
    EXPECT_LE(mostQueued, QTMediafluxVideoDecoder::kMaxQueuedFrames);
    EXPECT_GE(keyFrameRequests, 1);

    // The pictures are runs of the reference; each run after a gap starts at a key frame.
    QMutexLocker lock(&mutex);
    ASSERT_LT(hashes.size(), reference.size());
    int runs = 0;
    int at = 0;
    for (int i = 0; i < hashes.size(); ++i) {
        const int found = reference.indexOf(hashes.at(i), at);
        ASSERT_GE(found, 0) << "picture " << i << " is not one of the stream's";
        if (i == 0 || found != at) {
            ++runs;
            EXPECT_EQ(found % 12, 0) << "a run starts at picture " << found;
        }
        at = found + 1;
    }
    EXPECT_GE(runs, 2);
}

// Key frames are found where the encoder put them (every 12 pictures), in
// Annex B and in length-prefixed H.264 and in VP8; truncated bytes are not key frames.
TEST_F(Streams, KeyFramesAreFoundWhereTheEncoderPutThem)
{
    for (const StreamCase& c : {streamCases()[0], streamCases()[2]}) {
        SCOPED_TRACE(c.name);
        const auto packets = mediatest::readPackets(path(c));
        ASSERT_EQ(packets.size(), 48u);
        for (size_t i = 0; i < packets.size(); ++i) {
            EXPECT_EQ(isKeyFrame(c.codec, packets[i].data(), packets[i].size()), i % 12 == 0) << i;
            EXPECT_FALSE(isKeyFrame(c.codec, packets[i].data(), 3)) << i;
        }
    }
    // The same access units with 4-byte lengths in place of start codes.
    const auto annexB = mediatest::readPackets(path(streamCases()[0]));
    for (size_t i = 0; i < annexB.size(); ++i) {
        std::vector<uint8_t> prefixed;
        const auto& in = annexB[i];
        std::vector<size_t> starts;
        for (size_t k = 0; k + 2 < in.size(); ++k)
            if (in[k] == 0 && in[k + 1] == 0 && in[k + 2] == 1)
                starts.push_back(k + 3);
        for (size_t n = 0; n < starts.size(); ++n) {
            size_t end = n + 1 < starts.size() ? starts[n + 1] - 3 : in.size();
            while (end > starts[n] && in[end - 1] == 0)
                --end;
            const uint32_t length = uint32_t(end - starts[n]);
            for (int shift : {24, 16, 8, 0})
                prefixed.push_back(uint8_t(length >> shift));
            prefixed.insert(prefixed.end(), in.begin() + long(starts[n]), in.begin() + long(end));
        }
        EXPECT_EQ(isKeyFrame(VIDEO_CODEC_H264, prefixed.data(), prefixed.size()), i % 12 == 0) << i;
    }
}

// The configured maximum picture size is enforced: larger pictures never reach the client.
TEST_F(Streams, PicturesOverTheMaximumSizeAreDropped)
{
    const StreamCase c = streamCases()[0];
    const auto packets = mediatest::readPackets(path(c));
    const struct {
        int maxWidth;
        int maxHeight;
        bool delivered;
    } cases[] = {{176, 144, true}, {0, 0, true}, {160, 144, false}, {176, 120, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(QString("%1x%2").arg(k.maxWidth).arg(k.maxHeight).toStdString());
        CollectingClient client;
        VideoDecoder::Config config;
        config.codec = c.codec;
        config.maxWidth = k.maxWidth;
        config.maxHeight = k.maxHeight;
        std::unique_ptr<VideoDecoder> decoder(DecoderFactory::createVideoDecoder(config, &client));
        ASSERT_TRUE(decoder);
        for (const auto& bytes : packets)
            decoder->decode(std::make_shared<EncodedVideoFrame>(bytes.data(), bytes.size(), 0, 176, 144, false));
        EXPECT_EQ(client.hashes.isEmpty(), !k.delivered);
        EXPECT_EQ(client.formats.isEmpty(), !k.delivered);
    }
}

// The threaded decoder drops pictures beyond its side bound, in either direction.
TEST(Decoder, ThreadedDecoderDropsPicturesBeyondItsSideBound)
{
    QTemporaryDir dir;
    const int side = QTMediafluxVideoDecoder::kMaxPictureSide;
    const struct {
        int width;
        int height;
        bool delivered;
    } cases[] = {{side, 16, true}, {16, side, true}, {side + 16, 16, false}, {16, side + 16, false}};
    for (const auto& k : cases) {
        const QString size = QString("%1x%2").arg(k.width).arg(k.height);
        SCOPED_TRACE(size.toStdString());
        const QString file = dir.filePath(size + ".h264");
        ASSERT_TRUE(mediatest::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25", "-frames:v", "2",
                                          "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-f",
                                          "h264", file}));
        const auto packets = mediatest::readPackets(file);
        ASSERT_FALSE(packets.empty());
        QTMediafluxVideoDecoder decoder;
        std::atomic<int> pictures {0};
        QObject::connect(&decoder, &QTMediafluxVideoDecoder::decodedVideoFrame, &decoder,
                         [&](std::shared_ptr<VideoDataFrame>) { ++pictures; }, Qt::DirectConnection);
        ASSERT_TRUE(decoder.init(k.width, k.height, VIDEO_CODEC_H264, nullptr, nullptr, false));
        for (const auto& bytes : packets)
            ASSERT_TRUE(decoder.decode(
                std::make_shared<EncodedVideoFrame>(bytes.data(), bytes.size(), 0, k.width, k.height, true)));
        decoder.destroy();
        EXPECT_EQ(pictures.load() > 0, k.delivered);
    }
}

// Every picture of a short stream through the synchronous decoder, kept.
std::vector<std::shared_ptr<VideoDataFrame>> decodeAll(const QString& file, VideoCodec codec)
{
    struct Keeper : VideoDecoderClient {
        void onDecodedFrame(std::shared_ptr<VideoDataFrame> frame) override { frames.push_back(frame); }
        void onFormatChanged(int, int, int) override {}
        std::vector<std::shared_ptr<VideoDataFrame>> frames;
    } keeper;
    VideoDecoder::Config config;
    config.codec = codec;
    std::unique_ptr<VideoDecoder> decoder(DecoderFactory::createVideoDecoder(config, &keeper));
    if (!decoder)
        return {};
    for (const auto& bytes : mediatest::readPackets(file))
        decoder->decode(std::make_shared<EncodedVideoFrame>(bytes.data(), bytes.size(), 0, 176, 144, false));
    return keeper.frames;
}

// The colour matrix and range follow what the stream states; a stream that
// states nothing leaves both unspecified for the view's rule. VP8 is BT.601
// limited range by definition.
TEST(Decoder, PicturesCarryTheStreamsColourMatrixAndRange)
{
    initialize();
    QTemporaryDir dir;
    const QStringList h264{"-c:v", "libx264", "-preset", "ultrafast", "-f", "h264"};
    const struct {
        const char* name;
        QStringList tags;
        QStringList encoder;
        ColorMatrix matrix;
        ColorRange range;
    } cases[] = {
        {"bt709", {"-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_range", "tv"}, h264, COLOR_MATRIX_BT709,
         COLOR_RANGE_LIMITED},
        {"bt470bg", {"-pix_fmt", "yuv420p", "-colorspace", "bt470bg", "-color_range", "tv"}, h264,
         COLOR_MATRIX_BT601, COLOR_RANGE_LIMITED},
        // A stated matrix comes with the range flag of the same header: limited.
        {"smpte170m", {"-pix_fmt", "yuv420p", "-colorspace", "smpte170m"}, h264, COLOR_MATRIX_BT601,
         COLOR_RANGE_LIMITED},
        {"yuvj420p", {"-pix_fmt", "yuvj420p"}, h264, COLOR_MATRIX_UNSPECIFIED, COLOR_RANGE_FULL},
        {"pc_bt709", {"-pix_fmt", "yuv420p", "-color_range", "pc", "-colorspace", "bt709"}, h264,
         COLOR_MATRIX_BT709, COLOR_RANGE_FULL},
        {"untagged", {"-pix_fmt", "yuv420p"}, h264, COLOR_MATRIX_UNSPECIFIED, COLOR_RANGE_UNSPECIFIED},
        {"vp8", {"-pix_fmt", "yuv420p"}, {"-c:v", "libvpx", "-f", "ivf"}, COLOR_MATRIX_BT601, COLOR_RANGE_LIMITED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(c.name);
        ASSERT_TRUE(mediatest::runFfmpeg(QStringList{"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25",
                                                     "-frames:v", "3"}
                                         + c.tags + c.encoder + QStringList{file}));
        const auto frames = decodeAll(file, c.encoder.contains("libvpx") ? VIDEO_CODEC_VP8 : VIDEO_CODEC_H264);
        ASSERT_FALSE(frames.empty());
        for (const auto& frame : frames) {
            EXPECT_EQ(frame->colorMatrix, c.matrix);
            EXPECT_EQ(frame->colorRange, c.range);
            EXPECT_EQ(frame->colorFormat, COLOR_FORMAT_YUV420P);
        }
    }
}

// Pictures are the decoder's own buffers, held by each frame: kept after the
// decoder has moved on and after it is gone, every one is still the picture
// ffmpeg decodes at its place.
TEST_F(Streams, HandedOutPicturesStayIntactAfterTheDecoderIsGone)
{
    for (const StreamCase& c : {streamCases()[1], streamCases()[2]}) {
        SCOPED_TRACE(c.name);
        const QStringList reference = mediatest::referenceMd5(path(c));
        std::vector<std::shared_ptr<VideoDataFrame>> frames = decodeAll(path(c), c.codec);
        ASSERT_FALSE(frames.empty());
        QStringList hashes;
        for (const auto& frame : frames) {
            EXPECT_FALSE(frame->ownsData);
            hashes << mediatest::frameMd5(*frame);
        }
        EXPECT_EQ(hashes, reference.mid(0, hashes.size()));
    }
}

// Annex B NAL units of one access unit, start codes included.
std::vector<std::vector<uint8_t>> nalUnits(const std::vector<uint8_t>& bytes)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 < bytes.size(); ++i)
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1)
            starts.push_back(i > 0 && bytes[i - 1] == 0 ? i - 1 : i);
    std::vector<std::vector<uint8_t>> units;
    for (size_t n = 0; n < starts.size(); ++n) {
        const size_t end = n + 1 < starts.size() ? starts[n + 1] : bytes.size();
        units.emplace_back(bytes.begin() + long(starts[n]), bytes.begin() + long(end));
    }
    return units;
}

// AirPlay and Miracast hand the parameter sets over on their own before the
// first picture: that buffer is no picture, so nothing is refused, and the
// pictures after it decode exactly.
TEST_F(Streams, ParameterSetsHandedOverAloneAreNoRefusedPicture)
{
    const StreamCase c = streamCases()[0];
    auto packets = mediatest::readPackets(path(c));
    const QStringList reference = mediatest::referenceMd5(path(c));
    ASSERT_FALSE(packets.empty());
    // The first access unit split into its parameter sets and the rest.
    std::vector<uint8_t> config;
    std::vector<uint8_t> picture;
    for (const auto& unit : nalUnits(packets[0])) {
        const size_t header = unit[2] == 1 ? 3 : 4;
        const int type = unit[header] & 0x1f;
        auto& to = type == 7 || type == 8 ? config : picture;
        to.insert(to.end(), unit.begin(), unit.end());
    }
    ASSERT_FALSE(config.empty());
    packets[0] = picture;

    LogCapture log;
    QTMediafluxVideoDecoder decoder;
    QMutex mutex;
    QStringList hashes;
    QObject::connect(&decoder, &QTMediafluxVideoDecoder::decodedVideoFrame, &decoder,
                     [&](std::shared_ptr<VideoDataFrame> f) {
                         QMutexLocker lock(&mutex);
                         hashes << mediatest::frameMd5(*f);
                     },
                     Qt::DirectConnection);
    ASSERT_TRUE(decoder.init(176, 144, c.codec, nullptr, nullptr, false));
    auto parameterSets = std::make_shared<EncodedVideoFrame>(config.data(), config.size(), 0, 640, 480, true);
    parameterSets->isCodecConfig = true;
    ASSERT_TRUE(decoder.decode(parameterSets));
    feedPaced(decoder, packets, true);
    decoder.destroy();
    EXPECT_FALSE(log.contains("refused")) << log.lines().join('\n').toStdString();
    QMutexLocker lock(&mutex);
    EXPECT_EQ(hashes, reference);
}

} // namespace
