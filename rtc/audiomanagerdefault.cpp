/*
 * Keeps a cached view of the engine's audio devices and turns requests by name or guid into
 * switches by module index. updateDevices fills the two lists, and setInputDevice and
 * setOutputDevice search them, so they find nothing until it has run. Every switch ends in
 * switchDevice, which reconfigures the module on the worker thread and then updates the current
 * device and emits on the caller's thread. Mute and volume calls go straight to the module and
 * cache nothing.
 */
#include "rtc/audiomanagerdefault.h"

#include "rtc/enginethread.h"
#include "rtc/loopbackaudiodevice.h"
#include "rtc/webrtccore.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace qvrtc {

namespace {

constexpr float kVolumeScale = 100.0f;

// Gives the first match when names repeat, and -1 when there is none.
int indexOfName(const QList<AudioDevice>& devices, const QString& name)
{
    for (int i = 0; i < devices.size(); ++i)
        if (devices.at(i).name() == name)
            return i;
    return -1;
}

} // namespace

AudioManagerDefault* AudioManagerDefault::instance()
{
    // Built on first use; the core pointer is fetched once, in the constructor, and kept from then
    // on.
    static AudioManagerDefault manager;
    return &manager;
}

AudioManagerDefault::AudioManagerDefault()
    : m_core(WebRTCCore::instance())
{
}

// Null when the core or its device is absent, so callers must check. warnAsDebug lowers only the
// log level of the missing device, not of the missing core.
LoopbackAudioDevice* AudioManagerDefault::module(bool warnAsDebug) const
{
    if (!m_core) {
        qWarning() << Q_FUNC_INFO << "The WebRTCCore Instance is set to nullptr!!";
        return nullptr;
    }
    LoopbackAudioDevice* device = m_core->audioDevice();
    if (!device) {
        if (warnAsDebug)
            qDebug() << Q_FUNC_INFO << "There is no audio device.";
        else
            qWarning() << Q_FUNC_INFO << "There is no audio device.";
    }
    return device;
}

float AudioManagerDefault::clampedVolume(float volume)
{
    const float top = float(LoopbackAudioDevice::kMaxSpeakerVolume) / kVolumeScale;
    // std::clamp would pass NaN through, and converting that to an unsigned level in setVolume is
    // undefined, so it becomes silence.
    if (std::isnan(volume))
        return 0.0f;
    return std::clamp(volume, 0.0f, top);
}

void AudioManagerDefault::updateDevices()
{
    readDevices(Direction::Input);
    readDevices(Direction::Output);
}

void AudioManagerDefault::readDevices(Direction direction)
{
    const bool input = direction == Direction::Input;
    QList<AudioDevice> devices;
    // Without a device the new list stays empty, which clears a stored list that had entries.
    if (LoopbackAudioDevice* device = m_core ? m_core->audioDevice() : nullptr) {
        const int count = input ? device->RecordingDevices() : device->PlayoutDevices();
        for (int i = 0; i < count; ++i) {
            QString name;
            QString guid;
            const int32_t answer = input ? device->RecordingDeviceName(uint16_t(i), &name, &guid)
                                         : device->PlayoutDeviceName(uint16_t(i), &name, &guid);
            if (answer == -1)
                continue;
            qDebug() << Q_FUNC_INFO << "Devices size: " << devices.size() << ", adding one more element.";
            devices.append(AudioDevice(name, guid));
            qDebug() << Q_FUNC_INFO << "New devices size: " << devices.size();
        }
    }
    QList<AudioDevice>& stored = input ? m_inputDevices : m_outputDevices;
    // AudioDevice compares by name, so a list with the same names in the same order counts as
    // unchanged and emits nothing.
    if (devices == stored)
        return;
    stored = devices;
    const AudioDevice& current = input ? m_inputDevice : m_outputDevice;
    // Picks the default device only while none is current; later list changes leave the choice
    // alone. It comes before the list signal, so after a successful switch listeners already see a
    // current device.
    if (current.name().isEmpty() && !stored.isEmpty())
        switchDevice(direction, LoopbackAudioDevice::kDefaultDevice);
    if (input)
        Q_EMIT inputDevicesChanged();
    else
        Q_EMIT outputDevicesChanged();
}

void AudioManagerDefault::switchDevice(Direction direction, uint16_t index)
{
    LoopbackAudioDevice* device = module();
    EngineThread* worker = device ? m_core->workerThread() : nullptr;
    if (!device || !worker)
        return;
    const bool input = direction == Direction::Input;
    QString name;
    QString guid;
    // The names are read first: an index the module refuses ends here, before any stream is
    // stopped.
    if ((input ? device->RecordingDeviceName(index, &name, &guid) : device->PlayoutDeviceName(index, &name, &guid))
        == -1)
        return;
    // Capturing by reference is sound because the call blocks until the step has run.
    worker->blockingCall([&] {
        if (input) {
            // Read before stopping, so that only a stream that was in use is initialized and
            // started again on the new device.
            const bool initialized = device->RecordingIsInitialized();
            device->StopRecording();
            device->SetRecordingDevice(index);
            if (initialized) {
                device->InitRecording();
                device->StartRecording();
            }
        } else {
            const bool initialized = device->PlayoutIsInitialized();
            device->StopPlayout();
            device->SetPlayoutDevice(index);
            if (initialized) {
                device->InitPlayout();
                device->StartPlayout();
            }
        }
    });
    if (input) {
        m_inputDevice = AudioDevice(name, guid);
        Q_EMIT inputDeviceChanged();
    } else {
        m_outputDevice = AudioDevice(name, guid);
        Q_EMIT outputDeviceChanged();
    }
}

AudioDevice AudioManagerDefault::inputDevice() const
{
    return m_inputDevice;
}

void AudioManagerDefault::setInputDevice(const AudioDevice& device)
{
    qDebug() << Q_FUNC_INFO << "Device: " << device.name();
    const int index = indexOfName(m_inputDevices, device.name());
    if (index < 0) {
        qWarning() << Q_FUNC_INFO << "Device not found in input device list!!" << device.name();
        return;
    }
    // Remembers the last real microphone for resetUserInput; the loopback device must not
    // overwrite it.
    if (device.name() != QLatin1String(LoopbackAudioDevice::kLoopbackName))
        m_userInputDevice = m_inputDevices.at(index);
    switchDevice(Direction::Input, uint16_t(index));
}

void AudioManagerDefault::setInputEnabled(const bool& enable)
{
    qDebug() << Q_FUNC_INFO << "Enable: " << enable;
    if (LoopbackAudioDevice* device = module(true))
        device->SetMicrophoneMute(!enable);
}

bool AudioManagerDefault::isInputEnabled() const
{
    LoopbackAudioDevice* device = module(true);
    // Starts as muted, so a missing device or a failed query reads as disabled.
    bool muted = true;
    return device && device->MicrophoneMute(&muted) == 0 && !muted;
}

AudioDevice AudioManagerDefault::outputDevice() const
{
    return m_outputDevice;
}

void AudioManagerDefault::setOutputDeviceByGuid(const QString& guid)
{
    LoopbackAudioDevice* device = module();
    if (!device)
        return;
    // Asks the module rather than the cached list, so this works before updateDevices has run. A
    // guid that matches nothing changes nothing.
    const int count = device->PlayoutDevices();
    for (int i = 0; i < count; ++i) {
        QString name;
        QString found;
        if (device->PlayoutDeviceName(uint16_t(i), &name, &found) == 0 && found == guid) {
            switchDevice(Direction::Output, uint16_t(i));
            return;
        }
    }
}

void AudioManagerDefault::setOutputDevice(const AudioDevice& device)
{
    qDebug() << Q_FUNC_INFO << "Device: " << device.name();
    const int index = indexOfName(m_outputDevices, device.name());
    if (index < 0) {
        qWarning() << Q_FUNC_INFO << "Device not found in output device list!!" << device.name();
        return;
    }
    switchDevice(Direction::Output, uint16_t(index));
}

void AudioManagerDefault::setOutputEnabled(const bool& enable)
{
    qDebug() << Q_FUNC_INFO << "Enable: " << enable;
    if (LoopbackAudioDevice* device = module())
        device->SetSpeakerMute(!enable);
}

bool AudioManagerDefault::isOutputEnabled() const
{
    LoopbackAudioDevice* device = module();
    bool muted = true;
    return device && device->SpeakerMute(&muted) == 0 && !muted;
}

void AudioManagerDefault::setVolume(const float& volume)
{
    qDebug() << Q_FUNC_INFO << "Volume: " << volume;
    // 0.5 becomes level 50; negative values become 0, and values above the module's range its
    // highest level.
    if (LoopbackAudioDevice* device = module())
        device->SetSpeakerVolume(uint32_t(clampedVolume(volume) * kVolumeScale));
}

float AudioManagerDefault::volume() const
{
    LoopbackAudioDevice* device = module();
    uint32_t level = 0;
    // Reports full volume when the level cannot be read; otherwise level 50 gives 0.5.
    if (!device || device->SpeakerVolume(&level) != 0)
        return 1.0f;
    return float(level / double(kVolumeScale));
}

bool AudioManagerDefault::hasFeature(uint32_t) const
{
    return false;
}

QString AudioManagerDefault::backendName() const
{
    return {};
}

QList<AudioDevice> AudioManagerDefault::inputDevices() const
{
    return m_inputDevices;
}

QList<AudioDevice> AudioManagerDefault::outputDevices() const
{
    return m_outputDevices;
}

bool AudioManagerDefault::setLoopbackInput()
{
    const QLatin1String loopback(LoopbackAudioDevice::kLoopbackName);
    if (!m_inputDevice.name().isEmpty()) {
        // When loopback is already current, the remembered device stays, so calling this twice
        // does not lose the user's microphone.
        if (m_inputDevice.name() != loopback)
            m_userInputDevice = m_inputDevice;
    } else if (!m_inputDevices.isEmpty()) {
        // With no current device, the first one listed stands in as the device to return to.
        m_userInputDevice = m_inputDevices.first();
    }
    for (const AudioDevice& device : m_inputDevices) {
        if (device.name() == loopback) {
            setInputDevice(device);
            return true;
        }
    }
    return false;
}

bool AudioManagerDefault::resetUserInput()
{
    // Falls back to the current device when none has been remembered. The answer is true whether
    // or not a switch followed.
    setInputDevice(m_userInputDevice.name().isEmpty() ? m_inputDevice : m_userInputDevice);
    return true;
}

void AudioManagerDefault::runOnWorker(const char* caller, const std::function<void(LoopbackAudioDevice*)>& step)
{
    if (!m_core) {
        qWarning() << caller << "The WebRTCCore Instance is set to nullptr!!";
        return;
    }
    LoopbackAudioDevice* device = m_core->audioDevice();
    if (!device) {
        qWarning() << caller << "Couldn't retrieve the audio device.";
        return;
    }
    EngineThread* worker = m_core->workerThread();
    if (!worker) {
        qWarning() << caller << "Couldn't retrieve the worker thread.";
        return;
    }
    worker->blockingCall([&step, device] { step(device); });
}

void AudioManagerDefault::startPlayout()
{
    // Q_FUNC_INFO is expanded here and handed over, so that a warning names this method and not
    // the helper.
    runOnWorker(Q_FUNC_INFO, [](LoopbackAudioDevice* device) {
        device->InitPlayout();
        device->StartPlayout();
    });
}

void AudioManagerDefault::stopPlayout()
{
    runOnWorker(Q_FUNC_INFO, [](LoopbackAudioDevice* device) { device->StopPlayout(); });
}

} // namespace qvrtc
