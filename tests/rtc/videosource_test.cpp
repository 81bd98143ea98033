// The hand-over of decoded frames to the mediaflux source: which buffers pass,
// which are wrapped without a copy, which are dropped, their colours, and the
// frame-rate reports.
#include "mediatestkit.h"

#include "rtc/videobuffermediaflux.h"
#include "rtc/videosource.h"

#include "platform/mediaflux/qvqtsurfaceitem.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>

#include <cstring>

using namespace qvrtc;

namespace {

std::shared_ptr<I420Buffer> testPicture(int width, int height, uint8_t seed)
{
    auto buffer = std::make_shared<I420Buffer>(width, height, width + 16, (width + 1) / 2 + 8);
    for (int row = 0; row < height; ++row)
        std::memset(buffer->MutableDataY() + row * buffer->StrideY(), seed + row, width);
    for (int row = 0; row < (height + 1) / 2; ++row) {
        std::memset(buffer->MutableDataU() + row * buffer->StrideU(), 64 + row, (width + 1) / 2);
        std::memset(buffer->MutableDataV() + row * buffer->StrideV(), 192 - row, (width + 1) / 2);
    }
    return buffer;
}

// A buffer of the native kind, which converts itself to I420 on request.
class NativeBuffer : public VideoFrameBuffer {
public:
    explicit NativeBuffer(std::shared_ptr<I420Buffer> planes)
        : m_planes(std::move(planes))
    {
    }
    Type type() const override { return Type::kNative; }
    int width() const override { return m_planes->width(); }
    int height() const override { return m_planes->height(); }
    std::shared_ptr<I420BufferInterface> ToI420() override { return m_planes; }

private:
    std::shared_ptr<I420Buffer> m_planes;
};

VideoFrame frameOf(std::shared_ptr<VideoFrameBuffer> buffer, VideoRotation rotation = kVideoRotation_0)
{
    VideoFrame frame;
    frame.buffer = std::move(buffer);
    frame.rotation = rotation;
    frame.timestampUs = 123000;
    return frame;
}

void processEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace

TEST(VideoSource, BufferKindsDecideBetweenPassingWrappingAndDropping)
{
    const auto planes = testPicture(33, 17, 10);
    const mediaflux::VideoDataFrame reference(planes->DataY(), planes->DataU(), planes->DataV(), planes->StrideY(),
                                              planes->StrideU(), planes->StrideV(), 33, 17,
                                              mediaflux::COLOR_FORMAT_YUV420P, 0, true);
    const QString md5 = mediatest::frameMd5(reference);

    // The decoder's own frame passes untouched, rotation included.
    auto decoded = std::make_shared<mediaflux::VideoDataFrame>(planes->DataY(), planes->DataU(), planes->DataV(),
                                                               planes->StrideY(), planes->StrideU(),
                                                               planes->StrideV(), 33, 17,
                                                               mediaflux::COLOR_FORMAT_YUV420P, 0, true);
    auto passed = toMediafluxFrame(frameOf(std::make_shared<VideoBufferMediaflux>(decoded), kVideoRotation_90));
    EXPECT_EQ(passed.get(), decoded.get());
    EXPECT_EQ(passed->rotation, 0);
    auto marker = std::make_shared<VideoBufferMediaflux>(decoded);
    EXPECT_EQ(static_cast<int>(marker->type()), -255);
    EXPECT_EQ(marker->ToI420(), nullptr);
    EXPECT_EQ(marker->width(), 33);

    // I420 and native buffers become frames over the buffer's own planes, with
    // their rotation: no pixel is copied, once per sink or otherwise.
    for (const auto& buffer : {std::shared_ptr<VideoFrameBuffer>(planes),
                               std::shared_ptr<VideoFrameBuffer>(std::make_shared<NativeBuffer>(planes))}) {
        auto wrapped = toMediafluxFrame(frameOf(buffer, kVideoRotation_270));
        ASSERT_TRUE(wrapped);
        EXPECT_EQ(wrapped->plane(0), planes->DataY());
        EXPECT_EQ(wrapped->plane(1), planes->DataU());
        EXPECT_EQ(wrapped->plane(2), planes->DataV());
        EXPECT_EQ(wrapped->planeStride(0), planes->StrideY());
        EXPECT_EQ(wrapped->planeStride(1), planes->StrideU());
        EXPECT_FALSE(wrapped->ownsData);
        EXPECT_EQ(mediatest::frameMd5(*wrapped), md5);
        EXPECT_EQ(wrapped->rotation, 270);
        EXPECT_EQ(wrapped->timestamp, 123000);
        // A second sink of the same frame gets a frame of its own over the same planes.
        auto second = toMediafluxFrame(frameOf(buffer, kVideoRotation_90));
        EXPECT_NE(second.get(), wrapped.get());
        EXPECT_EQ(second->plane(0), planes->DataY());
        EXPECT_EQ(second->rotation, 90);
        EXPECT_EQ(wrapped->rotation, 270);
    }

    // Anything else is dropped.
    auto block = testPicture(32, 16, 0);
    auto nv12 = std::make_shared<NV12Buffer>(32, 16, block->MutableDataY(), 32, block->MutableDataU(), 32, block);
    EXPECT_EQ(toMediafluxFrame(frameOf(nv12)), nullptr);
    EXPECT_EQ(toMediafluxFrame(VideoFrame{}), nullptr);

    VideoSource source;
    QSignalSpy received(&source, &VideoSource::frameReceived);
    source.OnFrame(frameOf(nv12));
    EXPECT_EQ(received.count(), 0);
}

// The wrapped frame holds the buffer: the decoder's pool slot stays the
// frame's until the frame goes, whoever let go of the buffer first.
TEST(VideoSource, AWrappedFrameKeepsItsBufferAlive)
{
    auto planes = testPicture(683, 384, 7);
    const mediaflux::VideoDataFrame reference(planes->DataY(), planes->DataU(), planes->DataV(), planes->StrideY(),
                                              planes->StrideU(), planes->StrideV(), 683, 384,
                                              mediaflux::COLOR_FORMAT_YUV420P, 0, true);
    std::weak_ptr<I420Buffer> watch = planes;
    auto wrapped = toMediafluxFrame(frameOf(std::move(planes)));
    ASSERT_TRUE(wrapped);
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(mediatest::frameMd5(*wrapped), mediatest::frameMd5(reference));
    wrapped.reset();
    EXPECT_TRUE(watch.expired());
}

// The colours a WebRTC track's frame carries: what the stream states (H.273
// matrix 1 is BT.709, 5 and 6 BT.601), BT.601 limited range otherwise, at
// every size; a decoder's own frame keeps what its decoder found.
TEST(VideoSource, FramesCarryTheStreamsColoursAndBt601LimitedOtherwise)
{
    using M = mediaflux::ColorMatrix;
    using R = mediaflux::ColorRange;
    const auto space = [](int matrix, ColorSpace::Range range) {
        ColorSpace s;
        s.matrix = matrix;
        s.range = range;
        return std::optional<ColorSpace>(s);
    };
    const struct {
        const char* name;
        std::optional<ColorSpace> colorSpace;
        M matrix;
        R range;
    } cases[] = {
        {"none", std::nullopt, mediaflux::COLOR_MATRIX_BT601, mediaflux::COLOR_RANGE_LIMITED},
        {"bt709 limited", space(1, ColorSpace::Range::kLimited), mediaflux::COLOR_MATRIX_BT709,
         mediaflux::COLOR_RANGE_LIMITED},
        {"bt709 full", space(1, ColorSpace::Range::kFull), mediaflux::COLOR_MATRIX_BT709,
         mediaflux::COLOR_RANGE_FULL},
        {"bt470bg full", space(5, ColorSpace::Range::kFull), mediaflux::COLOR_MATRIX_BT601,
         mediaflux::COLOR_RANGE_FULL},
        {"smpte170m", space(6, ColorSpace::Range::kLimited), mediaflux::COLOR_MATRIX_BT601,
         mediaflux::COLOR_RANGE_LIMITED},
        {"unspecified", space(2, ColorSpace::Range::kInvalid), mediaflux::COLOR_MATRIX_BT601,
         mediaflux::COLOR_RANGE_LIMITED},
        {"bt2020", space(9, ColorSpace::Range::kDerived), mediaflux::COLOR_MATRIX_BT601,
         mediaflux::COLOR_RANGE_LIMITED},
    };
    for (const auto& c : cases) {
        // Small and from 720 lines up: the view's size rule never decides.
        for (const auto& size : {std::pair<int, int>{320, 180}, {1280, 720}}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(size.second));
            auto planes = testPicture(size.first, size.second, 1);
            VideoFrame frame = frameOf(planes);
            frame.colorSpace = c.colorSpace;
            auto wrapped = toMediafluxFrame(frame);
            ASSERT_TRUE(wrapped);
            EXPECT_EQ(wrapped->colorMatrix, c.matrix);
            EXPECT_EQ(wrapped->colorRange, c.range);

            // The mediaflux decoder's frame: unspecified fields follow the same rule.
            auto decoded = std::make_shared<mediaflux::VideoDataFrame>(
                planes->DataY(), planes->DataU(), planes->DataV(), planes->StrideY(), planes->StrideU(),
                planes->StrideV(), size.first, size.second, mediaflux::COLOR_FORMAT_YUV420P, 0, planes);
            frame.buffer = std::make_shared<VideoBufferMediaflux>(decoded);
            EXPECT_EQ(toMediafluxFrame(frame).get(), decoded.get());
            EXPECT_EQ(decoded->colorMatrix, c.matrix);
            EXPECT_EQ(decoded->colorRange, c.range);
        }
    }
    // What the mediaflux decoder read from the stream stays.
    auto planes = testPicture(64, 48, 1);
    auto decoded = std::make_shared<mediaflux::VideoDataFrame>(
        planes->DataY(), planes->DataU(), planes->DataV(), planes->StrideY(), planes->StrideU(), planes->StrideV(), 64,
        48, mediaflux::COLOR_FORMAT_YUV420P, 0, planes);
    decoded->colorMatrix = mediaflux::COLOR_MATRIX_BT709;
    decoded->colorRange = mediaflux::COLOR_RANGE_FULL;
    toMediafluxFrame(frameOf(std::make_shared<VideoBufferMediaflux>(decoded)));
    EXPECT_EQ(decoded->colorMatrix, mediaflux::COLOR_MATRIX_BT709);
    EXPECT_EQ(decoded->colorRange, mediaflux::COLOR_RANGE_FULL);
}

TEST(VideoSource, FramesReachTheSourceOnItsThreadWithTheirRotation)
{
    VideoSource source;
    EXPECT_STREQ(source.metaObject()->className(), "qvrtc::VideoSource");
    const auto planes = testPicture(16, 16, 1);
    auto decoded = std::make_shared<mediaflux::VideoDataFrame>(
        planes->DataY(), planes->DataU(), planes->DataV(), planes->StrideY(), planes->StrideU(), planes->StrideV(), 16,
        16, mediaflux::COLOR_FORMAT_YUV420P, 0, true);
    // Delivered from another thread, as a decoder's streaming thread would.
    QThread* thread = QThread::create([&] {
        source.OnFrame(frameOf(std::make_shared<VideoBufferMediaflux>(decoded), kVideoRotation_180));
    });
    thread->start();
    thread->wait();
    delete thread;
    EXPECT_EQ(source.currentFrame(), nullptr); // not yet: it travels to this thread
    processEvents();
    EXPECT_EQ(source.currentFrame().get(), decoded.get());
    EXPECT_EQ(decoded->rotation, 180);

    // A software-decoded I420 frame arrives over the decoder's own planes.
    QThread* second = QThread::create(
        [&] { source.OnFrame(frameOf(planes, kVideoRotation_90)); });
    second->start();
    second->wait();
    delete second;
    processEvents();
    const auto shown = source.currentFrame();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->plane(0), planes->DataY());
    EXPECT_EQ(shown->plane(1), planes->DataU());
    EXPECT_EQ(shown->plane(2), planes->DataV());
    EXPECT_EQ(shown->rotation, 90);
    EXPECT_EQ(shown->colorMatrix, mediaflux::COLOR_MATRIX_BT601);
}

TEST(VideoSource, StatsFollowTheOneSecondCountOnlyWhenItChanges)
{
    VideoSource source;
    QSignalSpy stats(&source, &VideoSource::frameStats);
    auto planes = testPicture(64, 48, 3);
    // A burst of five: the count climbs 1..5, one report each.
    for (int i = 0; i < 5; ++i) {
        source.OnFrame(frameOf(planes));
        processEvents();
    }
    ASSERT_EQ(stats.count(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(stats.at(i).at(0).toInt(), 64);
        EXPECT_EQ(stats.at(i).at(1).toInt(), 48);
        EXPECT_EQ(stats.at(i).at(2).toLongLong(), i + 1);
        EXPECT_EQ(stats.at(i).at(3).toLongLong(), -1);
    }
    // After a pause of more than a second the count starts at one again.
    QThread::msleep(1100);
    source.OnFrame(frameOf(planes));
    processEvents();
    ASSERT_EQ(stats.count(), 6);
    EXPECT_EQ(stats.last().at(2).toLongLong(), 1);
    // The next one within the second raises it to two.
    source.OnFrame(frameOf(planes));
    processEvents();
    ASSERT_EQ(stats.count(), 7);
    EXPECT_EQ(stats.last().at(2).toLongLong(), 2);
}

TEST(VideoSource, AStalledViewHoldsOnlyABoundedNumberOfFrames)
{
    VideoSource source;
    QSignalSpy received(&source, &VideoSource::frameReceived);
    auto planes = testPicture(64, 48, 3);
    for (int i = 0; i < 50; ++i)
        source.OnFrame(frameOf(planes));
    EXPECT_EQ(received.count(), VideoSource::kMaxPendingFrames);
    processEvents();
    // Once the view caught up, frames flow again.
    source.OnFrame(frameOf(planes));
    EXPECT_EQ(received.count(), VideoSource::kMaxPendingFrames + 1);
}

TEST(VideoSource, RemoveRendererFlushesAndDetachesOnlyForARenderer)
{
    VideoSource source;
    mediaflux::QVQTSurfaceItem item;
    source.setRenderItem(&item);
    source.OnFrame(frameOf(testPicture(16, 16, 1)));
    processEvents();
    ASSERT_NE(source.currentFrame(), nullptr);
    source.removeRenderer(nullptr);
    EXPECT_NE(source.currentFrame(), nullptr);
    EXPECT_EQ(source.getRenderItem(), &item);
    source.removeRenderer(&item);
    EXPECT_EQ(source.currentFrame(), nullptr);
    EXPECT_EQ(source.getRenderItem(), nullptr);
}
