// The Google Cast video renderer under Xvfb: YV12 (format 1) and NV12 (format
// 0) pictures of the same frame look alike on a screen grab by ffmpeg's
// x11grab, format 5 fills the window, other formats show nothing and every
// picture comes back once.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "h264testsupport.h"
#include "libs/mediaframework/videorenderer.h"
#include "libs/platform/frametypes.h"

using namespace orvanti::rembrel::sdk;
using namespace std::chrono_literals;

namespace {

// Counts returns per buffer and in total. One mutex guards both counts, so pictures may come back
// on a different thread from the one that waits.
class CountingOwner : public RembrelFrameCompletionInterface {
public:
    void VideoFrameComplete(RembrelFrameBuffer* b) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++returns_[b];
        ++total_;
        changed_.notify_all();
    }
    void AudioFrameComplete(RembrelFrameBuffer*) override {}
    // The total runs from construction and is not reset, so n is cumulative: a second picture
    // needs WaitFor(2). The predicate is tested before sleeping, so a return that came earlier is
    // not missed. The result is false after 30 seconds.
    bool WaitFor(int n)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, 30s, [&] { return total_ >= n; });
    }
    // An unknown buffer gives 0, because the map lookup inserts a zero entry; that is also why
    // this method is not const.
    int Returns(RembrelFrameBuffer* b)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return returns_[b];
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<RembrelFrameBuffer*, int> returns_;
    int total_ = 0;
};

// One frame of one colour in either layout: the left half red, the right
// half blue, so swapped chroma shows.
struct Frame {
    // buffer.data points into bytes, so a copied Frame would still refer to the pixels of the
    // original.
    Frame(int w, int h, bool yv12, CountingOwner* owner) : bytes(Nv12LayoutFor(w, h).bytes)
    {
        const Nv12Layout l = Nv12LayoutFor(w, h);
        std::memset(bytes.data(), 0, bytes.size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                bytes[size_t(y) * l.pitch + x] = x < w / 2 ? 81 : 41;
        // Chroma begins after the layout's lumaRows, not after h rows, so any padding rows in the
        // layout are skipped.
        uint8_t* chroma = bytes.data() + size_t(l.pitch) * l.lumaRows;
        for (int y = 0; y < l.chromaRows; ++y)
            for (int x = 0; x < (w + 1) / 2; ++x) {
                // One chroma sample spans two pixels, so the colour edge lies at w / 4 here. With
                // w = 640, chroma columns 0 to 159 cover luma columns 0 to 319, the half that got
                // luma 81.
                const bool left = x < w / 4;
                const uint8_t u = left ? 90 : 240;
                const uint8_t v = left ? 240 : 110;
                // YV12 stores the whole V plane and then the whole U plane, each at half the
                // pitch; NV12 interleaves U and V at the full pitch. Both take pitch x chromaRows
                // bytes, so one layout sizes either kind. With a pitch of 640 and 180 chroma rows,
                // U starts 320 x 180 = 57,600 bytes after V.
                if (yv12) {
                    chroma[size_t(y) * (l.pitch / 2) + x] = v;
                    chroma[size_t(l.pitch / 2) * l.chromaRows + size_t(y) * (l.pitch / 2) + x] = u;
                } else {
                    chroma[size_t(y) * l.pitch + 2 * x] = u;
                    chroma[size_t(y) * l.pitch + 2 * x + 1] = v;
                }
            }
        buffer.sampleRateOrWidth = w;
        buffer.channelsOrHeight = h;
        buffer.data = bytes.data();
        buffer.dataSize = int32_t(bytes.size());
        buffer.dataType = yv12 ? ENUM_INTERFACE_DATA_RAW_DX9_YV12 : ENUM_INTERFACE_DATA_RAW_DX9_NV12;
        buffer.owner = owner;
    }
    std::vector<uint8_t> bytes;
    RembrelFrameBuffer buffer;
};

// Reads the screen from its top left corner, so the picture has to be shown there. A good 640x360
// grab is 640 x 360 x 3 = 691,200 bytes; ffmpeg's errors are discarded, so callers must check the
// size before they read pixels.
std::vector<uint8_t> Grab(int w, int h)
{
    const char* display = std::getenv("DISPLAY");
    const std::string out = h264test::Run("ffmpeg -nostdin -v error -f x11grab -video_size " + std::to_string(w) +
                                          "x" + std::to_string(h) + " -i " + std::string(display ? display : "") +
                                          "+0,0 -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
    return std::vector<uint8_t>(out.begin(), out.end());
}

// Shows the picture twice (the second time the window is surely mapped) and grabs the window.
std::vector<uint8_t> Show(VideoRenderingFormat format, Frame& frame, CountingOwner& owner, int w, int h)
{
    // The renderer lives until the function returns, so the grab is taken while it still exists.
    // The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
    RembrelVideoRenderer renderer;
    EXPECT_EQ(renderer.Init(nullptr, nullptr, w, h, format), 0);
    EXPECT_EQ(renderer.RenderFrame(&frame.buffer), 0);
    // The same buffer is submitted again below, so it has to be back first. This count also
    // requires an owner that has seen no other picture.
    EXPECT_TRUE(owner.WaitFor(1));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(renderer.RenderFrame(&frame.buffer), 0);
    EXPECT_TRUE(owner.WaitFor(2));
    return Grab(w, h);
}

// There is no bounds check. In a 640 wide grab, (540, 180) is at byte (180 x 640 + 540) x 3 =
// 347,220.
const uint8_t* Pixel(const std::vector<uint8_t>& rgb, int w, int x, int y)
{
    return rgb.data() + (size_t(y) * w + x) * 3;
}

} // namespace

TEST(CastVideoRendererTest, Yv12AndNv12OfTheSameFrameLookAlike)
{
    constexpr int kW = 640, kH = 360;
    CountingOwner nv12Owner, yv12Owner;
    Frame nv12(kW, kH, false, &nv12Owner);
    Frame yv12(kW, kH, true, &yv12Owner);
    const auto a = Show(VIDEO_RENDERING_FORMAT_DIRECT3D9, nv12, nv12Owner, kW, kH);
    const auto b = Show(VIDEO_RENDERING_FORMAT_YUV, yv12, yv12Owner, kW, kH);
    // These size checks must stop the test, since Pixel would read past the end of a short grab.
    ASSERT_EQ(a.size(), size_t(kW) * kH * 3);
    ASSERT_EQ(b.size(), a.size());
    // One point well inside each half and one near each of two opposite corners, so an offset or a
    // bar in one of the pictures shows too. The tolerance of 6 leaves room for rounding in the two
    // conversion paths.
    for (const auto& [x, y] : {std::pair{100, 180}, std::pair{540, 180}, std::pair{10, 10}, std::pair{630, 350}}) {
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(Pixel(a, kW, x, y)[c], Pixel(b, kW, x, y)[c], 6) << x << "," << y << " channel " << c;
    }
    // The left half is red and the right half blue: swapped chroma would not be.
    EXPECT_GT(Pixel(b, kW, 100, 180)[0], 200);
    EXPECT_LT(Pixel(b, kW, 100, 180)[2], 60);
    EXPECT_GT(Pixel(b, kW, 540, 180)[2], 200);
    EXPECT_LT(Pixel(b, kW, 540, 180)[0], 60);
    EXPECT_EQ(nv12Owner.Returns(&nv12.buffer), 2);
    EXPECT_EQ(yv12Owner.Returns(&yv12.buffer), 2);
}

TEST(CastVideoRendererTest, FullWindowFormatStretchesA4To3PictureOver16To9)
{
    constexpr int kW = 640, kH = 360;
    CountingOwner owner;
    // Keeping the 4:3 shape in a 640 wide window would leave bars of (640 - 480) / 2 = 80 pixels
    // at each side, and both columns checked below would fall inside them.
    Frame frame(480, 360, false, &owner);
    const auto rgb = Show(VIDEO_RENDERING_FORMAT_DIRECT3D11, frame, owner, kW, kH);
    ASSERT_EQ(rgb.size(), size_t(kW) * kH * 3);
    // No bars: the red half reaches the left edge and the blue half the right one.
    EXPECT_GT(Pixel(rgb, kW, 1, 180)[0], 200);
    EXPECT_GT(Pixel(rgb, kW, kW - 2, 180)[2], 200);
}

TEST(CastVideoRendererTest, OtherFormatsShowNothingAndHandEveryPictureBack)
{
    CountingOwner owner;
    // The owner counts by buffer address, so each Frame is allocated separately and stays put
    // while the vector grows. The renderer is declared last and is therefore destroyed before the
    // frames and their owner.
    std::vector<std::unique_ptr<Frame>> frames;
    RembrelVideoRenderer renderer;
    ASSERT_EQ(renderer.Init(nullptr, nullptr, 320, 180, static_cast<VideoRenderingFormat>(7)), 0);
    for (int i = 0; i < 20; ++i) {
        frames.push_back(std::make_unique<Frame>(64, 36, false, &owner));
        ASSERT_EQ(renderer.RenderFrame(&frames.back()->buffer), 0);
    }
    // The total alone could hide one picture returned twice and another not at all, hence the
    // count per buffer that follows.
    ASSERT_TRUE(owner.WaitFor(20));
    for (auto& f : frames)
        EXPECT_EQ(owner.Returns(&f->buffer), 1);
    EXPECT_EQ(renderer.PollEvents(), 0);
}

TEST(CastVideoRendererTest, YuvFormatAllocatesYv12Buffers)
{
    RembrelVideoRenderer renderer;
    ASSERT_EQ(renderer.Init(nullptr, nullptr, 320, 180, VIDEO_RENDERING_FORMAT_YUV), 0);
    CBVideoDataStruct_ d;
    d.width = 640;
    d.height = 360;
    d.size = 640 * 360 * 3 / 2;
    std::vector<RembrelFrameBuffer*> out;
    ASSERT_EQ(renderer.AllocateMemory(d, 3, out), 3);
    for (RembrelFrameBuffer* b : out) {
        EXPECT_EQ(b->dataType, ENUM_INTERFACE_DATA_RAW_DX9_YV12);
        EXPECT_EQ(b->memoryType, 0);
        EXPECT_GE(b->dataSize, d.size);
    }
    // GetFrameBuffer copies rowCount x pitch x 1.5 bytes and names the pitch.
    out[0]->rowCount = 360;
    void* copy = renderer.GetFrameBuffer(out[0]);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(out[0]->pitch, 640);
    // The copy belongs to the caller and is released with free.
    std::free(copy);
    // 361 rows need 361 x 640 x 1.5 = 346,560 bytes, 960 more than the 345,600 requested in
    // d.size, and the expected answer is null instead of a copy.
    out[1]->rowCount = 361;
    EXPECT_EQ(renderer.GetFrameBuffer(out[1]), nullptr);
}
