#pragma once

#include "rtc/audiomanager.h"

#include <functional>

namespace qvrtc {

class LoopbackAudioDevice;
class WebRTCCore;

// The audio manager over the engine core's audio device module. The lists
// and current devices are read and written on the caller's thread; device
// switches and playout start and stop run on the engine's worker thread.
class AudioManagerDefault : public AudioManager
{
    Q_OBJECT

public:
    static AudioManagerDefault* instance();

    void updateDevices() override;
    AudioDevice inputDevice() const override;
    void setInputDevice(const AudioDevice& device) override;
    void setInputEnabled(const bool& enable) override;
    bool isInputEnabled() const override;
    AudioDevice outputDevice() const override;
    void setOutputDeviceByGuid(const QString& guid) override;
    void setOutputDevice(const AudioDevice& device) override;
    void setOutputEnabled(const bool& enable) override;
    bool isOutputEnabled() const override;
    void setVolume(const float& volume) override;
    float volume() const override;
    bool hasFeature(uint32_t feature) const override;
    QString backendName() const override;
    QList<AudioDevice> inputDevices() const override;
    QList<AudioDevice> outputDevices() const override;
    bool setLoopbackInput() override;
    bool resetUserInput() override;
    void startPlayout() override;
    void stopPlayout() override;

    // The manager's volume is the module's level / 100; the level's range caps it.
    static float clampedVolume(float volume);
    // Runs a device step on the engine's worker thread, blocking the caller;
    // a missing piece is logged for `caller` and the step is skipped.
    void runOnWorker(const char* caller, const std::function<void(LoopbackAudioDevice*)>& step);

private:
    enum class Direction { Input, Output };

    AudioManagerDefault();
    LoopbackAudioDevice* module(bool warnAsDebug = false) const;
    void readDevices(Direction direction);
    void switchDevice(Direction direction, uint16_t index);

    QList<AudioDevice> m_inputDevices;
    QList<AudioDevice> m_outputDevices;
    AudioDevice m_outputDevice;
    AudioDevice m_inputDevice;
    AudioDevice m_userInputDevice; // never the loopback device
    WebRTCCore* m_core;            // not owned
};

} // namespace qvrtc
