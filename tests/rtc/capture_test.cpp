#include "rtc/activedisplayvideocaptureimpl.h"
#include "rtc/cameramanager.h"
#include "rtc/capturedeviceinfo.h"
#include "rtc/capturertracksource.h"
#include "rtc/desktopscale.h"
#include "rtc/videocapturer.h"
#include "rtc/webrtccore.h"

#include "framecollector.h"
#include "logcapture.h"
#include "nv12frame.h"
#include "testcamera.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cstring>

using namespace qvrtc;

namespace {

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
    for (const auto& c : cases) {
        char name[256];
        char id[256];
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
        module.RegisterCaptureDataCallback(&sink);
        ASSERT_EQ(module.StartCapture(i420Mode()), 0);
    }
    // The sink outlives the module, whose capture thread delivers to it until it stops.
    FrameCollector sink;
    ActiveDisplayVideoCaptureImpl module {"ADScreenId"};
};

TEST_F(ActiveDisplay, ConvertsNv12ToI420WithOddSizes)
{
    for (const QSize size : {QSize(7, 5), QSize(8, 6), QSize(1, 1), QSize(33, 17)}) {
        const int w = size.width();
        const int h = size.height();
        const auto frame = nv12Frame(w, h, 42);
        const int before = sink.count();
        module.onFrameReceived(frame, 0);
        ASSERT_TRUE(sink.waitFor([&] { return sink.count() > before; }, 5000));
        const auto out = sink.last();
        ASSERT_EQ(out->width(), w);
        ASSERT_EQ(out->height(), h);
        const int cw = (w + 1) / 2;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(out->DataY()[y * out->StrideY() + x], frame->plane(0)[y * frame->stride + x]) << w << "x" << h;
        }
        for (int y = 0; y < (h + 1) / 2; ++y) {
            for (int x = 0; x < cw; ++x) {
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
    // About two a second: at least two repeats within a generous deadline...
    EXPECT_TRUE(sink.waitFor([&] { return sink.count() >= 3; }, 6000)) << sink.count();
    // ...and not a flood: over one second at most a few.
    const int before = sink.count();
    QThread::msleep(1000);
    EXPECT_LE(sink.count() - before, 4);
    EXPECT_EQ(sink.size(), QSize(64, 48));
}

TEST_F(ActiveDisplay, RefusesUnknownFormatsAndFramesWhileStopped)
{
    LogCapture log;
    uint8_t* block = static_cast<uint8_t*>(std::calloc(16 * 16 * 2, 1));
    module.onFrameReceived(std::make_shared<mediaflux::VideoDataFrame>(block, 16, 16, 16, mediaflux::ColorFormat(5),
                                                                       0, false),
                           0);
    EXPECT_TRUE(log.contains("Warning: Incorrect format: 5")) << log.lines().join('\n').toStdString();

    module.StopCapture();
    EXPECT_FALSE(module.CaptureStarted());
    module.onFrameReceived(nv12Frame(8, 8, 0), 0);
    EXPECT_TRUE(log.contains("Capture is not started."));
    EXPECT_EQ(module.queuedFrames(), 0u);
    CaptureCapability settings;
    module.CaptureSettings(settings);
    EXPECT_EQ(settings.maxFPS, 15);
}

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

    module.setVideoCapturer(nullptr);
    EXPECT_FALSE(module.hasSource());
    module.StopCapture();
    capturer.onDecodedFrame(nv12Frame(16, 16, 2), 0);
    EXPECT_EQ(module.queuedFrames(), 0u);
}

class EngineCapture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        core->setCameraSourceFactory(testCameraFactory());
        core->init();
        ASSERT_EQ(core->status(), WebRTCCore::Initialized);
    }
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
    ASSERT_TRUE(sink.waitFor([&] { return sink.count() >= 3; }, 10000));

    CaptureCapability mode = i420Mode(640, 480);
    mode.maxFPS = 30;
    core->setCapability(QStringLiteral("CameraId"), Capability(QStringLiteral("640x480"), mode));
    EXPECT_TRUE(sink.waitFor([&] { return sink.size() == QSize(640, 480); }, 10000)) << sink.size().width();
    camera->source->removeSink(&sink);
}

TEST_F(EngineCapture, ActiveDisplaySourceReachesItsModule)
{
    const auto track = core->createTrack(EngineCapture::track(TrackType::ScreenAD));
    ASSERT_TRUE(track && track->source);
    const auto source = std::dynamic_pointer_cast<CapturerTrackSource>(core->activeDisplaySource("ADScreenId"));
    ASSERT_TRUE(source);
    auto module = std::dynamic_pointer_cast<ActiveDisplayVideoCaptureImpl>(source->captureModule());
    ASSERT_TRUE(module);
    EXPECT_TRUE(module->CaptureStarted());

    FrameCollector sink;
    source->addSink(&sink);
    module->onFrameReceived(nv12Frame(31, 17, 3), 0);
    EXPECT_TRUE(sink.waitFor([&] { return sink.size() == QSize(31, 17); }, 5000));
    source->removeSink(&sink);
}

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
    manager.addSink(&sink);
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(log.count("Adding video source to the sinks list."), 1);
    ASSERT_TRUE(sink.waitFor([&] { return sink.count() >= 2; }, 10000));

    manager.setDevice(VideoDevice(QStringLiteral("Camera"), QStringLiteral("other id"), {}));
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_EQ(started.count(), 2);
    manager.setDevice(VideoDevice(QStringLiteral("Elsewhere"), QStringLiteral("CameraId"), {}));
    EXPECT_TRUE(log.contains("Couldn't set device because it's not in the list."));
    const int before = sink.count();
    EXPECT_TRUE(sink.waitFor([&] { return sink.count() > before; }, 10000));

    manager.removeSink(&sink);
    EXPECT_EQ(stopped.count(), 2);
    QThread::msleep(200);
    const int afterStop = sink.count();
    QThread::msleep(300);
    EXPECT_EQ(sink.count(), afterStop);
}
