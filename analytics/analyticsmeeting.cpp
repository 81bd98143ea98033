/*
 * Stores the facts about one meeting unchanged and gives the text form of its kind.
 */
#include "analyticsmeeting.h"

namespace nuvel {
namespace qvanalytics {

AnalyticsMeeting::AnalyticsMeeting(const QString& id, bool lobby, bool local, bool moderator, MeetingKind kind,
                                   bool floatingId, QObject* parent)
    : QObject(parent)
    , m_id(id)
    , m_lobby(lobby)
    , m_local(local)
    , m_moderator(moderator)
    , m_kind(kind)
    , m_floatingId(floatingId)
{
}

QString AnalyticsMeeting::kindText(MeetingKind kind)
{
    // Anything other than Sub, even a value outside the enum, becomes "pub".
    return kind == Sub ? QStringLiteral("sub") : QStringLiteral("pub");
}

} // namespace qvanalytics
} // namespace nuvel
