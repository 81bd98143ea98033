#pragma once

#include <QJsonObject>

namespace airplay {
class Airplay;
}
namespace miracast {
class MiraCast;
}
namespace googlecast {
class GoogleCast;
}

namespace nuvel {

class Session;
namespace media {
class MediaManager;
}

// The one place where a client's "deviceType" decides the session class.
// Process-wide; GUI thread only. Keeps the meeting's casting services for the
// casting sessions without owning them.
class SessionFactory
{
public:
    static SessionFactory& instance();

    void setAirplay(airplay::Airplay* airplay) { m_airplay = airplay; }
    void setMiracast(miracast::MiraCast* miracast) { m_miracast = miracast; }
    void setGoogleCast(googlecast::GoogleCast* googleCast) { m_googleCast = googleCast; }
    // The media list whose uploads a client's file offers are checked against.
    void setMediaList(media::MediaManager* mediaList) { m_mediaList = mediaList; }

    // A new session in SessionIdle, owned by the caller until the sessions
    // model takes it. Never null.
    Session* createSession(const QJsonObject& node);

private:
    SessionFactory() = default;
    Session* createOfType(const QJsonObject& node);

    airplay::Airplay* m_airplay = nullptr;
    miracast::MiraCast* m_miracast = nullptr;
    googlecast::GoogleCast* m_googleCast = nullptr;
    media::MediaManager* m_mediaList = nullptr;
};

} // namespace nuvel
