// The exported video renderer under Xvfb: letterboxing checked on a screen
// grab taken by ffmpeg's x11grab, the full-screen key, and the set-up failure
// path without a display.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <xcb/xcb.h>

#include "h264testsupport.h"
#include "libs/mediaframework/videodecoder.h"
#include "videotestconnection.h"
#include "libs/platform/frametypes.h"
#include "libs/mediaframework/videorenderer.h"

using namespace MF_NAMESPACE;
using namespace std::chrono_literals;
using Buffer = MF_NAME(FrameBuffer);

namespace {

// Upper bound for each wait on a condition or a polled state, so a hand-back that never comes
// fails the test instead of hanging it. Waits end as soon as their condition holds, so the length
// costs nothing on success.
constexpr auto kDeadline = 30s;

// Counts the pictures handed back to it. The hand-back may come from another thread than the one
// waiting, so the count is only touched under the mutex.
class CountingOwner : public MF_NAME(FrameCompletionInterface) {
public:
    void VideoFrameComplete(Buffer*) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++returned_;
        changed_.notify_all();
    }
    void AudioFrameComplete(Buffer*) override {}
    // The count is cumulative and never reset: n is the total since construction, and hand-backs
    // that came before the call count too. After WaitFor(1), the second picture is awaited with
    // WaitFor(2). False means the deadline passed first.
    bool WaitFor(int n)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kDeadline, [&] { return returned_ >= n; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int returned_ = 0;
};

// A picture of one colour (BT.601 limited-range green).
struct SolidPicture {
    // The buffer points into `bytes` and owns nothing, so the picture has to outlive any time the
    // renderer holds it, and a copy of the struct would still point at the first one's bytes.
    SolidPicture(int w, int h, CountingOwner* owner) : bytes(Nv12LayoutFor(w, h).bytes)
    {
        const auto luma = static_cast<size_t>(w) * static_cast<size_t>(h);
        // NV12 is a full plane of luma followed by interleaved Cb, Cr pairs. Y 145, Cb 54, Cr 34
        // convert to about R 0, G 255, B 1, which the limits in IsGreen accept.
        std::memset(bytes.data(), 145, luma);
        for (size_t i = luma; i + 1 < bytes.size(); i += 2) {
            bytes[i] = 54;
            bytes[i + 1] = 34;
        }
        buffer.width = w;
        buffer.height = h;
        buffer.data = bytes.data();
        buffer.size = static_cast<int32_t>(bytes.size());
        buffer.dataType = ENUM_INTERFACE_DATA_RAW_NV12;
        buffer.owner = owner;
    }
    std::vector<uint8_t> bytes;
    Buffer buffer;
};

// Keeps the renderer thread inside the hand-back of one picture until
// released, so the pictures behind it stay queued in the renderer.
class StuckOwner : public MF_NAME(FrameCompletionInterface) {
public:
    void VideoFrameComplete(Buffer*) override
    {
        // Waiting on the condition variable gives up the mutex, so WaitEntered and Release can
        // take it while the renderer thread sits here. Both flags share one variable, hence
        // notify_all on each change.
        std::unique_lock<std::mutex> lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
    }
    void AudioFrameComplete(Buffer*) override {}
    bool WaitEntered()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kDeadline, [&] { return entered_; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The flag is never cleared, so hand-backs after the release return at once. A buffer
        // queued many times over therefore blocks the renderer only the first time.
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool released_ = false;
};

// A small picture whose hand-back keeps the renderer thread in `owner`.
struct StuckPicture : SolidPicture {
    // The base constructor takes a CountingOwner, so it gets null and the real owner is set
    // afterwards, before the buffer can reach a renderer.
    explicit StuckPicture(StuckOwner* owner) : SolidPicture(32, 32, nullptr) { buffer.owner = owner; }
};

// The top-left w x h pixels of the screen as RGB, grabbed by ffmpeg.
std::vector<uint8_t> Grab(int w, int h)
{
    // The offset is appended straight to the display name, so ":5" becomes ":5+0,0". A failed grab
    // gives too few bytes, or none, rather than an error; callers compare the size before they
    // look at pixels.
    const char* display = std::getenv("DISPLAY");
    const std::string out = h264test::Run("ffmpeg -nostdin -v error -f x11grab -video_size " + std::to_string(w) +
                                          "x" + std::to_string(h) + " -i " + std::string(display ? display : "") +
                                          "+0,0 -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
    return std::vector<uint8_t>(out.begin(), out.end());
}

// Rows are packed with three bytes a pixel: in a grab 400 wide, pixel (200, 86) starts at (86 *
// 400 + 200) * 3 = 103800. There is no bounds check, so the caller must have checked the size of
// the grab. The limit of 8 allows for rounding in the colour conversion.
bool IsBlack(const std::vector<uint8_t>& rgb, int w, int x, int y)
{
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3;
    return rgb[i] < 8 && rgb[i + 1] < 8 && rgb[i + 2] < 8;
}

// Same indexing and precondition as IsBlack, with wider limits because the colour has been through
// a YUV to RGB conversion and scaling.
bool IsGreen(const std::vector<uint8_t>& rgb, int w, int x, int y)
{
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3;
    return rgb[i] < 24 && rgb[i + 1] > 230 && rgb[i + 2] < 24;
}

// xcb replies are allocated with malloc and belong to the caller, so they are released with free
// and not delete.
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// The renderer's window, found by its title on a connection of our own.
class ScreenProbe {
public:
    // A null display name makes xcb read DISPLAY, so the probe reaches the same screen that Grab
    // captures.
    ScreenProbe() : c_(xcb_connect(nullptr, nullptr)) {}
    ~ScreenProbe() { xcb_disconnect(c_); }

    // Looks only at direct children of the root window, so it relies on no window manager putting
    // the window inside a frame of its own. Returns 0, which is no valid window id, when nothing
    // matches; the caller may then ask again.
    xcb_window_t FindWindow(const std::string& title)
    {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        ReplyPtr<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, screen->root), nullptr),
                                              &std::free);
        if (!tree)
            return 0;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            // The length of 64 is in units of four bytes, so up to 256 bytes of title are read. A
            // window that vanishes after the tree query yields a null reply and is passed over.
            ReplyPtr<xcb_get_property_reply_t> name(
                xcb_get_property_reply(
                    c_, xcb_get_property(c_, 0, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 64), nullptr),
                &std::free);
            // The property value has no terminating zero, so the string is built with its explicit
            // length.
            if (name && std::string(static_cast<const char*>(xcb_get_property_value(name.get())),
                                    static_cast<size_t>(xcb_get_property_value_length(name.get()))) == title)
                return children[i];
        }
        return 0;
    }

    // The position is relative to the parent, which for a child of the root means screen
    // coordinates. A failed query gives a default rectangle instead of an error.
    VideoRect Geometry(xcb_window_t w)
    {
        ReplyPtr<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr),
                                             &std::free);
        return g ? VideoRect{g->x, g->y, g->width, g->height} : VideoRect{};
    }

    // Compares only the first symbol of each key, the one without modifiers. 0 means not found and
    // cannot be mistaken for a key, because X keycodes start at 8.
    xcb_keycode_t KeyCodeOf(xcb_keysym_t symbol)
    {
        const xcb_setup_t* setup = xcb_get_setup(c_);
        // Both ends of the range are inclusive: 8 to 255 gives 248 keys, which still fits the
        // eight bits of the request.
        const uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
        ReplyPtr<xcb_get_keyboard_mapping_reply_t> map(
            xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, count), nullptr),
            &std::free);
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
        for (int k = 0; k < count; ++k)
            if (syms[k * map->keysyms_per_keycode] == symbol)
                return static_cast<xcb_keycode_t>(setup->min_keycode + k);
        return 0;
    }

    // A mapped window of this connection at the screen's top-left corner.
    xcb_window_t CreateWindow(int w, int h)
    {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        const xcb_window_t id = xcb_generate_id(c_);
        // White, so that black bars in a grab must have been drawn by the renderer and cannot be
        // the window's own background.
        const uint32_t background = screen->white_pixel;
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, id, screen->root, 0, 0, static_cast<uint16_t>(w),
                          static_cast<uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL, &background);
        xcb_map_window(c_, id);
        // Requests sit in the connection's buffer until flushed. Without this the window might not
        // exist yet when the renderer, on a connection of its own, is given its id.
        xcb_flush(c_);
        return id;
    }

    void Unmap(xcb_window_t w)
    {
        xcb_unmap_window(c_, w);
        xcb_flush(c_);
    }

    // Delivers the event straight to the clients that selected key releases on this window, so no
    // keyboard focus is needed. No key press is sent: the release alone has to trigger the
    // renderer.
    void SendKeyRelease(xcb_window_t w, xcb_keycode_t key)
    {
        xcb_key_release_event_t e{};
        e.response_type = XCB_KEY_RELEASE;
        e.detail = key;
        e.event = w;
        e.same_screen = 1;
        xcb_send_event(c_, 0, w, XCB_EVENT_MASK_KEY_RELEASE, reinterpret_cast<const char*>(&e));
        xcb_flush(c_);
    }

private:
    xcb_connection_t* c_;
};

// Waits until the window has the geometry, handling the renderer's events.
bool WaitForGeometry(ScreenProbe& probe, MF_NAME(VideoRenderer)& renderer, xcb_window_t w, const VideoRect& want)
{
    // Key events and resizes pass through the X server asynchronously, so one poll may come too
    // early. Each round lets the renderer handle what has arrived and then asks the server for the
    // real geometry.
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (std::chrono::steady_clock::now() < end) {
        renderer.PollEvents();
        if (probe.Geometry(w) == want)
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

} // namespace

TEST(VideoLetterboxTest, PlacesThePictureWithBars)
{
    struct Case {
        int W, H, w, h;
        VideoRect expect;
    };
    // The 1920x1080 window with a 4:3 picture shows the truncation: 640 * 256 / 480 gives 341,
    // 1080 * 341 / 256 gives 1438, and (1920 - 1438) / 2 leaves 241. Exact arithmetic would give
    // 1440 and 240. A zero window or picture size gives an empty rectangle.
    const Case cases[] = {
        {1000, 1000, 1920, 1080, {0, 219, 1000, 562}},
        {1000, 500, 1080, 1920, {359, 0, 281, 500}},
        {1920, 1080, 1280, 720, {0, 0, 1920, 1080}},
        {1280, 1024, 1920, 1080, {0, 152, 1280, 720}},
        {800, 600, 640, 480, {0, 0, 800, 600}},
        {1920, 1080, 640, 480, {241, 0, 1438, 1080}}, // 4:3 is 341/256 in 8.8
        {0, 600, 640, 480, {0, 0, 0, 0}},
        {800, 600, 0, 480, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const VideoRect r = LetterboxRect(c.W, c.H, c.w, c.h);
        EXPECT_EQ(r, c.expect) << c.W << "x" << c.H << " " << c.w << "x" << c.h << " -> " << r.x << "," << r.y
                               << " " << r.width << "x" << r.height;
    }
}

TEST(VideoRendererTest, ShowsThePictureLetterboxedOnTheScreen)
{
    struct Case {
        int windowW, windowH, pictureW, pictureH;
        VideoRect drawn;
    };
    // One case with bars above and below and one with bars at the sides. The rectangles are the
    // ones LetterboxRect is tested for above, here checked on real pixels.
    const Case cases[] = {
        {1000, 1000, 1920, 1080, {0, 219, 1000, 562}},
        {1000, 500, 1080, 1920, {359, 0, 281, 500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pictureW) + "x" + std::to_string(c.pictureH));
        // Owner and picture are declared before the renderer, so the renderer is destroyed first
        // and never holds a buffer whose memory is gone.
        CountingOwner owner;
        SolidPicture picture(c.pictureW, c.pictureH, &owner);
        MF_NAME(VideoRenderer) renderer;
        ASSERT_EQ(renderer.Init(nullptr, nullptr, c.windowW, c.windowH, VIDEO_RENDERING_FORMAT_DIRECT3D9), 0);
        ASSERT_EQ(renderer.RenderFrame(&picture.buffer), 0);
        // The same buffer is used twice, so it must be back before it is queued again.
        ASSERT_TRUE(owner.WaitFor(1));
        // Once more, now that the window has certainly been mapped.
        std::this_thread::sleep_for(100ms);
        ASSERT_EQ(renderer.RenderFrame(&picture.buffer), 0);
        ASSERT_TRUE(owner.WaitFor(2));

        const std::vector<uint8_t> rgb = Grab(c.windowW, c.windowH);
        ASSERT_EQ(rgb.size(), static_cast<size_t>(c.windowW) * static_cast<size_t>(c.windowH) * 3);
        const VideoRect& d = c.drawn;
        // For the first case the centre is (500, 500). The picture covers rows 219 to 780, so rows
        // 218 and 781 are the nearest bar rows.
        const int midX = d.x + d.width / 2;
        const int midY = d.y + d.height / 2;
        // Inside, two pixels in from each edge of the picture.
        EXPECT_TRUE(IsGreen(rgb, c.windowW, midX, midY));
        // The two-pixel margin keeps the samples clear of edge pixels that scaling may blend with
        // the bars. The last column is d.x + d.width - 1, so subtracting 3 is two pixels in.
        EXPECT_TRUE(IsGreen(rgb, c.windowW, d.x + 2, d.y + 2));
        EXPECT_TRUE(IsGreen(rgb, c.windowW, d.x + d.width - 3, d.y + d.height - 3));
        // The bars, right next to the picture and at the window's edges.
        if (d.y > 0) {
            EXPECT_TRUE(IsBlack(rgb, c.windowW, midX, d.y - 1));
            EXPECT_TRUE(IsBlack(rgb, c.windowW, midX, 0));
            EXPECT_TRUE(IsBlack(rgb, c.windowW, midX, d.y + d.height));
            EXPECT_TRUE(IsBlack(rgb, c.windowW, midX, c.windowH - 1));
        }
        if (d.x > 0) {
            EXPECT_TRUE(IsBlack(rgb, c.windowW, d.x - 1, midY));
            EXPECT_TRUE(IsBlack(rgb, c.windowW, 0, midY));
            EXPECT_TRUE(IsBlack(rgb, c.windowW, d.x + d.width, midY));
            EXPECT_TRUE(IsBlack(rgb, c.windowW, c.windowW - 1, midY));
        }
    }
}

TEST(VideoRendererTest, DrawsIntoTheCallersWindow)
{
    // Declared first and so destroyed last: closing this connection destroys the window, which has
    // to outlast the renderer drawing into it.
    ScreenProbe probe;
    const xcb_window_t window = probe.CreateWindow(400, 400);
    CountingOwner owner;
    SolidPicture picture(640, 360, &owner);
    MF_NAME(VideoRenderer) renderer;
    // The 32-bit window id travels in the pointer-sized handle argument. Width and height are 0,
    // yet the picture is expected to be fitted to the window's own 400x400.
    ASSERT_EQ(renderer.Init(reinterpret_cast<void*>(static_cast<uintptr_t>(window)), nullptr, 0, 0,
                            VIDEO_RENDERING_FORMAT_DIRECT3D9),
              0);
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(renderer.RenderFrame(&picture.buffer), 0);
    ASSERT_TRUE(owner.WaitFor(1));
    // 16:9 in 400x400: 400x225 at y 87, black bars over the window's white.
    const std::vector<uint8_t> rgb = Grab(400, 400);
    ASSERT_EQ(rgb.size(), 400u * 400u * 3u);
    EXPECT_TRUE(IsGreen(rgb, 400, 200, 200));
    // Row 89 is two rows inside the picture, which starts at 87; row 86 is the last row of the
    // upper bar.
    EXPECT_TRUE(IsGreen(rgb, 400, 200, 89));
    EXPECT_TRUE(IsBlack(rgb, 400, 200, 86));
    EXPECT_TRUE(IsBlack(rgb, 400, 200, 0));
    EXPECT_TRUE(IsBlack(rgb, 400, 200, 399));
}

TEST(VideoRendererTest, AWaitingRenderFrameEndsWhenTheRendererGoes)
{
    StuckOwner owner;
    StuckPicture picture(&owner);

    auto renderer = std::make_unique<MF_NAME(VideoRenderer)>();
    ASSERT_EQ(renderer->Init(nullptr, nullptr, 64, 64, VIDEO_RENDERING_FORMAT_DIRECT3D9), 0);
    ASSERT_EQ(renderer->RenderFrame(&picture.buffer), 0);
    // Only once the renderer thread is inside the hand-back is the first picture out of the queue,
    // which makes the count of nine below exact.
    ASSERT_TRUE(owner.WaitEntered());
    // Nine wait in the queue; the tenth waits for room.
    for (int i = 0; i < 9; ++i)
        ASSERT_EQ(renderer->RenderFrame(&picture.buffer), 0);
    // 1 stands for "not returned yet", since RenderFrame is expected to give 0 or -1 here.
    std::atomic<int> result{1};
    MF_NAME(VideoRenderer)* waiting = renderer.get(); // the waiter must not read the unique_ptr being reset
    std::thread blocked([&] { result = waiting->RenderFrame(&picture.buffer); });
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(result.load(), 1);
    // Destruction gets a thread of its own because the renderer thread is still stuck in the
    // hand-back, and the test has to go on to release it.
    std::thread destroyer([&] { renderer.reset(); });
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (result.load() == 1 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(5ms);
    // Checked before the release, so the waiting call must have been ended by the destruction
    // itself and not by room becoming free in the queue.
    EXPECT_EQ(result.load(), -1);
    // Has to come before the joins, because the destruction may be waiting for the renderer thread
    // that this lets go.
    owner.Release();
    destroyer.join();
    blocked.join();
}

TEST(VideoRendererTest, KeyOneEntersFullScreenAndAnyKeyLeaves)
{
    MF_NAME(VideoRenderer) renderer;
    ASSERT_EQ(renderer.Init(nullptr, nullptr, 640, 360, VIDEO_RENDERING_FORMAT_DIRECT3D11), 0);
    ScreenProbe probe;
    xcb_window_t window = 0;
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    // The window may not be visible to another connection the moment Init returns, so the search
    // is repeated until the title turns up.
    while (!window && std::chrono::steady_clock::now() < end)
        window = probe.FindWindow("Pelorus Renderer");
    ASSERT_NE(window, 0u);
    const VideoRect windowed{0, 0, 640, 360};
    ASSERT_TRUE(WaitForGeometry(probe, renderer, window, windowed));

    const xcb_keycode_t one = probe.KeyCodeOf(0x31);
    const xcb_keycode_t a = probe.KeyCodeOf(0x61);
    ASSERT_NE(one, 0);
    ASSERT_NE(a, 0);
    probe.SendKeyRelease(window, a); // windowed, only "1" counts
    // Nothing is expected to change, so there is no state to wait for. The pause gives the event
    // time to arrive, or the check would pass without the key having been seen.
    std::this_thread::sleep_for(100ms);
    renderer.PollEvents();
    EXPECT_EQ(probe.Geometry(window), windowed);

    probe.SendKeyRelease(window, one);
    // Full screen is expected to be 1280x1024, so the test needs a screen of exactly that size.
    EXPECT_TRUE(WaitForGeometry(probe, renderer, window, VideoRect{0, 0, 1280, 1024}));
    probe.SendKeyRelease(window, a);
    EXPECT_TRUE(WaitForGeometry(probe, renderer, window, windowed));

    // A hidden window draws nothing but still hands every picture back.
    probe.Unmap(window);
    std::this_thread::sleep_for(100ms);
    // Lets the renderer handle the unmapping before the pictures arrive.
    renderer.PollEvents();
    CountingOwner owner;
    SolidPicture picture(640, 360, &owner);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(renderer.RenderFrame(&picture.buffer), 0);
    // Owner and picture are younger than the renderer and are destroyed before it, so all three
    // hand-backs have to be in by then.
    EXPECT_TRUE(owner.WaitFor(3));
    const std::vector<uint8_t> rgb = Grab(640, 360);
    ASSERT_EQ(rgb.size(), 640u * 360u * 3u);
    EXPECT_FALSE(IsGreen(rgb, 640, 320, 180));
}

TEST(VideoRendererTest, WithoutADisplayNothingWaits)
{
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    const std::string saved = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    ::setenv("DISPLAY", ":4242", 1);
    {
        MF_NAME(VideoRenderer) renderer;
        EXPECT_EQ(renderer.Init(nullptr, nullptr, 320, 240, VIDEO_RENDERING_FORMAT_DIRECT3D9), -1);
        CountingOwner owner;
        SolidPicture picture(32, 32, &owner);
        // Twelve is more than the renderer takes before a caller has to wait, as the test with the
        // stuck owner shows, so a renderer that still queued pictures would hang here.
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(renderer.RenderFrame(&picture.buffer), -1);
        // After the failed set-up only RenderFrame reports an error; the other calls return 0. The
        // inner scope also destroys the renderer while the display is still unreachable.
        EXPECT_EQ(renderer.SetWindowName(L"name"), 0);
        EXPECT_EQ(renderer.ClearWindow(), 0);
        EXPECT_EQ(renderer.SetWindowResolution(1, 1), 0);
        EXPECT_EQ(renderer.Close(), 0);
        EXPECT_EQ(renderer.Reset(0, 0), 0);
    }
    ::setenv("DISPLAY", saved.c_str(), 1);
}

TEST(VideoRendererTest, AllocatesSystemMemoryPicturesAndCopiesThemOut)
{
    // Init is not called: allocating and copying pictures needs no window.
    MF_NAME(VideoRenderer) renderer;
    CBVideoDataStruct_ d;
    d.memType = 3;
    d.width = 64;
    d.height = 48;
    d.size = 64 * 48 * 3 / 2;
    std::vector<Buffer*> out;
    ASSERT_EQ(renderer.AllocateMemory(d, 3, out), 3);
    // The result is the total number of pictures in `out` after the call, not the number added: 3,
    // then 3 + 2 = 5.
    ASSERT_EQ(renderer.AllocateMemory(d, 2, out), 5);
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i]->reserved, static_cast<int32_t>(i + 1)); // memory ids run on from 1
        EXPECT_EQ(out[i]->dataType, ENUM_INTERFACE_DATA_RAW_NV12);
        EXPECT_EQ(out[i]->surfaceMode, kSystemMemorySurfaceMode);
        EXPECT_EQ(out[i]->size, d.size);
        ASSERT_NE(out[i]->data, nullptr);
    }
    // `index` starts again from 0 with each call, while `reserved` runs on: the fourth picture has
    // index 0 and memory id 4.
    EXPECT_EQ(out[3]->index, 0);

    Buffer* b = out[0];
    for (int i = 0; i < b->size; ++i)
        static_cast<uint8_t*>(b->data)[i] = static_cast<uint8_t>(i);
    // The second word is the picture height that GetFrameBuffer reads. The first goes in as 0 and
    // comes back as the width, 64.
    int32_t words[2] = {0, 48};
    std::memcpy(b->metadata, words, sizeof(words));
    void* copy = renderer.GetFrameBuffer(b);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::memcmp(copy, b->data, static_cast<size_t>(b->size)), 0);
    // The copy belongs to the caller and is released with free.
    std::free(copy);
    std::memcpy(words, b->metadata, sizeof(words));
    EXPECT_EQ(words[0], 64);
    // A height beyond the picture would copy past its bytes.
    words[1] = 49;
    std::memcpy(b->metadata, words, sizeof(words));
    EXPECT_EQ(renderer.GetFrameBuffer(b), nullptr);
}

namespace {

// A host that answers the decoder's buffer request with the renderer's own
// pictures and passes every decoded picture on to it, without a copy; it
// hashes each picture on the way.
class RenderingSink : public h264test::NullVideoConnection {
public:
    // Keeps a reference only, so the renderer has to outlive the sink and any decoder that calls
    // it.
    explicit RenderingSink(MF_NAME(VideoRenderer)& renderer) : renderer_(renderer) {}
    int CBAllocateVideo(const CBVideoDataStruct_ d, int count, std::vector<Buffer*>& out) override
    {
        return renderer_.AllocateMemory(d, count, out);
    }
    int CBReceiveVideo(Buffer* b, bool) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Hashed before it is passed on: once the renderer has handed the picture back, the
            // decoder may write the next one into the same memory.
            hashes_.push_back(h264test::Md5(b->data, static_cast<size_t>(b->size)));
            changed_.notify_all();
        }
        // Called without the mutex, because RenderFrame waits when the queue is full and would
        // otherwise block WaitForPictures and Hashes too.
        return renderer_.RenderFrame(b);
    }
    // Counts pictures as they arrive from the decoder, before RenderFrame takes them, so reaching
    // n does not mean that n pictures have been drawn.
    bool WaitForPictures(size_t n)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kDeadline, [&] { return hashes_.size() >= n; });
    }
    std::vector<std::string> Hashes()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return hashes_;
    }

private:
    MF_NAME(VideoRenderer)& renderer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> hashes_;
};

bool ShowsTestPattern(const std::vector<uint8_t>& rgb)
{
    // The test pattern fills 400x225 at y 87 between black bars.
    if (rgb.size() != 400u * 400u * 3u || !IsBlack(rgb, 400, 200, 40) || !IsBlack(rgb, 400, 200, 360))
        return false;
    // Samples 40 columns, 0 to 390, on one row through the picture. More than 30 have to be lit,
    // which leaves room for dark parts of the pattern.
    int lit = 0;
    for (int x = 0; x < 400; x += 10)
        lit += IsBlack(rgb, 400, x, 200) ? 0 : 1;
    return lit > 30;
}

} // namespace

// The parameter set changes while the renderer still queues pictures of the
// first decoder, which the decoder takes back before it goes; the pictures of
// the second stream are ffmpeg's own and reach the screen.
TEST(VideoRendererTest, ShowsWhatTheDecoderWritesAcrossAParameterSetChange)
{
    h264test::TempDir dir;
    // "-bf 0" turns B-frames off, so pictures are decoded in the order they are shown and the
    // hashes can be compared one by one.
    const auto fileA = h264test::MakeStream(dir, "chainA", "320x240", 8, "-bf 0");
    const auto fileB = h264test::MakeStream(dir, "chainB", "640x360", 20, "-bf 0");
    ASSERT_FALSE(fileA.empty());
    ASSERT_FALSE(fileB.empty());
    const auto a = h264test::SplitForSender(h264test::ReadFile(fileA));
    const auto b = h264test::SplitForSender(h264test::ReadFile(fileB));
    ASSERT_EQ(a.pictures.size(), 8u);
    ASSERT_EQ(b.pictures.size(), 20u);
    std::vector<std::string> expected = h264test::FfmpegNv12Hashes(fileA);
    const std::vector<std::string> expectedB = h264test::FfmpegNv12Hashes(fileB);
    expected.insert(expected.end(), expectedB.begin(), expectedB.end());
    ASSERT_EQ(expected.size(), 28u);

    MF_NAME(VideoRenderer) renderer;
    ASSERT_EQ(renderer.Init(nullptr, nullptr, 400, 400, VIDEO_RENDERING_FORMAT_DIRECT3D11), 0);
    StuckOwner stuck;
    StuckPicture blocker(&stuck);
    // Holds the renderer thread from the start. The queue has room for nine, so the eight pictures
    // of the first stream fit without making the decoder wait.
    ASSERT_EQ(renderer.RenderFrame(&blocker.buffer), 0);
    ASSERT_TRUE(stuck.WaitEntered());

    RenderingSink sink(renderer);
    CountingOwner coded;
    h264test::CodedBuffers first(a, &coded), second(b, &coded);
    MF_NAME(VideoDecoder) decoder;
    ASSERT_EQ(decoder.Init(&sink, ENUM_INTERFACE_DATA_H264), 0);
    for (size_t i = 0; i < first.size(); ++i)
        ASSERT_EQ(decoder.Decode(first.at(i)), 0);
    // All eight pictures of the first decoder wait in the renderer.
    ASSERT_TRUE(sink.WaitForPictures(8));
    // Twenty more pictures do not fit in the queue while the renderer is stuck, so Decode may
    // block. Feeding from a second thread leaves this one free to release it.
    std::thread feeder([&] {
        for (size_t i = 0; i < second.size(); ++i)
            EXPECT_EQ(decoder.Decode(second.at(i)), 0);
    });
    ASSERT_TRUE(sink.WaitForPictures(9)); // the new decoder runs
    stuck.Release();
    feeder.join();
    ASSERT_TRUE(sink.WaitForPictures(28));
    // Each stream has one parameter-set buffer besides its pictures: 9 + 21 = 30 coded buffers
    // have to come back.
    ASSERT_TRUE(coded.WaitFor(static_cast<int>(first.size() + second.size())));
    EXPECT_EQ(sink.Hashes(), expected);

    const auto end = std::chrono::steady_clock::now() + kDeadline;
    bool shown = false;
    // The last pictures may still be queued after their hashes are in, so the screen is grabbed
    // until the pattern shows.
    while (!shown && std::chrono::steady_clock::now() < end)
        shown = ShowsTestPattern(Grab(400, 400));
    EXPECT_TRUE(shown);
    decoder.Close(); // before the renderer, whose buffers it writes into
}

// Close takes back the pictures the renderer holds before the decoder goes.
TEST(VideoRendererTest, DecoderCloseWhileTheRendererHoldsItsPictures)
{
    h264test::TempDir dir;
    const auto file = h264test::MakeStream(dir, "held", "320x240", 8, "-bf 0");
    ASSERT_FALSE(file.empty());
    const auto stream = h264test::SplitForSender(h264test::ReadFile(file));
    ASSERT_EQ(stream.pictures.size(), 8u);

    MF_NAME(VideoRenderer) renderer;
    ASSERT_EQ(renderer.Init(nullptr, nullptr, 200, 200, VIDEO_RENDERING_FORMAT_DIRECT3D9), 0);
    StuckOwner stuck;
    StuckPicture blocker(&stuck);
    ASSERT_EQ(renderer.RenderFrame(&blocker.buffer), 0);
    ASSERT_TRUE(stuck.WaitEntered());

    RenderingSink sink(renderer);
    CountingOwner coded;
    h264test::CodedBuffers buffers(stream, &coded);
    MF_NAME(VideoDecoder) decoder;
    ASSERT_EQ(decoder.Init(&sink, ENUM_INTERFACE_DATA_H264), 0);
    for (size_t i = 0; i < buffers.size(); ++i)
        ASSERT_EQ(decoder.Decode(buffers.at(i)), 0);
    ASSERT_TRUE(sink.WaitForPictures(8));
    // One parameter-set buffer and eight pictures, so nine coded buffers are back before the
    // decoder is closed.
    ASSERT_TRUE(coded.WaitFor(static_cast<int>(buffers.size())));
    decoder.Close();
    // Only after Close, so that Close has to succeed while the renderer thread is stuck and cannot
    // simply wait for the queue to be drawn.
    stuck.Release();
    // The renderer draws on; a picture of the closed decoder would come back
    // to freed memory here.
    CountingOwner after;
    SolidPicture last(32, 32, &after);
    // Goes through the same queue behind anything left in it, so its hand-back shows that the
    // renderer got past the closed decoder's pictures.
    ASSERT_EQ(renderer.RenderFrame(&last.buffer), 0);
    EXPECT_TRUE(after.WaitFor(1));
}
