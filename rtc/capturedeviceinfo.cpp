/*
 * Answers capture-device queries from a fixed table held in memory, without asking the system what
 * hardware exists. The four subclasses only pass the base class their device table, picture format
 * and id policy. Modes are built on demand for one unique id at a time: GetCapability asks
 * NumberOfCapabilities, which calls CreateCapabilityMap when the id differs from the last one
 * built.
 */
#include "rtc/capturedeviceinfo.h"

#include "rtc/basevideocaptureimpl.h"

#include <QDebug>

#include <cstring>

namespace qvrtc {

namespace {
constexpr int kCapabilityEntries = 2;
}

CaptureDeviceInfo::CaptureDeviceInfo(QVector<Device> devices, std::int32_t videoType, bool anyId)
    : m_devices(std::move(devices))
    , m_videoType(videoType)
    , m_anyId(anyId)
{
}

std::int32_t CaptureDeviceInfo::GetDeviceName(std::uint32_t index, char* name, std::uint32_t nameLength,
                                              char* uniqueId, std::uint32_t uniqueIdLength) const
{
    if (index >= NumberOfDevices() || !name || !uniqueId || nameLength == 0 || uniqueIdLength == 0)
        return -1;
    std::memset(name, 0, nameLength);
    std::memset(uniqueId, 0, uniqueIdLength);
    // Copying one byte less than the zeroed buffer keeps the last byte as terminator: with
    // nameLength 4, "Camera" comes out as "Cam".
    std::strncpy(name, m_devices[int(index)].name, nameLength - 1);
    std::strncpy(uniqueId, m_devices[int(index)].uniqueId, uniqueIdLength - 1);
    return 0;
}

std::int32_t CaptureDeviceInfo::CreateCapabilityMap(const char* uniqueId)
{
    if (!uniqueId)
        return -1;
    bool listed = m_anyId;
    for (const Device& device : m_devices)
        listed = listed || std::strcmp(device.uniqueId, uniqueId) == 0;
    // A refused id returns before anything is cleared, so the modes and the remembered id of the
    // previous device stay valid together.
    if (!listed)
        return -1;
    qDebug() << Q_FUNC_INFO << "Clearing capture capabilities vector. Current size: " << m_capabilities.size();
    m_capabilities.clear();
    qDebug() << Q_FUNC_INFO << "New size: " << m_capabilities.size();
    qDebug() << Q_FUNC_INFO << "Adding two capture capabilities to vector. Current size: " << m_capabilities.size();
    CaptureCapability empty;
    empty.videoType = m_videoType;
    for (int i = 0; i < kCapabilityEntries; ++i)
        m_capabilities.append(empty);
    qDebug() << Q_FUNC_INFO << "New size: " << m_capabilities.size();
    m_lastUsedDeviceName = uniqueId;
    return m_capabilities.size();
}

std::int32_t CaptureDeviceInfo::NumberOfCapabilities(const char* uniqueId)
{
    if (!uniqueId)
        return -1;
    // The list belongs to the last built id alone, so callers that alternate between two ids
    // rebuild it on each switch.
    if (m_lastUsedDeviceName != uniqueId)
        return CreateCapabilityMap(uniqueId);
    return m_capabilities.size();
}

std::int32_t CaptureDeviceInfo::GetCapability(const char* uniqueId, std::uint32_t index,
                                              CaptureCapability& capability)
{
    const std::int32_t count = NumberOfCapabilities(uniqueId);
    // The sign is tested before the cast, because -1 as unsigned is 4294967295 and would let
    // nearly any index through.
    if (count < 0 || index >= std::uint32_t(count))
        return -1;
    capability = m_capabilities[int(index)];
    return 0;
}

CameraDeviceInfo::CameraDeviceInfo()
    : CaptureDeviceInfo({{"Camera", "CameraId"}}, std::int32_t(VideoType::kARGB), true)
{
}

DesktopDeviceInfo::DesktopDeviceInfo()
    : CaptureDeviceInfo({{"Desktop", "DesktopId"}}, std::int32_t(VideoType::kARGB), true)
{
}

WindowDeviceInfo::WindowDeviceInfo()
    : CaptureDeviceInfo({{"Window", "WindowId"}}, std::int32_t(VideoType::kARGB), true)
{
}

// The one kind that checks ids: "ADScreenId" yields two modes, while "CameraId" is refused with
// -1.
ActiveDisplayDeviceInfo::ActiveDisplayDeviceInfo()
    : CaptureDeviceInfo({{"ADScreen", "ADScreenId"}, {"ADCamera", "ADCameraId"}}, std::int32_t(VideoType::kI420),
                        false)
{
}

} // namespace qvrtc
