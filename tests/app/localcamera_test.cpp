// The local camera handle over the running engine, with the test camera in
// place of a real one: the engine lists one logical camera, "Camera".
#include "app/system/localcamera.h"
#include "logcapture.h"
#include "rtc/cameramanager.h"
#include "rtc/qvrtc.h"
#include "rtc/videosource.h"
#include "rtc/webrtccore.h"
#include "tests/rtc/testcamera.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

using nuvel::LocalCamera;

namespace {

// Pictures under the sanitizers on two busy cores start within seconds.
constexpr int kPictureDeadlineMs = 30000;

class LocalCameraTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        qvrtc::WebRTCCore::instance()->setCameraSourceFactory(qvrtc::testCameraFactory());
        qvrtc::QVRtc::instance()->init();
    }
    static void TearDownTestSuite()
    {
        LocalCamera::instance()->stopCamera();
        qvrtc::QVRtc::instance()->deinit();
    }

    // Whether pictures reach the camera's video source within the time given.
    static bool picturesArrive(int withinMs)
    {
        QSignalSpy frames(LocalCamera::instance()->videoSource(), &qvrtc::VideoSource::frameStats);
        return QTest::qWaitFor([&] { return frames.count() > 0; }, withinMs);
    }
};

TEST_F(LocalCameraTest, ChoosingTheCurrentOrAnUnknownCameraChangesNothing)
{
    LocalCamera* camera = LocalCamera::instance();
    EXPECT_EQ(camera->cameraDevices(), QStringList({"Camera"}));
    EXPECT_EQ(camera->cameraDevice(), "Camera");
    const struct
    {
        const char* name;
        int warnings;
    } cases[] = {{"Camera", 1}, {"Nowhere", 0}, {"", 0}};
    for (const auto& row : cases) {
        LogCapture log;
        QSignalSpy changed(camera, &LocalCamera::cameraDeviceChanged);
        camera->setCameraDevice(QString::fromLatin1(row.name));
        EXPECT_EQ(log.count("Change to the same camera Device. Do nothing"), row.warnings) << row.name;
        EXPECT_EQ(changed.count(), 0) << row.name;
        EXPECT_EQ(camera->cameraDevice(), "Camera") << row.name;
    }
}

TEST_F(LocalCameraTest, ThePictureFollowsEnablingChangingAndStopping)
{
    LocalCamera* camera = LocalCamera::instance();
    QSignalSpy started(qvrtc::CameraManager::instance(), &qvrtc::CameraManager::started);
    QSignalSpy stopped(qvrtc::CameraManager::instance(), &qvrtc::CameraManager::stopped);

    camera->setCameraEnabled(true);
    EXPECT_GE(started.count(), 1);
    EXPECT_TRUE(picturesArrive(kPictureDeadlineMs));

    camera->setCameraEnabled(false);
    EXPECT_GE(stopped.count(), 1);
    // What was already on its way is shown; then nothing more comes.
    QTest::qWait(500);
    EXPECT_FALSE(picturesArrive(1500));

    // Choosing the current camera by name still shows its picture.
    camera->changeCameraDevice(QStringLiteral("Camera"));
    EXPECT_TRUE(picturesArrive(kPictureDeadlineMs));

    // Without the picture, nothing is left to run the camera for.
    stopped.clear();
    camera->removeSink();
    EXPECT_GE(stopped.count(), 1);
    QTest::qWait(500);
    EXPECT_FALSE(picturesArrive(1500));

    camera->setCameraEnabled(true);
    EXPECT_TRUE(picturesArrive(kPictureDeadlineMs));
    camera->stopCamera();
    QTest::qWait(500);
    EXPECT_FALSE(picturesArrive(1500));
}

} // namespace
