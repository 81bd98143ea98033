/*
 * Keeps two lists of track configs and answers lookups, edits and activity checks on them. The
 * methods that take a direction go through list(), which turns it into a pointer to one of the
 * vectors, or null for any other value, so each caller tests the pointer before use. Lookups share
 * findBy and hand back copies, so a change reaches the stored list only through the setting,
 * updating and removing methods.
 */
#include "rtc/peerconfig.h"

#include <QDebug>

namespace qvrtc {

QVector<TrackConfig>* PeerConfig::list(TrackCourse course)
{
    switch (course) {
    case Outgoing:
        return &m_outgoing;
    case Incoming:
        return &m_incoming;
    default:
        return nullptr;
    }
}

const QVector<TrackConfig>* PeerConfig::list(TrackCourse course) const
{
    // The cast lets both overloads share one switch; the non-const one just takes an address and
    // modifies nothing.
    return const_cast<PeerConfig*>(this)->list(course);
}

QVector<TrackConfig> PeerConfig::tracks(TrackCourse course) const
{
    const QVector<TrackConfig>* tracks = list(course);
    return tracks ? *tracks : QVector<TrackConfig>();
}

void PeerConfig::setTracks(TrackCourse course, const QVector<TrackConfig>& tracks)
{
    if (QVector<TrackConfig>* target = list(course))
        *target = tracks;
}

// Linear search that returns the first match in list order. A default TrackConfig stands for both
// no match and no such list.
template <typename Getter>
TrackConfig PeerConfig::findBy(TrackCourse course, Getter getter, const QString& value) const
{
    if (const QVector<TrackConfig>* tracks = list(course))
        for (const TrackConfig& track : *tracks)
            if ((track.*getter)() == value)
                return track;
    return TrackConfig();
}

TrackConfig PeerConfig::trackById(TrackCourse course, const QString& id) const
{
    return findBy(course, &TrackConfig::id, id);
}

TrackConfig PeerConfig::trackByUuid(TrackCourse course, const QString& uuid) const
{
    return findBy(course, &TrackConfig::uuid, uuid);
}

TrackConfig PeerConfig::trackByMediaStreamId(TrackCourse course, const QString& mediaStreamId) const
{
    return findBy(course, &TrackConfig::mediaStreamId, mediaStreamId);
}

void PeerConfig::updateTrack(TrackCourse course, const TrackConfig& track)
{
    QVector<TrackConfig>* tracks = list(course);
    if (!tracks)
        return;
    // Removal goes by TrackConfig equality with this copy, not by id. The new entry always lands
    // at the end: updating a in [a, b] gives [b, a].
    const TrackConfig found = trackById(course, track.id());
    if (!found.isNull())
        tracks->removeAll(found);
    tracks->append(track);
}

int PeerConfig::removeTrackConfig(TrackCourse course, const TrackConfig& track)
{
    QVector<TrackConfig>* tracks = list(course);
    return tracks ? tracks->removeAll(track) : 0;
}

void PeerConfig::removeTrackById(TrackCourse course, const QString& id)
{
    // An unknown id passes on a default TrackConfig, so only entries equal to that would go.
    removeTrackConfig(course, trackById(course, id));
}

void PeerConfig::clearTracks()
{
    m_outgoing.clear();
    m_incoming.clear();
}

bool PeerConfig::hasActiveOutgoingADTrack() const
{
    // Runs through the whole list without stopping at a hit, so every matching track is logged.
    bool found = false;
    for (const TrackConfig& track : m_outgoing) {
        if (track.active() && (track.id() == QLatin1String("screenAD") || track.id() == QLatin1String("cameraAD"))) {
            qDebug().noquote() << Q_FUNC_INFO << "Track config found";
            found = true;
        }
    }
    return found;
}

bool PeerConfig::hasActiveIncomingMediaTrack() const
{
    for (const TrackConfig& track : m_incoming)
        if (track.active()
            && (track.id() == QLatin1String("screen") || track.id() == QLatin1String("camera")
                || track.id() == QLatin1String("audioloopback")))
            return true;
    return false;
}

} // namespace qvrtc
