/*
 * Turns raw meetings stanzas into typed signals. Each handler passes form::acceptStanza four
 * things: the stanza, the static test for its kind, an object to parse into, and a lambda that
 * emits the manager's signal with the parsed IQ. The handler then returns that call's result as
 * its own. The managers keep no state between stanzas. The one handler that departs from the
 * pattern is the receiver-JID request, which prepares its object before parsing.
 */
#include "xmpp/meetingsmanagers.h"

#include "xmpp/iqform.h"

namespace xmpp::iq {

// The test, the blank object and the lambda must all name the same kind. Every test has the same
// signature, so passing another kind's test would still compile.
bool CreateMeetingManager::handleStanza(const QDomElement& stanza)
{
    // The test is a static member, so its address is an ordinary function pointer and needs no
    // object.
    return form::acceptStanza(stanza, &CreateMeetingIq::isCreateMeetingIq, CreateMeetingIq(),
                              [this](const CreateMeetingIq& parsed) { Q_EMIT createMeetingIqReceived(parsed); });
}

bool MeetingCreatedManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &MeetingCreatedIq::isMeetingCreatedIq, MeetingCreatedIq(),
                              [this](const MeetingCreatedIq& parsed) { Q_EMIT meetingCreatedIqReceived(parsed); });
}

bool TerminateMeetingManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &TerminateMeetingIq::isTerminateMeetingIq, TerminateMeetingIq(),
                              [this](const TerminateMeetingIq& parsed) { Q_EMIT terminateMeetingIqReceived(parsed); });
}

bool MeetingTerminatedManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &MeetingTerminatedIq::isMeetingTerminatedIq, MeetingTerminatedIq(),
                              [this](const MeetingTerminatedIq& parsed) { Q_EMIT meetingTerminatedIqReceived(parsed); });
}

bool RequestReceiverJidManager::handleStanza(const QDomElement& stanza)
{
    RequestReceiverJidIq iq;
    // Must come before acceptStanza: parsing this kind reads only the meeting id, so the value set
    // here is what slots see from apiVersion(), whatever version the stanza carries.
    iq.setApiVersion(QStringLiteral("1.0"));
    return form::acceptStanza(stanza, &RequestReceiverJidIq::isRequestReceiverJidIq, iq, [this](const RequestReceiverJidIq& parsed) { Q_EMIT requestReceiverJidIqReceived(parsed); });
}

bool ReceiverJidManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &ReceiverJidIq::isReceiverJidIq, ReceiverJidIq(),
                              [this](const ReceiverJidIq& parsed) { Q_EMIT receiverJidIqReceived(parsed); });
}

bool LobbyJoinedManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &LobbyJoinedIq::isLobbyJoinedIq, LobbyJoinedIq(),
                              [this](const LobbyJoinedIq& parsed) { Q_EMIT lobbyJoinedIqReceived(parsed); });
}

// Exited and dropped notices have identical fields, so a mix-up between these two handlers would
// show only as the wrong signal firing.
bool LobbyExitedManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &LobbyExitedIq::isLobbyExitedIq, LobbyExitedIq(),
                              [this](const LobbyExitedIq& parsed) { Q_EMIT lobbyExitedIqReceived(parsed); });
}

bool DropFromLobbyManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &DropFromLobbyIq::isDropFromLobbyIq, DropFromLobbyIq(),
                              [this](const DropFromLobbyIq& parsed) { Q_EMIT dropFromLobbyIqReceived(parsed); });
}

// One letter group apart from the drop-from-lobby request above; this one handles the notice that
// also carries a method.
bool DroppedFromLobbyManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &DroppedFromLobbyIq::isDroppedFromLobbyIq, DroppedFromLobbyIq(),
                              [this](const DroppedFromLobbyIq& parsed) { Q_EMIT droppedFromLobbyIqReceived(parsed); });
}

bool RequestLobbyMetaManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &RequestLobbyMetaIq::isRequestLobbyMetaIq, RequestLobbyMetaIq(),
                              [this](const RequestLobbyMetaIq& parsed) { Q_EMIT requestLobbyMetaIqReceived(parsed); });
}

bool LobbyMetaManager::handleStanza(const QDomElement& stanza)
{
    // The default LobbyMetaIq starts with size 0, an empty meeting id and no members.
    return form::acceptStanza(stanza, &LobbyMetaIq::isLobbyMetaIq, LobbyMetaIq(),
                              [this](const LobbyMetaIq& parsed) { Q_EMIT lobbyMetaIqReceived(parsed); });
}

} // namespace xmpp::iq
