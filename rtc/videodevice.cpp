/*
 * Gives capture devices and their modes value semantics although both are QObjects, which Qt does
 * not let be copied. The copy operations therefore transfer the data fields by hand and leave the
 * QObject part, with its parent and connections, to each object. A VideoDevice carries its modes
 * in a map along with a separate copy of the current one.
 */
#include "rtc/videodevice.h"

#include <QDebug>

namespace qvrtc {

Capability::Capability(QObject* parent)
    : QObject(parent)
{
}

Capability::Capability(const QString& name, const CaptureCapability& capability, QObject* parent)
    : QObject(parent)
    , CaptureCapability(capability)
    , name(name)
{
}

// A copy never takes the other's parent.
Capability::Capability(const Capability& other)
    : QObject(nullptr)
    , CaptureCapability(other)
    , name(other.name)
{
}

// The cast selects the plain struct's assignment; without it this operator would call itself. A
// new field of Capability must be added both here and in the copy constructor.
Capability& Capability::operator=(const Capability& other)
{
    name = other.name;
    static_cast<CaptureCapability&>(*this) = other;
    return *this;
}

VideoDevice::VideoDevice(QObject* parent)
    : QObject(parent)
{
}

// With no modes the current one stays all zero. Keys compare as text, so of "1280x720" and
// "640x480" the second is last and becomes the current mode.
VideoDevice::VideoDevice(const QString& name, const QString& id, const QMap<QString, Capability>& capabilities,
                         QObject* parent)
    : QObject(parent)
    , m_name(name)
    , m_id(id)
    , m_capabilities(capabilities)
{
    qDebug().noquote() << Q_FUNC_INFO << "id" << id << "name" << name;
    // The greatest key in text order is the starting mode.
    if (!capabilities.isEmpty())
        m_capability = capabilities.last();
}

// Copies through operator=, so a new field needs adding only there; the parent comes from the
// argument, not from the other device.
VideoDevice::VideoDevice(const VideoDevice& other, QObject* parent)
    : QObject(parent)
{
    *this = other;
}

VideoDevice& VideoDevice::operator=(const VideoDevice& other)
{
    m_name = other.m_name;
    m_id = other.m_id;
    m_capabilities = other.m_capabilities;
    m_capability = other.m_capability;
    m_windowId = other.m_windowId;
    m_screenId = other.m_screenId;
    return *this;
}

// Takes any mode, without checking that it is among the device's listed ones.
void VideoDevice::setCapability(const Capability& capability)
{
    m_capability = capability;
}

void VideoDevice::setScreenId(int screenId)
{
    qDebug().noquote() << Q_FUNC_INFO << "screenId" << screenId;
    m_screenId = screenId;
}

void VideoDevice::setWindowId(int windowId)
{
    qDebug().noquote() << Q_FUNC_INFO << "windowId" << windowId;
    m_windowId = windowId;
}

} // namespace qvrtc
