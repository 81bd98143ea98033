/*
 * Turns a status word into its enum value by whole-string comparison, so "Ongoing" or an empty
 * text ends as Unknown.
 */
#include "xmpp/xmpptypes.h"

namespace xmpp {

MeetingStatus meetingStatusFromText(const QString& text)
{
    if (text == QLatin1String("ongoing"))
        return Ongoing;
    if (text == QLatin1String("terminated"))
        return Terminated;
    if (text == QLatin1String("expired"))
        return Expired;
    if (text == QLatin1String("offline"))
        return Offline;
    return Unknown;
}

} // namespace xmpp
