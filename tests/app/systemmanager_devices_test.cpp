// The system manager's microphone and speaker lists against a real PulseAudio
// server (pulse rig), with the engine running as the facade starts it.
#include "app/core/settingsmanager.h"
#include "app/system/systemmanager.h"
#include "rtc/audiomanagerdefault.h"
#include "rtc/webrtccore.h"
#include "testtools.h"
#include "tests/support/runcommand.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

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
        qvrtc::WebRTCCore::instance()->init();
        for (const char* module : {"module-null-source source_name=mic_one description=MicOne",
                                   "module-null-source source_name=mic_two description=MicTwo",
                                   "module-null-sink sink_name=speaker_two sink_properties=device.description=SpeakerTwo"})
            s_modules.append(pactl(std::string("load-module ") + module));
        qvrtc::AudioManagerDefault::instance()->updateDevices();
    }
    static void TearDownTestSuite()
    {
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
    system->initDevices();
    EXPECT_EQ(m_signals, QStringList({"outputDevice", "outputDevices"}));
    EXPECT_EQ(system->outputDevices(), QStringList({"Null Output", "SpeakerTwo"}));
    EXPECT_TRUE(system->inputDevices().isEmpty());
    // The current speaker (the server's default) became the stored choice.
    EXPECT_EQ(settings->playoutDevice(), "Null Output");
    EXPECT_EQ(system->outputDevice(), "Null Output");

    // With them, the stored names are applied in both directions.
    m_signals.clear();
    settings->setCameraEnable(true);
    settings->setPlayoutDevice(QStringLiteral("SpeakerTwo"));
    system->initDevices();
    EXPECT_EQ(m_signals.mid(m_signals.indexOf("inputDevice")).mid(0, 2), QStringList({"inputDevice", "inputDevices"}));
    EXPECT_EQ(m_signals.mid(m_signals.size() - 2), QStringList({"outputDevice", "outputDevices"}));
    EXPECT_EQ(system->inputDevices(), QStringList({"MicOne", "MicTwo", "AudioLoopBack"}));
    EXPECT_EQ(system->inputDevice(), "MicTwo");
    EXPECT_EQ(system->outputDevice(), "SpeakerTwo");
    EXPECT_EQ(qvrtc::AudioManagerDefault::instance()->outputDevice().guid(), "speaker_two");

    // A name that no device has changes nothing.
    system->setOutputDevice(QStringLiteral("Nowhere"));
    EXPECT_EQ(system->outputDevice(), "SpeakerTwo");
}

} // namespace
