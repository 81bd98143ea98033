// The hand-over of decoded frames to the mediaflux source: which buffers pass,
// which are copied, which are dropped, and the frame-rate reports.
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

TEST(VideoSource, BufferKindsDecideBetweenPassingCopyingAndDropping)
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

    // I420 and native buffers are copied, with their rotation.
    for (const auto& buffer : {std::shared_ptr<VideoFrameBuffer>(planes),
                               std::shared_ptr<VideoFrameBuffer>(std::make_shared<NativeBuffer>(planes))}) {
        auto copy = toMediafluxFrame(frameOf(buffer, kVideoRotation_270));
        ASSERT_TRUE(copy);
        EXPECT_NE(copy->data, planes->DataY());
        EXPECT_EQ(mediatest::frameMd5(*copy), md5);
        EXPECT_EQ(copy->rotation, 270);
        EXPECT_EQ(copy->timestamp, 123000);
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
