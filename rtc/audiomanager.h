/*
 * Defines the interface between callers and an audio backend, which must supply the pure virtual
 * members and may override the loopback and playout ones.
 */
#pragma once

#include "rtc/audiodevice.h"

#include <QList>
#include <QObject>

#include <cstdint>

namespace qvrtc {

// Lists the recording and playout devices, chooses the current ones, mutes
// them and sets the speaker volume.
class AudioManager : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void updateDevices() = 0;
    virtual AudioDevice inputDevice() const = 0;
    // Setters return nothing, so a caller learns of a device switch from the change signals or by
    // reading the current device back.
    virtual void setInputDevice(const AudioDevice& device) = 0;
    virtual void setInputEnabled(const bool& enable) = 0;
    virtual bool isInputEnabled() const = 0;
    virtual AudioDevice outputDevice() const = 0;
    virtual void setOutputDeviceByGuid(const QString& guid) = 0;
    virtual void setOutputDevice(const AudioDevice& device) = 0;
    virtual void setOutputEnabled(const bool& enable) = 0;
    virtual bool isOutputEnabled() const = 0;
    virtual void setVolume(const float& volume) = 0;
    virtual float volume() const = 0;
    virtual bool hasFeature(uint32_t feature) const = 0;
    virtual QString backendName() const = 0;
    virtual QList<AudioDevice> inputDevices() const = 0;
    virtual QList<AudioDevice> outputDevices() const = 0;
    // The base version answers false, meaning that no switch took place. A backend that overrides
    // it should override resetUserInput too, which leads back to the user's device.
    virtual bool setLoopbackInput();
    virtual bool resetUserInput();
    virtual void startPlayout();
    virtual void stopPlayout();

Q_SIGNALS:
    void inputDevicesChanged();
    void outputDevicesChanged();
    void inputDeviceChanged();
    void outputDeviceChanged();
};

} // namespace qvrtc
