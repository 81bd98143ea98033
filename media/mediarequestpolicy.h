#pragma once

#include <QString>

namespace nuvel::media {

// Who may control the shared screen through the media list: the receiver's
// own session always; a client only while moderator mode (also on in lobby
// mode) is off.
class MediaRequestPolicy
{
public:
    // localUid is the uid of the receiver's own session, empty without one.
    static bool accepts(const QString& from, const QString& localUid, bool moderatorMode);
};

} // namespace nuvel::media
