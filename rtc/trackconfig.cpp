/*
 * Holds the identity of a media track, with its comparison and null test, and pairs it with an
 * action and a stream id.
 */
#include "rtc/trackconfig.h"

#include <QDebug>

namespace qvrtc {

TrackConfig::TrackConfig(TrackType type, const QString& id)
    : m_id(id)
    , m_type(type)
{
}

bool TrackConfig::operator==(const TrackConfig& other) const
{
    return m_type == other.m_type && m_id == other.m_id && m_uuid == other.m_uuid
        && m_mediaStreamId == other.m_mediaStreamId && m_windowId == other.m_windowId
        && m_screenId == other.m_screenId;
}

bool TrackConfig::isNull() const
{
    // Window and screen ids do not count here, though operator== compares them.
    return m_type == TrackType::None && m_id.isEmpty() && m_uuid.isEmpty() && m_mediaStreamId.isEmpty();
}

TrackAction::TrackAction(Type type, const TrackConfig& trackConfig, const QString& streamId)
    : type(type)
    , trackConfig(trackConfig)
    , streamId(streamId)
{
    // Logs at construction, so each action built this way leaves a trace; copies do not.
    qDebug().nospace().noquote() << Q_FUNC_INFO << " Type: " << int(type) << ", track id: " << trackConfig.id()
                                 << ", streamId: " << streamId;
}

} // namespace qvrtc
