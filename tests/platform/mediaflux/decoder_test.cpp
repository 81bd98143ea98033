// Decoding real streams made by ffmpeg, checked picture by picture against
// ffmpeg's own decode of the same stream.
#include "mediatestkit.h"

#include "platform/mediaflux/mediaflux.h"
#include "platform/mediaflux/qtmediafluxvideodecoder.h"
#include "platform/mediaflux/qvconditionalsync.h"
#include "platform/mediaflux/videodecoder.h"

#include <gtest/gtest.h>

#include <QMutex>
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
         {"-c:v", "libx264", "-profile:v", "baseline", "-pix_fmt", "yuv420p", "-g", "12", "-f", "h264"}, "base.h264"},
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
        int64_t timestamp = 0;
        for (const auto& bytes : packets)
            ASSERT_TRUE(decoder.decode(
                std::make_shared<EncodedVideoFrame>(bytes.data(), bytes.size(), timestamp += 40000, 176, 144, true)));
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
        for (const auto& bytes : packets)
            decoder.decode(std::make_shared<EncodedVideoFrame>(bytes.data(), bytes.size(), 0, 176, 144, true));
        decoder.destroy();
    }
    EXPECT_EQ(hashes, reference + reference);
}

} // namespace
