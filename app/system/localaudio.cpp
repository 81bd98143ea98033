/*
 * Forwards to the default audio manager and keeps no device, mute or volume state of its own, so
 * answers reflect what the manager holds at that moment. Callers deal in names; the setters look a
 * name up in the manager's list and pass on the matching device object.
 */
#include "app/system/localaudio.h"

#include "rtc/audiomanagerdefault.h"

namespace nuvel {

namespace {

// Keeps the manager's order and any repeated names, so an index here matches the same index in the
// device list.
QStringList names(const QList<qvrtc::AudioDevice>& devices)
{
    QStringList result;
    for (const qvrtc::AudioDevice& device : devices)
        result.append(device.name());
    return result;
}

qvrtc::AudioManager* manager()
{
    return qvrtc::AudioManagerDefault::instance();
}

} // namespace

LocalAudio* LocalAudio::instance()
{
    static LocalAudio audio;
    return &audio;
}

QString LocalAudio::recordingDevice() const
{
    return manager()->inputDevice().name();
}

QStringList LocalAudio::recordingDevices() const
{
    return names(manager()->inputDevices());
}

QString LocalAudio::playoutDevice() const
{
    return manager()->outputDevice().name();
}

void LocalAudio::updateDevices()
{
    manager()->updateDevices();
}

QStringList LocalAudio::playoutDevices() const
{
    return names(manager()->outputDevices());
}

void LocalAudio::setRecordingDevice(const QString& name)
{
    // Searches the last reading only: a name missing from it leaves the current microphone in
    // place, without a message or an error.
    for (const qvrtc::AudioDevice& device : manager()->inputDevices()) {
        if (device.name() == name) {
            manager()->setInputDevice(device);
            return;
        }
    }
}

void LocalAudio::setPlayoutDevice(const QString& name)
{
    // The same lookup as for the microphone, with the same silent outcome for an unknown name.
    for (const qvrtc::AudioDevice& device : manager()->outputDevices()) {
        if (device.name() == name) {
            manager()->setOutputDevice(device);
            return;
        }
    }
}

bool LocalAudio::outputEnabled() const
{
    return manager()->isOutputEnabled();
}

void LocalAudio::setOutputEnabled(bool enabled)
{
    manager()->setOutputEnabled(enabled);
}

float LocalAudio::outputVolume() const
{
    return manager()->volume();
}

void LocalAudio::setOutputVolume(float volume)
{
    manager()->setVolume(volume);
}

} // namespace nuvel
