#pragma once

#include <QString>

namespace xmpp {

// The type of a meetings-service answer, numbered as QXmppIq::Type.
enum IQType { Error = 0, Get = 1, Set = 2, Result = 3 };

// A meeting's status as a receiver-jid answer spells it.
enum MeetingStatus { Ongoing = 0, Terminated = 1, Expired = 2, Offline = 3, Unknown = 4 };

// Exact, case-sensitive words; anything else is Unknown.
MeetingStatus meetingStatusFromText(const QString& text);

} // namespace xmpp
