/*
 * Holds a connection's id, name and two track lists as a plain value, with the direction passed to
 * most calls choosing the list. Getters return copies, so callers can iterate over a result while
 * the config changes.
 */
#pragma once

#include "rtc/trackconfig.h"

#include <QString>
#include <QVector>

namespace qvrtc {

// The tracks of one peer connection, by direction.
class PeerConfig
{
public:
    // NoCourse has no list behind it: reads come back empty, and writes do nothing.
    enum TrackCourse { Outgoing = 0, Incoming = 1, NoCourse = 2 };

    PeerConfig() = default;

    int id() const { return m_id; }
    void setId(int id) { m_id = id; }
    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }

    QVector<TrackConfig> tracks(TrackCourse course) const;
    void setTracks(TrackCourse course, const QVector<TrackConfig>& tracks);
    TrackConfig trackById(TrackCourse course, const QString& id) const;
    TrackConfig trackByUuid(TrackCourse course, const QString& uuid) const;
    TrackConfig trackByMediaStreamId(TrackCourse course, const QString& mediaStreamId) const;
    // Replaces the track of the same id (if any) and appends the given one.
    void updateTrack(TrackCourse course, const TrackConfig& track);
    // Returns how many entries equal to track were removed, 0 when there were none.
    int removeTrackConfig(TrackCourse course, const TrackConfig& track);
    void removeTrackById(TrackCourse course, const QString& id);
    void clearTracks();
    bool hasActiveOutgoingADTrack() const;
    bool hasActiveIncomingMediaTrack() const;

private:
    // Null for NoCourse; the pointer refers to a member, so it must not outlive this object.
    QVector<TrackConfig>* list(TrackCourse course);
    const QVector<TrackConfig>* list(TrackCourse course) const;
    template <typename Getter>
    TrackConfig findBy(TrackCourse course, Getter getter, const QString& value) const;

    int m_id = -1;
    QString m_name;
    QVector<TrackConfig> m_outgoing;
    QVector<TrackConfig> m_incoming;
};

} // namespace qvrtc
