// The system manager's microphone, speaker and camera lists against a real
// PulseAudio server (pulse rig) and the test camera, with the engine running
// as the facade starts it.
#include "app/core/settingsmanager.h"
#include "app/system/localcamera.h"
#include "app/system/systemmanager.h"
#include "rtc/audiomanagerdefault.h"
#include "rtc/videosource.h"
#include "rtc/webrtccore.h"
#include "testtools.h"
#include "tests/rtc/testcamera.h"
#include "tests/support/runcommand.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using nuvel::SettingsManager;
using nuvel::SystemManager;

namespace {

QString pactl(const std::string& arguments)
{
    return QString::fromStdString(lumaro_test::RunCommand("pactl " + arguments + " 2>&1")).trimmed();
}

class SystemManagerDevicesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("PULSE_SERVER")) << "runs only inside the pulse rig";
        static QTemporaryDir base;
        testing_tools::setUpConfiguration(base.path(), {});
        qvrtc::WebRTCCore::instance()->setCameraSourceFactory(qvrtc::testCameraFactory());
        qvrtc::WebRTCCore::instance()->init();
        for (const char* module : {"module-null-source source_name=mic_one description=MicOne",
                                   "module-null-source source_name=mic_two description=MicTwo",
                                   "module-null-sink sink_name=speaker_two sink_properties=device.description=SpeakerTwo"})
            s_modules.append(pactl(std::string("load-module ") + module));
        qvrtc::AudioManagerDefault::instance()->updateDevices();
    }
    static void TearDownTestSuite()
    {
        SystemManager::instance()->stopCamera();
        for (const QString& module : s_modules)
            pactl("unload-module " + module.toStdString());
        qvrtc::WebRTCCore::instance()->deinit();
    }

    // The device signals of the system manager in the order they came.
    void record(SystemManager* system)
    {
        const auto track = [this, system](void (SystemManager::*signal)(), const char* name) {
            QObject::connect(system, signal, &m_context, [this, name] { m_signals.append(QLatin1String(name)); });
        };
        track(&SystemManager::inputDeviceChanged, "inputDevice");
        track(&SystemManager::inputDevicesChanged, "inputDevices");
        track(&SystemManager::outputDeviceChanged, "outputDevice");
        track(&SystemManager::outputDevicesChanged, "outputDevices");
        track(&SystemManager::cameraDeviceChanged, "cameraDevice");
        track(&SystemManager::cameraDevicesChanged, "cameraDevices");
    }

    // Whether pictures reach the local camera's video source within the time given.
    static bool picturesArrive(int withinMs)
    {
        QSignalSpy frames(nuvel::LocalCamera::instance()->videoSource(), &qvrtc::VideoSource::frameStats);
        return QTest::qWaitFor([&] { return frames.count() > 0; }, withinMs);
    }

    // Pictures under the sanitizers on two busy cores start within seconds.
    static constexpr int kPictureDeadlineMs = 30000;
    static inline QStringList s_modules;
    QObject m_context;
    QStringList m_signals;
};

TEST_F(SystemManagerDevicesTest, DevicesFollowTheCameraSettingAndTheStoredNames)
{
    SettingsManager* settings = SettingsManager::instance();
    SystemManager* system = SystemManager::instance();
    record(system);

    // Without the own camera and microphone only the speakers are read.
    settings->setCameraEnable(false);
    settings->setPlayoutDevice({});
    settings->setRecordingDevice(QStringLiteral("MicTwo"));
    settings->setCameraDevice(QStringLiteral("Gone"));
    system->initDevices();
    EXPECT_EQ(m_signals, QStringList({"outputDevice", "outputDevices"}));
    EXPECT_EQ(system->outputDevices(), QStringList({"Null Output", "SpeakerTwo"}));
    EXPECT_TRUE(system->inputDevices().isEmpty());
    EXPECT_EQ(settings->cameraDevice(), "Gone");
    EXPECT_FALSE(picturesArrive(1500));
    // The current speaker (the server's default) became the stored choice.
    EXPECT_EQ(settings->playoutDevice(), "Null Output");
    EXPECT_EQ(system->outputDevice(), "Null Output");

    // With them, the stored names are applied in both directions.
    m_signals.clear();
    settings->setCameraEnable(true);
    settings->setPlayoutDevice(QStringLiteral("SpeakerTwo"));
    system->initDevices();
    EXPECT_EQ(m_signals, QStringList({"inputDevice", "inputDevices", "outputDevice", "outputDevices", "cameraDevice",
                                      "cameraDevices"}));
    EXPECT_EQ(system->inputDevices(), QStringList({"MicOne", "MicTwo", "AudioLoopBack"}));
    EXPECT_EQ(system->inputDevice(), "MicTwo");
    EXPECT_EQ(system->outputDevice(), "SpeakerTwo");
    EXPECT_EQ(qvrtc::AudioManagerDefault::instance()->outputDevice().guid(), "speaker_two");
    // The stored camera is gone: the last of the list replaces it, and its picture shows.
    EXPECT_EQ(system->cameraDevices(), QStringList({"Camera"}));
    EXPECT_EQ(settings->cameraDevice(), "Camera");
    EXPECT_EQ(system->cameraDevice(), "Camera");
    EXPECT_TRUE(picturesArrive(kPictureDeadlineMs));
    system->stopCamera();
    QTest::qWait(500);
    EXPECT_FALSE(picturesArrive(1500));
    system->enableCamera(true);
    EXPECT_TRUE(picturesArrive(kPictureDeadlineMs));
    system->enableCamera(false);
    QTest::qWait(500);
    EXPECT_FALSE(picturesArrive(1500));

    // The camera handle's change reaches QML through the system manager.
    m_signals.clear();
    Q_EMIT nuvel::LocalCamera::instance()->cameraDeviceChanged();
    EXPECT_EQ(m_signals, QStringList({"cameraDevice"}));

    // A name that no device has changes nothing.
    system->setOutputDevice(QStringLiteral("Nowhere"));
    EXPECT_EQ(system->outputDevice(), "SpeakerTwo");
}

} // namespace
