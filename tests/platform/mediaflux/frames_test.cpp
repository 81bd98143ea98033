// Frames, the conditional sync and the video source without a display.
#include "platform/mediaflux/mediaflux.h"
#include "platform/mediaflux/qtmediafluxvideodecoder.h"
#include "platform/mediaflux/qtvideosource.h"
#include "platform/mediaflux/qvconditionalsync.h"
#include "platform/mediaflux/videoframe.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace mediaflux;

namespace {

// The source rows are padded and the expected blocks are not, so each case checks both that
// padding is dropped and that the chroma planes land in the order of the format.
TEST(VideoDataFrame, CopiesPlanesIntoItsLayoutsOrder)
{
    // 4x2 picture with padded source strides; every plane byte is distinct.
    const uint8_t y[2 * 8] = {1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 0, 0, 0, 0};
    // Chroma is halved both ways, so a 4x2 picture has 2x1 samples per plane. The two trailing
    // zeros are padding up to the stride of 4 and must not turn up in the block.
    const uint8_t u[4] = {20, 21, 0, 0};
    const uint8_t v[4] = {30, 31, 0, 0};
    struct Case {
        ColorFormat format;
        std::vector<uint8_t> block;
    };
    const Case cases[] = {
        {COLOR_FORMAT_YUV420P, {1, 2, 3, 4, 5, 6, 7, 8, 20, 21, 30, 31}},
        {COLOR_FORMAT_I420, {1, 2, 3, 4, 5, 6, 7, 8, 20, 21, 30, 31}},
        {COLOR_FORMAT_YV12, {1, 2, 3, 4, 5, 6, 7, 8, 30, 31, 20, 21}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // After the planes come their strides, 8, 4 and 4, then the picture's width 4 and height
        // 2. The copy is packed, so the frame's own stride becomes 4 rather than 8.
        VideoDataFrame frame(y, u, v, 8, 4, 4, 4, 2, c.format, 1234, true);
        ASSERT_TRUE(frame.isValid());
        EXPECT_EQ(frame.stride, 4);
        EXPECT_EQ(frame.timestamp, 1234);
        EXPECT_EQ(std::vector<uint8_t>(frame.data, frame.data + c.block.size()), c.block);
        // Planes 1 and 2 are always U and V, whatever the storage order.
        EXPECT_EQ(frame.plane(1)[0], 20);
        // In YV12 the V bytes sit at offset 8 and the U bytes at 10, so plane(2) has to point
        // before plane(1) there.
        EXPECT_EQ(frame.plane(2)[0], 30);
    }
    // Borrowing another's planes would leave the frame dangling.
    EXPECT_FALSE(VideoDataFrame(y, u, v, 8, 4, 4, 4, 2, COLOR_FORMAT_YUV420P, 0, false).isValid());
    // With no known layout there is nowhere to put the planes, so even a copying frame ends up
    // invalid.
    EXPECT_FALSE(VideoDataFrame(y, u, v, 8, 4, 4, 4, 2, COLOR_FORMAT_UNKNOWN, 0, true).isValid());
}

TEST(VideoDataFrame, SingleBufferIsAdoptedOrCopied)
{
    const int w = 6, stride = 8, h = 4;
    // The size counts whole strides, not the width of 6: 8 * 4 = 32 bytes of luma plus 16 of
    // interleaved chroma make 48.
    const size_t size = frameBufferSize(COLOR_FORMAT_NV12, stride, h);
    ASSERT_EQ(size, static_cast<size_t>(stride * h + stride * h / 2));
    // The adopting frame takes this block over and frees it at the end of the inner scope, so the
    // test must not touch or free it after that.
    auto* buffer = static_cast<uint8_t*>(std::malloc(size));
    for (size_t i = 0; i < size; ++i)
        buffer[i] = static_cast<uint8_t>(i);
    {
        // Adopted: freed with the frame (ASan reports a leak otherwise).
        auto adopted = std::make_shared<VideoDataFrame>(buffer, w, stride, h, COLOR_FORMAT_NV12, 7, false);
        EXPECT_EQ(adopted->data, buffer);
        EXPECT_EQ(adopted->plane(1), buffer + stride * h);
        // NV12 interleaves U and V in plane 1, which leaves no third plane. A chroma row holds
        // half as many pairs of bytes, hence the same stride as luma.
        EXPECT_EQ(adopted->plane(2), nullptr);
        EXPECT_EQ(adopted->planeStride(1), stride);
        // The copy is made while the adopted frame is still alive, because that frame's block is
        // the source here and in the comparison below.
        auto copied = std::make_shared<VideoDataFrame>(buffer, w, stride, h, COLOR_FORMAT_NV12, 7, true);
        EXPECT_NE(copied->data, buffer);
        EXPECT_EQ(std::memcmp(copied->data, buffer, size), 0);
    }
    // Kept by the caller when the frame is told it does not own the block.
    auto* kept = static_cast<uint8_t*>(std::malloc(size));
    {
        VideoDataFrame frame(kept, w, stride, h, COLOR_FORMAT_NV12, 0, false);
        // This has to happen before the scope closes. Otherwise the frame would free the block,
        // and the write and the free below would hit released memory.
        frame.ownsData = false;
    }
    kept[0] = 1;
    std::free(kept);
    // A stride narrower than the picture is refused, and an adopted block still freed.
    EXPECT_FALSE(VideoDataFrame(static_cast<uint8_t*>(std::malloc(16)), 8, 4, 2, COLOR_FORMAT_NV12, 0, false)
                     .isValid());
}

TEST(EncodedVideoFrame, CopiesOrBorrows)
{
    uint8_t bytes[3] = {1, 2, 3};
    EncodedVideoFrame copied(bytes, 3, 99, 640, 480, true);
    EncodedVideoFrame borrowed(bytes, 3, 99, 640, 480, false);
    // Changing the source after construction tells the two apart: the copy still reads 1, while
    // the borrower points at the changed bytes.
    bytes[0] = 9;
    EXPECT_EQ(copied.data()[0], 1);
    EXPECT_EQ(borrowed.data(), bytes);
    EXPECT_EQ(copied.size(), 3u);
    EXPECT_EQ(copied.timestamp, 99);
    EXPECT_FALSE(copied.isCodecConfig);
}

TEST(QVConditionalSync, SignalIsNotLostAndTimedWaitEnds)
{
    QVConditionalSync early;
    EXPECT_TRUE(early.isValid());
    // The signal comes before anyone waits. If it were lost, the unlimited wait below would hang;
    // the wait(0) after it shows that a wait does not use the signal up.
    early.signal();
    early.wait();
    EXPECT_TRUE(early.wait(0));

    QVConditionalSync never;
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(never.wait(50));
    // The bound is a little under the 50 ms asked for, leaving room for coarse timers.
    EXPECT_GE(timer.elapsed(), 45);

    QVConditionalSync late;
    std::thread signaller([&] {
        QThread::msleep(30);
        late.signal();
    });
    EXPECT_TRUE(late.wait(10000));
    signaller.join();
}

// Takes no lock: the test reads the lists only after joining the thread that delivered the frames.
class RecordingCapturer : public FrameCapturer {
public:
    void onDecodedFrame(const std::shared_ptr<VideoDataFrame>& frame, int orientation) override
    {
        frames.push_back(frame);
        orientations.push_back(orientation);
        // Kept for comparing addresses only, since the delivering thread may have ended by the
        // time this is read.
        thread = QThread::currentThread();
    }
    std::vector<std::shared_ptr<VideoDataFrame>> frames;
    std::vector<int> orientations;
    QThread* thread = nullptr;
};

// The width doubles as the stride, so rows have no padding. The frame must copy, because the block
// dies on return.
std::shared_ptr<VideoDataFrame> grayFrame(int w, int h)
{
    std::vector<uint8_t> block(frameBufferSize(COLOR_FORMAT_YUV420P, w, h), 128);
    return std::make_shared<VideoDataFrame>(block.data(), w, w, h, COLOR_FORMAT_YUV420P, 0, true);
}

TEST(QTVideoSource, KeepsLatestFrameAndFeedsCapturerOnDeliveringThread)
{
    initialize();
    QTVideoSource source;
    RecordingCapturer capturer;
    source.setFrameCapturer(&capturer);
    EXPECT_EQ(source.getFrameCapturer(), &capturer);
    QSignalSpy updated(&source, &QTVideoSource::frameUpdated);

    // Frames from a decoder thread while this thread is busy: one notice, on
    // this thread, for the newest.
    auto frame = grayFrame(16, 8);
    frame->rotation = 90;
    std::thread deliverer([&] {
        for (int i = 0; i < 50; ++i)
            source.setFrame(grayFrame(16, 8));
        source.setFrame(frame);
    });
    deliverer.join();
    // The notice is queued to this thread, so nothing arrives until events are processed, and then
    // the 51 frames yield a single one.
    EXPECT_EQ(updated.count(), 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(updated.count(), 1);
    EXPECT_EQ(source.currentFrame(), frame);
    // Unlike the notice, the capturer hook is not merged: 50 frames from the loop plus the rotated
    // one make 51.
    ASSERT_EQ(capturer.frames.size(), 51u);
    EXPECT_EQ(capturer.orientations.back(), 90);
    EXPECT_NE(capturer.thread, QThread::currentThread());
    // A frame set after the first notice was handled must raise a new one, even though it is the
    // same frame again.
    std::thread(&QTVideoSource::setFrame, &source, frame).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(updated.count(), 2);
    // Drops the capturer's references too, so that the use count of 1 after the flush proves the
    // source let go of its own.
    capturer.frames.clear();

    // Empty or invalid frames are ignored; flush lets go of the frame.
    source.setFrame(nullptr);
    source.setFrame(std::make_shared<VideoDataFrame>(nullptr, 0, 0, 0, COLOR_FORMAT_NV12, 0, true));
    EXPECT_TRUE(capturer.frames.empty());
    source.flush();
    EXPECT_EQ(source.currentFrame(), nullptr);
    EXPECT_EQ(frame.use_count(), 1);
    source.setFrameCapturer(nullptr);
    source.setFrame(grayFrame(16, 8));
    EXPECT_TRUE(capturer.frames.empty());
    EXPECT_EQ(source.getRenderItem(), nullptr);
}

TEST(Mediaflux, FramesCrossThreadsInQueuedSignals)
{
    initialize();
    // Qt finds a type by the text of its name, so the qualified and the short spelling each need a
    // registration.
    EXPECT_NE(QMetaType::type("std::shared_ptr<mediaflux::VideoDataFrame>"), QMetaType::UnknownType);
    EXPECT_NE(QMetaType::type("std::shared_ptr<VideoDataFrame>"), QMetaType::UnknownType);
    QTMediafluxVideoDecoder emitter;
    QThread worker;
    worker.start();
    QObject receiver;
    receiver.moveToThread(&worker);
    // Atomic because the worker thread writes it while this thread polls. The local frame keeps
    // the picture alive, so the address stays comparable.
    std::atomic<VideoDataFrame*> received{nullptr};
    QObject::connect(&emitter, &QTMediafluxVideoDecoder::decodedVideoFrame, &receiver,
                     [&](std::shared_ptr<VideoDataFrame> f) { received = f.get(); }, Qt::QueuedConnection);
    auto frame = grayFrame(4, 4);
    Q_EMIT emitter.decodedVideoFrame(frame);
    for (int i = 0; i < 500 && !received; ++i)
        QThread::msleep(10);
    // The worker is stopped before the locals that the lambda captures by reference go out of
    // scope.
    worker.quit();
    worker.wait();
    EXPECT_EQ(received.load(), frame.get());
}

class SlowCapturer : public FrameCapturer {
public:
    void onDecodedFrame(const std::shared_ptr<VideoDataFrame>& frame, int) override
    {
        QThread::usleep(200);
        last = frame->width; // touches the capturer while the hook runs
    }
    int last = 0;
};

// Clearing the capturer must wait for a hook already running, as the delete follows at once and
// the hook still writes to the object after its sleep.
TEST(QTVideoSource, CapturerMayBeDeletedOnceClearedWhileFramesFlow)
{
    QTVideoSource source;
    std::atomic<bool> done{false};
    std::thread deliverer([&] {
        auto frame = grayFrame(8, 8);
        while (!done)
            source.setFrame(frame);
    });
    for (int i = 0; i < 200; ++i) {
        auto* capturer = new SlowCapturer();
        source.setFrameCapturer(capturer);
        // Shorter than the hook's 200 microseconds, so the clearing tends to fall in the middle of
        // a call.
        QThread::usleep(100);
        source.setFrameCapturer(nullptr);
        delete capturer;
    }
    done = true;
    deliverer.join();
}

TEST(QTVideoSource, DestroyedWithQueuedFramesInFlight)
{
    initialize();
    for (int round = 0; round < 5; ++round) {
        QTMediafluxVideoDecoder emitter;
        auto* source = new QTVideoSource();
        QObject::connect(&emitter, &QTMediafluxVideoDecoder::decodedVideoFrame, source, &QTVideoSource::setFrame,
                         Qt::QueuedConnection);
        std::thread producer([&] {
            for (int i = 0; i < 200; ++i)
                Q_EMIT emitter.decodedVideoFrame(grayFrame(16, 16));
        });
        QCoreApplication::processEvents();
        // Runs on the source's own thread, so no queued slot is executing in it. Qt discards the
        // events still posted to it and breaks the connection, while the producer may still be
        // emitting.
        delete source; // queued frames still wait for it
        // The emitter must outlive the producer, so the join comes before the round ends.
        producer.join();
        QCoreApplication::processEvents();
    }
}

} // namespace
