#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace nuvel {

// The application's handle on the microphone and speaker: device names for
// the interface, selection by name, speaker mute and volume. The engine's
// audio manager does the work; without a running engine it answers its defaults.
class LocalAudio : public QObject
{
    Q_OBJECT

public:
    static LocalAudio* instance();

    QString recordingDevice() const;
    QStringList recordingDevices() const;
    QString playoutDevice() const;
    QStringList playoutDevices() const;
    // Reads the sound server's devices again; the lists above keep the last reading.
    void updateDevices();
    // Devices are known by name only: of several with one name, the first is chosen.
    void setRecordingDevice(const QString& name);
    void setPlayoutDevice(const QString& name);
    bool outputEnabled() const;
    void setOutputEnabled(bool enabled);
    float outputVolume() const;
    void setOutputVolume(float volume);

private:
    LocalAudio() = default;
};

} // namespace nuvel
