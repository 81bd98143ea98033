#pragma once

#include <QMap>
#include <QObject>
#include <QString>

#include <cstdint>

namespace qvrtc {

// The capture mode values of the engine's capture capability.
struct CaptureCapability
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t maxFPS = 0;
    std::int32_t videoType = 0;
    bool interlaced = false;
};

// One capture mode of a device, under the name its device lists it by. A
// QObject that is still copied by value: a copy never takes the parent.
class Capability : public QObject, public CaptureCapability
{
    Q_OBJECT
public:
    explicit Capability(QObject* parent = nullptr);
    Capability(const QString& name, const CaptureCapability& capability, QObject* parent = nullptr);
    Capability(const Capability& other);
    Capability& operator=(const Capability& other);

    QString name;
};

// A capture device with its modes and the current one. Equal by name.
class VideoDevice : public QObject
{
    Q_OBJECT
public:
    explicit VideoDevice(QObject* parent = nullptr);
    VideoDevice(const QString& name, const QString& id, const QMap<QString, Capability>& capabilities,
                QObject* parent = nullptr);
    VideoDevice(const VideoDevice& other, QObject* parent = nullptr);
    VideoDevice& operator=(const VideoDevice& other);

    bool operator==(const VideoDevice& other) const { return m_name == other.m_name; }
    bool operator!=(const VideoDevice& other) const { return !(*this == other); }

    QString name() const { return m_name; }
    QString id() const { return m_id; }
    QMap<QString, Capability> capabilities() const { return m_capabilities; }
    Capability capability() const { return m_capability; }
    int windowId() const { return m_windowId; }
    int screenId() const { return m_screenId; }

    void setCapability(const Capability& capability);
    void setScreenId(int screenId);
    void setWindowId(int windowId);

private:
    QString m_name;
    QString m_id;
    QMap<QString, Capability> m_capabilities;
    Capability m_capability;
    int m_windowId = 0;
    int m_screenId = -1;
};

} // namespace qvrtc
