/*
 * Copies name and guid by hand because QObject itself cannot be copied; a copy takes the parent
 * passed to it, and assignment keeps the parent it had.
 */
#include "rtc/audiodevice.h"

namespace qvrtc {

AudioDevice::AudioDevice(QObject* parent)
    : QObject(parent)
{
}

AudioDevice::AudioDevice(const QString& name, const QString& guid, QObject* parent)
    : QObject(parent)
    , m_name(name)
    , m_guid(guid)
{
}

AudioDevice::AudioDevice(const AudioDevice& other, QObject* parent)
    : QObject(parent)
    , m_name(other.m_name)
    , m_guid(other.m_guid)
{
}

AudioDevice& AudioDevice::operator=(const AudioDevice& other)
{
    m_name = other.m_name;
    m_guid = other.m_guid;
    return *this;
}

} // namespace qvrtc
