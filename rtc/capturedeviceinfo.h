#pragma once

#include "rtc/videodevice.h"

#include <QByteArray>
#include <QVector>

#include <cstdint>

namespace qvrtc {

// The logical capture devices of one capture kind: fixed names and unique ids,
// two empty capture modes each. Physical devices are never listed.
class CaptureDeviceInfo
{
public:
    struct Device {
        const char* name;
        const char* uniqueId;
    };

    virtual ~CaptureDeviceInfo() = default;

    std::uint32_t NumberOfDevices() const { return static_cast<std::uint32_t>(m_devices.size()); }
    // Zero-fills both buffers and writes the device's name and unique id; -1 for an unknown index.
    std::int32_t GetDeviceName(std::uint32_t index, char* name, std::uint32_t nameLength, char* uniqueId,
                               std::uint32_t uniqueIdLength) const;
    // Rebuilds the modes of a device; -1 when the id is refused.
    std::int32_t CreateCapabilityMap(const char* uniqueId);
    std::int32_t NumberOfCapabilities(const char* uniqueId);
    std::int32_t GetCapability(const char* uniqueId, std::uint32_t index, CaptureCapability& capability);
    std::int32_t DisplayCaptureSettingsDialogBox() const { return -1; }
    std::int32_t Init() { return 0; }

protected:
    // `anyId`: every unique id gets the two modes, not only the listed ones.
    CaptureDeviceInfo(QVector<Device> devices, std::int32_t videoType, bool anyId);

private:
    QVector<Device> m_devices;
    std::int32_t m_videoType;
    bool m_anyId;
    QVector<CaptureCapability> m_capabilities;
    QByteArray m_lastUsedDeviceName;
};

class CameraDeviceInfo : public CaptureDeviceInfo
{
public:
    CameraDeviceInfo();
};

class DesktopDeviceInfo : public CaptureDeviceInfo
{
public:
    DesktopDeviceInfo();
};

class WindowDeviceInfo : public CaptureDeviceInfo
{
public:
    WindowDeviceInfo();
};

class ActiveDisplayDeviceInfo : public CaptureDeviceInfo
{
public:
    ActiveDisplayDeviceInfo();
};

} // namespace qvrtc
