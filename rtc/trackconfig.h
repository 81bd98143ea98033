#pragma once

#include <QString>

#include <cstdint>

namespace qvrtc {

enum class TrackType : std::int32_t {
    None = 0,
    Screen = 1,
    Camera = 2,
    Audio = 3,
    ScreenAD = 4,
    CameraAD = 5,
    Window = 6,
    AudioLoopback = 7,
};

// One media track. `id` is the kind name shared with the remote party; uuid,
// media stream id and `active` are filled in by the peer.
class TrackConfig
{
public:
    TrackConfig() = default;
    TrackConfig(TrackType type, const QString& id);

    QString id() const { return m_id; }
    QString uuid() const { return m_uuid; }
    QString mediaStreamId() const { return m_mediaStreamId; }
    TrackType type() const { return m_type; }
    int windowId() const { return m_windowId; }
    int screenId() const { return m_screenId; }
    bool active() const { return m_active; }

    void setType(TrackType type) { m_type = type; }
    void setWindowId(int windowId) { m_windowId = windowId; }
    void setScreenId(int screenId) { m_screenId = screenId; }
    void setActive(bool active) { m_active = active; }
    // Filled in by the peer when it adds the track.
    void setUuid(const QString& uuid) { m_uuid = uuid; }
    void setMediaStreamId(const QString& mediaStreamId) { m_mediaStreamId = mediaStreamId; }

    // `active` is state of the peer connection, not identity: not compared.
    bool operator==(const TrackConfig& other) const;
    bool operator!=(const TrackConfig& other) const { return !(*this == other); }
    bool isNull() const;

private:
    QString m_id;
    QString m_uuid;
    QString m_mediaStreamId;
    TrackType m_type = TrackType::None;
    int m_windowId = 0;
    int m_screenId = -1;
    bool m_active = false;
};

// One queued change of a call's tracks.
struct TrackAction
{
    enum Type { ADD = 0, REMOVE = 1, CLOSE = 2 };

    TrackAction(Type type, const TrackConfig& trackConfig = TrackConfig(), const QString& streamId = QString());

    Type type;
    TrackConfig trackConfig;
    QString streamId;
};

} // namespace qvrtc
