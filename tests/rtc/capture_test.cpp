/*
 * Checks the capture side of the engine, from device listing, scaling and pixel conversion up to
 * tracks and the camera manager. In the Active Display tests the test thread pushes NV12 frames
 * into a module, whose capture thread converts them to I420 and delivers them to a registered
 * sink, where the test waits for them and inspects them. Since delivery happens on another thread,
 * a sink has to outlive the module or be removed from its source first. The converter test calls
 * the conversion functions directly, on destinations that end at a guard page. The engine tests
 * share one core instance, initialised before each test and shut down after it.
 */
#include "rtc/activedisplayvideocaptureimpl.h"
#include "rtc/cameramanager.h"
#include "rtc/capturedeviceinfo.h"
#include "rtc/capturertracksource.h"
#include "rtc/desktopscale.h"
#include "rtc/sendbranch.h"
#include "rtc/videocapturer.h"
#include "rtc/webrtccore.h"

#include "framecollector.h"
#include "guardedbuffer.h"
#include "logcapture.h"
#include "nv12frame.h"
#include "testcamera.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>

using namespace qvrtc;

namespace {

// The default size of 0 x 0 leaves the picture size open: the Active Display tests start with it
// and then push frames of several sizes. The rate of 15 is read back through CaptureSettings in a
// later test, so the two values must change together.
CaptureCapability i420Mode(int width = 0, int height = 0)
{
    CaptureCapability mode;
    mode.width = width;
    mode.height = height;
    mode.maxFPS = 15;
    mode.videoType = int(VideoType::kI420);
    return mode;
}

} // namespace

// The tighter side sets the scale and fractions are cut off. For 2560x1600 the height decides:
// 1080 / 1600 = 0.675, and 2560 * 0.675 = 1728. For 1080x1920 the width comes to 607.5 and is sent
// as 607. A picture without width yields a default QSize, which is invalid (-1 x -1) and not 0 x
// 0.
TEST(DesktopScale, FitsTheMaximumWithoutScalingUp)
{
    const QSize maximum(1920, 1080);
    const struct {
        QSize picture;
        QSize sent;
    } cases[] = {
        {{3840, 2160}, {1920, 1080}}, {{2560, 1600}, {1728, 1080}}, {{1280, 720}, {1280, 720}},
        {{1920, 1080}, {1920, 1080}}, {{1080, 1920}, {607, 1080}},  {{0, 1080}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scaledDesktopSize(c.picture, maximum), c.sent) << c.picture.width() << "x" << c.picture.height();
}

TEST(CaptureDeviceInfo, ListsOnlyTheLogicalDevices)
{
    CameraDeviceInfo camera;
    DesktopDeviceInfo desktop;
    WindowDeviceInfo window;
    ActiveDisplayDeviceInfo activeDisplay;
    const struct {
        CaptureDeviceInfo* info;
        uint32_t index;
        const char* name; // null: refused
        const char* id;
    } cases[] = {
        {&camera, 0, "Camera", "CameraId"},       {&camera, 1, nullptr, nullptr},
        {&desktop, 0, "Desktop", "DesktopId"},    {&window, 0, "Window", "WindowId"},
        {&activeDisplay, 0, "ADScreen", "ADScreenId"}, {&activeDisplay, 1, "ADCamera", "ADCameraId"},
        {&activeDisplay, 2, nullptr, nullptr},
    };
    // One buffer pair per case, so a name left by an earlier row can't satisfy a later one.
    for (const auto& c : cases) {
        char name[256];
        char id[256];
        // Filled with a non-zero byte so that the check of name[255] means something: a plain
        // string copy would leave 'x' there, and only a call that also clears or terminates the
        // end of the buffer passes.
        std::memset(name, 'x', sizeof name);
        const int result = c.info->GetDeviceName(c.index, name, sizeof name, id, sizeof id);
        if (!c.name) {
            EXPECT_EQ(result, -1);
            continue;
        }
        EXPECT_EQ(result, 0);
        EXPECT_STREQ(name, c.name);
        EXPECT_STREQ(id, c.id);
        EXPECT_EQ(name[255], 0);
    }
    // Two empty modes for any id, except that Active Display knows only its own.
    EXPECT_EQ(camera.CreateCapabilityMap("anything"), 2);
    CaptureCapability mode;
    // Indexes 0 and 1 are valid, matching the count of 2 from CreateCapabilityMap; index 2, one
    // past the end, is refused below.
    EXPECT_EQ(desktop.GetCapability("DesktopId", 1, mode), 0);
    EXPECT_EQ(mode.width, 0);
    EXPECT_EQ(mode.videoType, int(VideoType::kARGB));
    EXPECT_EQ(activeDisplay.CreateCapabilityMap("DesktopId"), -1);
    EXPECT_EQ(activeDisplay.CreateCapabilityMap("ADCameraId"), 2);
    EXPECT_EQ(desktop.GetCapability("DesktopId", 2, mode), -1);
}

class ActiveDisplay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Registered before the start, so the first delivered frame already has a receiver.
        module.RegisterCaptureDataCallback(&sink);
        ASSERT_EQ(module.StartCapture(i420Mode()), 0);
    }
    // The sink outlives the module, whose capture thread delivers to it until it stops.
    FrameCollector sink;
    ActiveDisplayVideoCaptureImpl module {"ADScreenId"};
};

TEST_F(ActiveDisplay, ConvertsNv12ToI420WithOddSizes)
{
    // Odd sizes exercise the rounding of the chroma planes: 7x5 has 4x3 chroma samples, and 1x1
    // still has one U and one V. 8x6 is the even control case.
    for (const QSize size : {QSize(7, 5), QSize(8, 6), QSize(1, 1), QSize(33, 17)}) {
        const int w = size.width();
        const int h = size.height();
        const auto frame = nv12Frame(w, h, 42);
        // Taken before the push, because the capture thread may deliver the frame before
        // onFrameReceived returns.
        const int before = sink.count();
        module.onFrameReceived(frame, 0);
        ASSERT_TRUE(sink.waitFor([&] { return sink.count() > before; }, 5000));
        const auto out = sink.last();
        ASSERT_EQ(out->width(), w);
        ASSERT_EQ(out->height(), h);
        // Chroma width rounded up, so the last odd column keeps its own sample; w / 2 would leave
        // that column unchecked.
        const int cw = (w + 1) / 2;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(out->DataY()[y * out->StrideY() + x], frame->plane(0)[y * frame->stride + x]) << w << "x" << h;
        }
        for (int y = 0; y < (h + 1) / 2; ++y) {
            for (int x = 0; x < cw; ++x) {
                // NV12 interleaves chroma as U, V pairs, hence two bytes per sample, while its
                // rows use the same stride as luma. For x = 3 the pair lies at bytes 6 and 7 of
                // the row.
                const uint8_t* uv = frame->plane(1) + y * frame->stride + 2 * x;
                ASSERT_EQ(out->DataU()[y * out->StrideU() + x], uv[0]) << w << "x" << h;
                ASSERT_EQ(out->DataV()[y * out->StrideV() + x], uv[1]) << w << "x" << h;
            }
        }
    }
}

TEST_F(ActiveDisplay, RepeatsTheLastFrameWhileNothingNewArrives)
{
    module.onFrameReceived(nv12Frame(64, 48, 7), 0);
    ASSERT_TRUE(sink.waitFor([&] { return sink.count() >= 1; }, 5000));
    // Kept to be compared by pointer at the end, which tells a reused buffer from an equal copy.
    const auto converted = sink.last();
    // About two a second: at least two repeats within a generous deadline...
    EXPECT_TRUE(sink.waitFor([&] { return sink.count() >= 3; }, 6000)) << sink.count();
    // ...and not a flood: over one second at most a few.
    const int before = sink.count();
    QThread::msleep(1000);
    EXPECT_LE(sink.count() - before, 4);
    EXPECT_EQ(sink.size(), QSize(64, 48));
    // Each repeat hands on the buffer converted the first time.
    EXPECT_EQ(sink.last(), converted);
}

TEST_F(ActiveDisplay, RefusesUnknownFormatsAndFramesWhileStopped)
{
    LogCapture log;
    uint8_t* block = static_cast<uint8_t*>(std::calloc(16 * 16 * 2, 1));
    // The value 5 is cast straight to the enum to get a format the module doesn't handle. The log
    // is read with no wait, so the refusal has to happen inside onFrameReceived and not later on
    // the capture thread.
    module.onFrameReceived(std::make_shared<mediaflux::VideoDataFrame>(block, 16, 16, 16, mediaflux::ColorFormat(5),
                                                                       0, false),
                           0);
    EXPECT_TRUE(log.contains("Warning: Incorrect format: 5")) << log.lines().join('\n').toStdString();

    // After a stop a frame must be dropped and not queued, or a later start would begin with a
    // stale picture. The settings of the last start stay readable.
    module.StopCapture();
    EXPECT_FALSE(module.CaptureStarted());
    module.onFrameReceived(nv12Frame(8, 8, 0), 0);
    EXPECT_TRUE(log.contains("Capture is not started."));
    EXPECT_FALSE(module.hasPendingFrame());
    CaptureCapability settings;
    module.CaptureSettings(settings);
    EXPECT_EQ(settings.maxFPS, 15);
}

// Covers the indirect route, where a VideoCapturer passes decoded frames on to the module it is
// attached to. A null frame is refused by the capturer itself, even with no module attached.
TEST_F(ActiveDisplay, TakesFramesFromTheCapturerItIsGiven)
{
    LogCapture log;
    VideoCapturer capturer;
    capturer.onDecodedFrame(nullptr, 0);
    EXPECT_TRUE(log.contains("The frame is not valid."));

    module.setVideoCapturer(&capturer);
    EXPECT_TRUE(module.hasSource());
    capturer.onDecodedFrame(nv12Frame(16, 16, 1), 90);
    ASSERT_TRUE(sink.waitFor([&] { return sink.count() >= 1; }, 5000));

    // Detached while both objects live: the capturer is local to this test and is destroyed before
    // the fixture's module.
    module.setVideoCapturer(nullptr);
    EXPECT_FALSE(module.hasSource());
    module.StopCapture();
    capturer.onDecodedFrame(nv12Frame(16, 16, 2), 0);
    EXPECT_FALSE(module.hasPendingFrame());
}

namespace {

// An NV12 frame whose first two luma bytes carry `tag`.
std::shared_ptr<mediaflux::VideoDataFrame> taggedFrame(int tag)
{
    // The tag is split over two luma bytes, low byte first, and luma passes through the conversion
    // unchanged, so tagOf can rebuild it. Tag 300 is stored as 44 and 1, and 44 | 1 << 8 gives 300
    // again. Tags from 0 to 65535 survive the trip.
    auto frame = nv12Frame(16, 16, tag);
    frame->data[0] = uint8_t(tag);
    frame->data[1] = uint8_t(tag >> 8);
    return frame;
}

int tagOf(const VideoFrame& frame)
{
    const auto planes = frame.buffer->ToI420();
    return planes->DataY()[0] | planes->DataY()[1] << 8;
}

// Records each frame's tag and holds the capture thread in OnFrame until the
// test lets one frame through.
class BlockingSink : public VideoSinkInterface
{
public:
    // The tag is recorded and announced before blocking, so the test can see which frame is being
    // held. Waiting on the condition gives up m_lock, which lets waitForFrames and release run in
    // the meantime. Each frame uses up one permit.
    void OnFrame(const VideoFrame& frame) override
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_tags.push_back(tagOf(frame));
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released > 0; });
        --m_released;
    }
    // The tag of the frame the sink holds now, once it holds `count` in all.
    bool waitForFrames(size_t count, int* tag)
    {
        // The count is 1-based and covers all frames since the sink was made, so frame `count` is
        // at index count - 1. On a timeout the result is false and *tag keeps its old value.
        std::unique_lock<std::mutex> lock(m_lock);
        if (!m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_tags.size() >= count; }))
            return false;
        *tag = m_tags[count - 1];
        return true;
    }
    // Permits add up, so one given before a frame arrives isn't lost: that frame passes through
    // without blocking.
    void release(int frames = 1)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_released += frames;
        m_changed.notify_all();
    }
    // Lets every further frame through.
    void open() { release(1 << 30); }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<int> m_tags;
    // Permits not yet used, guarded by m_lock like the tag list.
    int m_released = 0;
};

} // namespace

// The sink is held while bursts of frames arrive: whatever the burst, the next
// frame it gets is the newest pushed, so a viewer never stays behind.
TEST(ActiveDisplayForwarding, HandsOnTheNewestFrameAfterABurst)
{
    BlockingSink sink;
    ActiveDisplayVideoCaptureImpl module {"ADScreenId"};
    // Gone before the module, whose stop waits for the sink, even when an assertion ends the test early.
    struct Opener {
        ~Opener() { sink.open(); }
        BlockingSink& sink;
    } opener {sink};
    module.RegisterCaptureDataCallback(&sink);
    CaptureCapability mode = i420Mode();
    mode.maxFPS = 30;
    ASSERT_EQ(module.StartCapture(mode), 0);
    int tag = 0;
    // This first frame parks the capture thread inside OnFrame. From here on, pushed frames can
    // only pile up in the module until a permit is given.
    module.onFrameReceived(taggedFrame(tag), 0);
    size_t received = 1;
    ASSERT_TRUE(sink.waitForFrames(received, &tag));
    EXPECT_EQ(tag, 0);
    int newest = 0;
    // The bursts push tags 1 to 2, 3 to 7 and 8 to 47. The sink must see 2, 7 and 47, so the tags
    // between them are overwritten and never delivered.
    for (int burst : {2, 5, 40}) {
        for (int i = 0; i < burst; ++i)
            module.onFrameReceived(taggedFrame(++newest), 0);
        EXPECT_TRUE(module.hasPendingFrame());
        // One permit ends the hold on the older frame. The capture thread then takes the pending
        // one and blocks on it in turn, which is why nothing is pending at the end of the round
        // and the next burst starts from the same state.
        sink.release();
        ASSERT_TRUE(sink.waitForFrames(++received, &tag)) << "burst of " << burst;
        EXPECT_EQ(tag, newest) << "burst of " << burst;
        EXPECT_FALSE(module.hasPendingFrame());
    }
}

// Frames pushed far faster than the started rate: over a two-second window the
// module hands on no more than that rate allows (one frame of slack for the
// window's edges, one for the clock).
TEST(ActiveDisplayForwarding, HandsOnAtMostTheStartedRate)
{
    constexpr int kFps = 30;
    constexpr auto kWindow = std::chrono::seconds(2);
    using Clock = std::chrono::steady_clock;
    // Stores arrival times only. They are written on the capture thread under the lock.
    struct TimingSink : VideoSinkInterface {
        void OnFrame(const VideoFrame&) override
        {
            std::lock_guard<std::mutex> lock(m_lock);
            times.push_back(Clock::now());
        }
        std::mutex m_lock;
        std::vector<Clock::time_point> times;
    } sink;
    ActiveDisplayVideoCaptureImpl module {"ADScreenId"};
    module.RegisterCaptureDataCallback(&sink);
    CaptureCapability mode = i420Mode();
    mode.maxFPS = kFps;
    ASSERT_EQ(module.StartCapture(mode), 0);
    const auto frame = taggedFrame(1);
    const auto start = Clock::now();
    // Pushes for half a second longer than the window, since the window opens at the first
    // delivery and not at the first push. A pause of 2 ms gives up to about 500 pushes a second
    // against a rate of 30.
    while (Clock::now() - start < kWindow + std::chrono::milliseconds(500)) {
        module.onFrameReceived(frame, 0);
        QThread::usleep(2000);
    }
    // Stopping first ends the deliveries, so the times can be read below without the lock.
    module.StopCapture();
    ASSERT_FALSE(sink.times.empty());
    const auto first = sink.times.front();
    const auto inWindow = std::count_if(sink.times.begin(), sink.times.end(),
                                        [&](Clock::time_point t) { return t - first < kWindow; });
    // For 30 frames a second the ceiling is 2 * 30 + 2 = 62. The lower bound keeps a module that
    // forwards a single frame, or none after it, from passing.
    EXPECT_LE(inWindow, 2 * kFps + 2);
    EXPECT_GE(inWindow, 2);
}

// An NV12 frame is converted once; the send branches of every viewer get that
// one buffer and wrap its planes without copying them.
TEST(ActiveDisplayForwarding, SendBranchesShareTheOneConvertedBuffer)
{
    gst_init(nullptr, nullptr);
    // Keeps the first buffer it gets and ignores later ones, so a repeated or newer frame can't
    // change what the two sinks are compared on.
    struct PointerSink : VideoSinkInterface {
        void OnFrame(const VideoFrame& frame) override
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (!buffer)
                buffer = frame.buffer->ToI420();
        }
        std::shared_ptr<I420BufferInterface> seen()
        {
            std::lock_guard<std::mutex> lock(m_lock);
            return buffer;
        }
        std::mutex m_lock;
        std::shared_ptr<I420BufferInterface> buffer;
    } first, second;
    auto source = std::make_shared<CapturerTrackSource>(ActiveDisplayVcmCapturer::Create(30, 0));
    source->addSink(&first);
    source->addSink(&second);
    // The source holds its module by a general type; the cast reaches onFrameReceived, through
    // which the test injects its frame.
    auto module = std::dynamic_pointer_cast<ActiveDisplayVideoCaptureImpl>(source->captureModule());
    ASSERT_TRUE(module);
    const auto frame = nv12Frame(33, 17, 5);
    module->onFrameReceived(frame, 0);
    // Used just for its timed wait; it is never added to the source.
    FrameCollector wait;
    ASSERT_TRUE(wait.waitFor([&] { return first.seen() && second.seen(); }, 5000));
    // Both sinks are removed before the comparison. The shared pointer from seen() keeps the
    // planes alive on its own.
    source->removeSink(&first);
    source->removeSink(&second);
    const auto planes = first.seen();
    EXPECT_EQ(planes, second.seen());
    // Different memory from the NV12 input shows that a conversion took place; the next check
    // compares the last luma pixel of the 33x17 picture, at x = 32, y = 16.
    EXPECT_NE(planes->DataY(), frame->plane(0));
    EXPECT_EQ(planes->DataY()[32 + 16 * planes->StrideY()], frame->plane(0)[32 + 16 * frame->stride]);

    GstBuffer* wrapped = wrapI420(planes);
    GstVideoInfo info;
    // The info supplies format and size with default strides. gst_video_frame_map prefers the
    // layout in the buffer's video meta when there is one, so the pointers and stride checked
    // below describe the wrapped planes and not the defaults.
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I420, 33, 17);
    GstVideoFrame mapped;
    ASSERT_TRUE(gst_video_frame_map(&mapped, &info, wrapped, GST_MAP_READ));
    EXPECT_EQ(GST_VIDEO_FRAME_PLANE_DATA(&mapped, 0), planes->DataY());
    EXPECT_EQ(GST_VIDEO_FRAME_PLANE_DATA(&mapped, 1), planes->DataU());
    EXPECT_EQ(GST_VIDEO_FRAME_PLANE_DATA(&mapped, 2), planes->DataV());
    EXPECT_EQ(GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, 2), planes->StrideV());
    gst_video_frame_unmap(&mapped);
    gst_buffer_unref(wrapped);
}

namespace {

// I420 planes in the capture modules' layout whose V plane's last row ends
// right before a guard page.
struct GuardedI420 {
    // The V plane's last row counts only its pixels, without stride padding, so the first byte
    // after the picture falls on the guard page. For 5x5 there are 3 chroma rows: five Y strides,
    // then 2 * 3 - 1 = 5 chroma strides, then 3 bytes.
    GuardedI420(int w, int h)
        : height(h)
        , strideY(alignedRowBytes(w))
        , strideUV(alignedRowBytes((w + 1) / 2))
        , chromaRows((h + 1) / 2)
        , block(size_t(strideY) * h + size_t(strideUV) * (2 * chromaRows - 1) + size_t((w + 1) / 2))
    {
    }
    // The pointers lead into block and are valid only as long as this object lives.
    I420Planes planes() const
    {
        uint8_t* u = block.data() + size_t(strideY) * height;
        return {block.data(), strideY, u, strideUV, u + size_t(strideUV) * chromaRows, strideUV};
    }
    // Members are initialised in the order declared here, and block's size is computed from the
    // strides and chromaRows, so block has to stay last.
    const int height;
    const int strideY;
    const int strideUV;
    const int chromaRows;
    GuardedBuffer block;
};

} // namespace

// Every capture-path converter over the table of widths, an odd and an even
// height, its destination ending at a guard page: no write past the picture,
// and the last pixel right.
TEST(CaptureConverters, StayInsideTheirDestinationAtEveryWidth)
{
    // Each converter gets a fresh destination in its own scope, so pixels written by one can't
    // make the check of the next succeed. The last pixel is checked because code that handles a
    // row in blocks tends to go wrong in the remainder.
    for (int w : guardedTableWidths()) {
        for (int h : {5, 6}) {
            const int cw = (w + 1) / 2;
            const int ch = (h + 1) / 2;
            const auto nv12 = nv12Frame(w, h, 0);
            {
                GuardedI420 out(w, h);
                frameToI420(*nv12, out.planes());
                const I420Planes p = out.planes();
                ASSERT_EQ(p.y[(h - 1) * p.strideY + w - 1], nv12->plane(0)[(h - 1) * nv12->planeStride(0) + w - 1])
                    << "NV12 " << w << "x" << h;
                const uint8_t* uv = nv12->plane(1) + (ch - 1) * nv12->planeStride(1) + 2 * (cw - 1);
                ASSERT_EQ(p.u[(ch - 1) * p.strideU + cw - 1], uv[0]) << "NV12 " << w << "x" << h;
                ASSERT_EQ(p.v[(ch - 1) * p.strideV + cw - 1], uv[1]) << "NV12 " << w << "x" << h;
            }
            // The converted picture serves as the source for the I420 case below.
            const auto i420 = toI420Buffer(*nv12);
            ASSERT_TRUE(i420);
            {
                const mediaflux::VideoDataFrame frame(i420->DataY(), i420->DataU(), i420->DataV(), i420->StrideY(),
                                                      i420->StrideU(), i420->StrideV(), w, h,
                                                      mediaflux::COLOR_FORMAT_YUV420P, 0, i420);
                GuardedI420 out(w, h);
                frameToI420(frame, out.planes());
                const I420Planes p = out.planes();
                ASSERT_EQ(p.y[(h - 1) * p.strideY + w - 1], i420->DataY()[(h - 1) * i420->StrideY() + w - 1])
                    << "I420 " << w << "x" << h;
                ASSERT_EQ(p.v[(ch - 1) * p.strideV + cw - 1], i420->DataV()[(ch - 1) * i420->StrideV() + cw - 1])
                    << "I420 " << w << "x" << h;
            }
            {
                // Pure red in B, G, R, A bytes: BT.601 limited Y 82, U 90, V 240.
                std::vector<uint8_t> argb(size_t(w) * h * 4);
                // Blue and green stay at the vector's initial zero; bytes 2 and 3 of each pixel
                // are red and alpha.
                for (size_t i = 0; i < argb.size(); i += 4) {
                    argb[i + 2] = 255;
                    argb[i + 3] = 255;
                }
                GuardedI420 out(w, h);
                argbToI420(argb.data(), w * 4, w, h, out.planes());
                const I420Planes p = out.planes();
                ASSERT_NEAR(p.y[(h - 1) * p.strideY + w - 1], 82, 2) << "ARGB " << w << "x" << h;
                ASSERT_NEAR(p.u[(ch - 1) * p.strideU + cw - 1], 90, 2) << "ARGB " << w << "x" << h;
                ASSERT_NEAR(p.v[(ch - 1) * p.strideV + cw - 1], 240, 2) << "ARGB " << w << "x" << h;
            }
            {
                // A screen picture half as large again, scaled to w x h.
                const QSize from(w + w / 2, h * 2);
                // One uniform colour makes the expected result independent of which source pixels
                // the filter blends. For w = 5, h = 5 the source is 7x10, as w / 2 is cut to 2.
                std::vector<uint32_t> screen(size_t(from.width()) * from.height(), 0xff2060a0u);
                const int stride = alignedRowBytes(w * 4);
                // As with the planes above, the last row has no padding, so writing a full stride
                // there would hit the guard page.
                GuardedBuffer out(size_t(stride) * (h - 1) + size_t(w) * 4);
                scaleDesktopPicture(reinterpret_cast<const uint8_t*>(screen.data()), from.width() * 4, from,
                                    out.data(), stride, QSize(w, h));
                // The bilinear filter's rounding may take a step or two off.
                const uint8_t* last = out.data() + size_t(stride) * (h - 1) + size_t(w - 1) * 4;
                // The bytes of 0xff2060a0 as they lie in memory on a little-endian machine: B, G,
                // R, A.
                const uint8_t expected[4] = {0xa0, 0x60, 0x20, 0xff};
                for (int c = 0; c < 4; ++c)
                    ASSERT_NEAR(last[c], expected[c], 3) << "scale " << w << "x" << h << " byte " << c;
            }
        }
    }
}

class EngineCapture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before init, so the engine has the test camera available from the start and needs no
        // real device.
        core->setCameraSourceFactory(testCameraFactory());
        core->init();
        ASSERT_EQ(core->status(), WebRTCCore::Initialized);
    }
    // The core is a single shared instance, so it is shut down here to let the next SetUp
    // initialise it again. The locals of a test body, such as sinks and managers, are already gone
    // by then.
    void TearDown() override { core->deinit(); }

    static TrackConfig track(TrackType type)
    {
        TrackConfig config;
        config.setType(type);
        config.setScreenId(0);
        config.setUuid(QStringLiteral("capture-track"));
        return config;
    }
    WebRTCCore* core = WebRTCCore::instance();
};

TEST_F(EngineCapture, CameraTrackSendsFramesAndRestartsWithAnotherMode)
{
    const auto camera = core->createTrack(track(TrackType::Camera));
    ASSERT_TRUE(camera && camera->source);
    FrameCollector sink;
    camera->source->addSink(&sink);
    // Waiting for three frames makes sure the camera is running, so the change of mode below is a
    // restart and not a first start.
    ASSERT_TRUE(sink.waitFor([&] { return sink.count() >= 3; }, 10000));

    CaptureCapability mode = i420Mode(640, 480);
    mode.maxFPS = 30;
    // The sink stays attached throughout: frames of the new size must reach it without the track
    // being created again.
    core->setCapability(QStringLiteral("CameraId"), Capability(QStringLiteral("640x480"), mode));
    EXPECT_TRUE(sink.waitFor([&] { return sink.size() == QSize(640, 480); }, 10000)) << sink.size().width();
    camera->source->removeSink(&sink);
}

TEST_F(EngineCapture, ActiveDisplaySourceReachesItsModule)
{
    // The helper needs its qualified name here, because the local variable called track already
    // hides it inside its own initialiser.
    const auto track = core->createTrack(EngineCapture::track(TrackType::ScreenAD));
    ASSERT_TRUE(track && track->source);
    const auto source = std::dynamic_pointer_cast<CapturerTrackSource>(core->activeDisplaySource("ADScreenId"));
    ASSERT_TRUE(source);
    auto module = std::dynamic_pointer_cast<ActiveDisplayVideoCaptureImpl>(source->captureModule());
    ASSERT_TRUE(module);
    // Checked before a sink is added: creating the track is enough to start the capture.
    EXPECT_TRUE(module->CaptureStarted());

    FrameCollector sink;
    source->addSink(&sink);
    module->onFrameReceived(nv12Frame(31, 17, 3), 0);
    EXPECT_TRUE(sink.waitFor([&] { return sink.size() == QSize(31, 17); }, 5000));
    source->removeSink(&sink);
}

// All limits are inclusive. Each refused row breaks one limit by a single step, such as 1921 in
// width or 14 frames a second, so a failure points at the comparison that is off.
TEST(CameraManagerPolicy, OffersOnlyModesUpToFullHdAtFifteenToThirtyFps)
{
    const struct {
        int width, height, fps;
        bool offered;
    } cases[] = {
        {1920, 1080, 30, true}, {640, 480, 15, true},   {1920, 1080, 31, false},
        {640, 480, 14, false},  {1921, 1080, 30, false}, {1920, 1081, 30, false},
    };
    for (const auto& c : cases) {
        CaptureCapability mode = i420Mode(c.width, c.height);
        mode.maxFPS = c.fps;
        EXPECT_EQ(CameraManager::acceptedCapability(mode), c.offered) << c.width << "x" << c.height << "@" << c.fps;
    }
}

TEST_F(EngineCapture, CameraManagerSharesOneSourceAmongItsSinks)
{
    LogCapture log;
    CameraManager manager(core);
    ASSERT_EQ(manager.devices().size(), 1);
    EXPECT_EQ(manager.devices().first().name(), QStringLiteral("Camera"));
    EXPECT_EQ(manager.devices().first().id(), QStringLiteral("CameraId"));
    EXPECT_TRUE(manager.devices().first().capabilities().isEmpty());
    EXPECT_EQ(manager.currentDevice().name(), QStringLiteral("Camera"));

    QSignalSpy started(&manager, &CameraManager::started);
    QSignalSpy stopped(&manager, &CameraManager::stopped);
    FrameCollector sink;
    manager.addSink(&sink);
    // Adding the same sink again must change nothing: one start signal, one log line, and a single
    // removeSink at the end is enough to stop the camera.
    manager.addSink(&sink);
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(log.count("Adding video source to the sinks list."), 1);
    ASSERT_TRUE(sink.waitFor([&] { return sink.count() >= 2; }, 10000));

    // The device is looked up by name: a known name with another id is accepted and restarts the
    // capture, while the known id under an unknown name is refused just below.
    manager.setDevice(VideoDevice(QStringLiteral("Camera"), QStringLiteral("other id"), {}));
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_EQ(started.count(), 2);
    manager.setDevice(VideoDevice(QStringLiteral("Elsewhere"), QStringLiteral("CameraId"), {}));
    EXPECT_TRUE(log.contains("Couldn't set device because it's not in the list."));
    // The refused device must leave the running capture alone, so frames have to keep coming.
    const int before = sink.count();
    EXPECT_TRUE(sink.waitFor([&] { return sink.count() > before; }, 10000));

    manager.removeSink(&sink);
    EXPECT_EQ(stopped.count(), 2);
    // Gives a frame already on its way time to land before the count is taken. The 300 ms that
    // follow would hold about four frames at 15 a second, so a camera still running would show.
    QThread::msleep(200);
    const int afterStop = sink.count();
    QThread::msleep(300);
    EXPECT_EQ(sink.count(), afterStop);
}
