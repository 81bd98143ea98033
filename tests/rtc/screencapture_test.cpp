/*
 * Drives the capture tracks of WebRTCCore against a real X display and checks the frames that
 * reach a sink. Before each test the fixture maps a plain grey window at a fixed place, parks the
 * pointer on its centre and only then initialises the core. Both tests create a track, attach a
 * FrameCollector, wait for two frames and look at luma around the pointer's position: marks are
 * expected in the screen picture and none in the window picture. The screen test also takes its
 * expected sizes from the environment and counts frames over three seconds.
 */
#include "rtc/webrtccore.h"

#include "framecollector.h"
#include "runcommand.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

using namespace qvrtc;

namespace {

constexpr int kWindowX = 200;
constexpr int kWindowY = 150;
constexpr int kWindowWidth = 400;
constexpr int kWindowHeight = 300;
// The pointer rests in the middle of the test window.
constexpr int kPointerX = kWindowX + kWindowWidth / 2;
constexpr int kPointerY = kWindowY + kWindowHeight / 2;
constexpr unsigned long kGrey = 0x808080;

// Parses "WIDTHxHEIGHT", so "1920x1080" gives QSize(1920, 1080). An unset variable splits into one
// empty part and gives an invalid QSize, which the caller asserts on.
QSize sizeFromEnv(const char* name)
{
    const QStringList parts = qEnvironmentVariable(name).split(QLatin1Char('x'));
    return parts.size() == 2 ? QSize(parts[0].toInt(), parts[1].toInt()) : QSize();
}

// Luma pixels in a square around (cx, cy) that are far from the window's grey.
int nonGreyPixels(const I420BufferInterface& picture, int cx, int cy, int radius)
{
    // The reference grey is read three radii above the centre, outside the square being counted.
    // It must still lie on the window: with radius 12 that is 36 picture rows up, or 72 screen
    // rows at scale 0.5, inside the 150 rows between the pointer and the window's top edge.
    int greyY = picture.DataY()[std::max(0, cy - 3 * radius) * picture.StrideY() + cx];
    int count = 0;
    for (int y = std::max(0, cy - radius); y < std::min(picture.height(), cy + radius); ++y) {
        for (int x = std::max(0, cx - radius); x < std::min(picture.width(), cx + radius); ++x)
            count += std::abs(int(picture.DataY()[y * picture.StrideY() + x]) - greyY) > 40;
    }
    return count;
}

class ScreenCapture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        display = XOpenDisplay(nullptr);
        ASSERT_TRUE(display) << "needs the xvfb rig";
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), kWindowX, kWindowY, kWindowWidth,
                                     kWindowHeight, 0, 0, kGrey);
        XSetWindowAttributes attributes;
        attributes.override_redirect = True;
        // Override-redirect keeps a window manager from moving or framing the window, which the
        // fixed pointer position relies on. It is read when the window is mapped, so it has to be
        // set before XMapRaised; the mask limits the call to the one field that was filled in.
        XChangeWindowAttributes(display, window, CWOverrideRedirect, &attributes);
        XMapRaised(display, window);
        // xdotool and the capture do not share this connection's request queue, so the window must
        // exist on the server before they run.
        XSync(display, False);
        int status = 0;
        lumaro_test::RunCommand("xdotool mousemove " + std::to_string(kPointerX) + " " + std::to_string(kPointerY), &status);
        ASSERT_EQ(status, 0);
        core->init();
        ASSERT_EQ(core->status(), WebRTCCore::Initialized);
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion in SetUp failed, hence the check for a display that
        // never opened.
        core->deinit();
        if (display) {
            XDestroyWindow(display, window);
            XCloseDisplay(display);
        }
    }
    TrackConfig track(TrackType type, int windowId = 0)
    {
        TrackConfig config;
        config.setType(type);
        config.setScreenId(-1);
        config.setWindowId(windowId);
        config.setUuid(QStringLiteral("capture-track"));
        return config;
    }

    WebRTCCore* core = WebRTCCore::instance();
    Display* display = nullptr;
    Window window = 0;
};

} // namespace

TEST_F(ScreenCapture, ScreenIsScaledToFitWithThePointerAtMostFifteenPerSecond)
{
    const QSize screen = sizeFromEnv("LUMARO_SCREEN_SIZE");
    const QSize sent = sizeFromEnv("LUMARO_SENT_SIZE");
    ASSERT_TRUE(screen.isValid() && sent.isValid());
    const auto screenTrack = core->createTrack(track(TrackType::Screen));
    ASSERT_TRUE(screenTrack && screenTrack->source);
    FrameCollector sink;
    screenTrack->source->addSink(&sink);
    ASSERT_TRUE(sink.waitFor([&] { return sink.count() >= 2; }, 20000));
    EXPECT_EQ(sink.size(), sent) << sink.size().width() << "x" << sink.size().height();

    const auto picture = sink.last();
    const double scale = double(sent.width()) / screen.width();
    // The pointer's screen position is carried into the scaled picture: a 1920 wide screen sent
    // 960 wide gives scale 0.5, so (400, 300) is looked up at (200, 150).
    EXPECT_GT(nonGreyPixels(*picture, int(kPointerX * scale), int(kPointerY * scale), 12), 0)
        << "no pointer drawn into the screen picture";

    // Counted over a window: the capture paces itself at 15 a second or fewer.
    const int first = sink.count();
    QThread::msleep(3000);
    const int frames = sink.count() - first;
    // Three seconds at 15 a second allow 45 frames, plus 6 of slack for timing, so 51 pass. The
    // lower bound shows that frames still arrive after the first ones.
    EXPECT_LE(frames, 15 * 3 + 6);
    EXPECT_GE(frames, 1);
    screenTrack->source->removeSink(&sink);
}

TEST_F(ScreenCapture, WindowIsCapturedWithoutThePointer)
{
    // X resource ids use at most 29 bits, so the cast to int keeps the whole id.
    const auto windowTrack = core->createTrack(track(TrackType::Window, int(window)));
    ASSERT_TRUE(windowTrack && windowTrack->source);
    FrameCollector sink;
    windowTrack->source->addSink(&sink);
    ASSERT_TRUE(sink.waitFor([&] { return sink.count() >= 2; }, 20000));
    EXPECT_EQ(sink.size(), QSize(kWindowWidth, kWindowHeight));
    const auto picture = sink.last();
    // Covers columns 160 to 239 and rows 110 to 189, around the spot where SetUp parked the
    // pointer. The reference comes from row 30 of the same column.
    EXPECT_EQ(nonGreyPixels(*picture, kWindowWidth / 2, kWindowHeight / 2, 40), 0);
    windowTrack->source->removeSink(&sink);
}
