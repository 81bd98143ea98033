/*
 * Implements the meeting and lobby IQ kinds on top of the meetings wrapper. Each kind has one
 * action element: its static check tests for the wrapper, the action and the attributes it cannot
 * do without, and its parser reads the wrapper first and then the action. The writers nest in the
 * same order, wrapper, action, then optional child elements, and close in reverse. Services and
 * the lobby size go through shared helpers, so the kinds that carry them use one format.
 * MeetingIdIq and LobbyLeaveIq hold the code for kinds that differ only in action name and stanza
 * type.
 */
#include "xmpp/meetingsiqs.h"

#include "signaling/signalingvocabulary.h"
#include "xmpp/iqform.h"

namespace xmpp::iq {
namespace {

namespace Subject = nuvel::signaling::Subject;

// Converts a vocabulary name for the Qt calls that take a QString; the names have to be Latin-1.
QString tag(const char* name) { return QString::fromLatin1(name); }

// The list holds only the attributes a stanza must have to count as this kind. Others the parser
// reads may be absent and then come out as null strings, so adding a name here makes the check
// refuse stanzas it accepted before.
bool isMeetingsKind(const QDomElement& iq, const QString& action, std::initializer_list<const char*> required)
{
    return MeetingsIq::isMeetingsIq(iq) && form::hasAction(iq, MeetingsIq::familyTag(), action, required);
}

// Gives a null element when the action is absent; the parsers test for that before they overwrite
// their members.
QDomElement actionOf(const QDomElement& iq, const QString& action)
{
    return form::actionElement(iq, MeetingsIq::familyTag(), action);
}

QString attribute(const QDomElement& element, const char* name)
{
    return element.attribute(QLatin1String(name));
}

// "services": every element from the first "service" on is an entry.
QList<nuvel::ServiceDefinition> readServices(const QDomElement& action)
{
    // Without a "services" element the list stays empty: firstChildElement() on a null element is
    // null again, so the loop does not start.
    QList<nuvel::ServiceDefinition> services;
    const QDomElement list = action.firstChildElement(QStringLiteral("services"));
    for (QDomElement entry = list.firstChildElement(QStringLiteral("service")); !entry.isNull();
         entry = entry.nextSiblingElement()) {
        // The port is handed over as text, as it stands in the attribute; turning it into a number
        // is left to ServiceDefinition.
        services.append(nuvel::ServiceDefinition(attribute(entry, "name"), attribute(entry, "host"),
                                                 attribute(entry, "port")));
    }
    return services;
}

void writeServices(QXmlStreamWriter* writer, const QList<nuvel::ServiceDefinition>& services)
{
    // No element at all stands for an empty list, which readServices() turns back into an empty
    // list.
    if (services.isEmpty())
        return;
    writer->writeStartElement(QStringLiteral("services"));
    for (const nuvel::ServiceDefinition& service : services) {
        writer->writeStartElement(QStringLiteral("service"));
        form::writeAttribute(writer, QStringLiteral("name"), service.name());
        // An unset host is passed on as a null string and not through its own text form.
        form::writeAttribute(writer, QStringLiteral("host"),
                             service.host().isNull() ? QString() : service.host().toString());
        writer->writeAttribute(QStringLiteral("port"), QString::number(service.port()));
        writer->writeEndElement();
    }
    writer->writeEndElement();
}

// "lobby" holding "size"; 0 when either is missing.
int readLobbySize(const QDomElement& action)
{
    // The chained lookup needs no test in between, since a missing "lobby" gives a null element
    // whose child is null too.
    const QDomElement size = action.firstChildElement(QStringLiteral("lobby")).firstChildElement(QStringLiteral("size"));
    return size.isNull() ? 0 : form::readNumber(size.text());
}

void writeLobbySize(QXmlStreamWriter* writer, int size)
{
    // Zero means that no size is given, matching what readLobbySize() returns for a missing
    // element. A size of 5 is written as "size" with the text 5 inside "lobby"; 0 writes neither.
    if (size == 0)
        return;
    writer->writeStartElement(QStringLiteral("lobby"));
    writer->writeTextElement(QStringLiteral("size"), QString::number(size));
    writer->writeEndElement();
}

} // namespace

// ---- create-meeting

CreateMeetingIq::CreateMeetingIq(const QString& apiVersion, const QString& marquelVersion, const QString& branding,
                                 const QList<nuvel::ServiceDefinition>& services, int lobbySize)
    : MeetingsIq(QXmppIq::Set)
    , m_apiVersion(apiVersion)
    , m_marquelVersion(marquelVersion)
    , m_branding(branding)
    , m_services(services)
    , m_lobbySize(lobbySize)
{
}

// Only the API version is demanded; a request without product version, branding, services or lobby
// size still counts.
bool CreateMeetingIq::isCreateMeetingIq(const QDomElement& iq)
{
    return isMeetingsKind(iq, QStringLiteral("create-meeting"), {"api-version"});
}

void CreateMeetingIq::parseElementFromChild(const QDomElement& element)
{
    // A failed read ends here with the members as they were. If the wrapper is present but the
    // action is not, the timestamp is already replaced while the other members keep their values.
    if (!readFamilyElement(element))
        return;
    const QDomElement action = actionOf(element, QStringLiteral("create-meeting"));
    if (action.isNull())
        return;
    m_apiVersion = attribute(action, "api-version");
    m_marquelVersion = attribute(action, "marquel-version");
    m_branding = attribute(action, "branding");
    m_services = readServices(action);
    m_lobbySize = readLobbySize(action);
}

void CreateMeetingIq::toXmlElementFromChild(QXmlStreamWriter* writer) const
{
    writeFamilyStart(writer);
    writer->writeStartElement(QStringLiteral("create-meeting"));
    // Attributes come before services and lobby size because QXmlStreamWriter can add them only
    // while the start tag is open, and the first child element closes it.
    form::writeAttribute(writer, QStringLiteral("api-version"), m_apiVersion);
    form::writeAttribute(writer, QStringLiteral("marquel-version"), m_marquelVersion);
    form::writeAttribute(writer, QStringLiteral("branding"), m_branding);
    writeServices(writer, m_services);
    writeLobbySize(writer, m_lobbySize);
    // Closes the action. Without it, writeFamilyEnd() would close the action in place of the
    // wrapper, as it ends whichever element was opened last.
    writer->writeEndElement();
    writeFamilyEnd(writer);
}

// ---- meeting-created

MeetingCreatedIq::MeetingCreatedIq(const QDateTime& expiry, const QString& meetingId, const QString& meetingUniqueId,
                                   const QString& mucJid, const QString& branding, int lobbySize)
    : MeetingsIq(QXmppIq::Result)
    , m_expiry(expiry.isValid() ? expiry : QDateTime::currentDateTimeUtc())
    , m_meetingId(meetingId)
    , m_meetingUniqueId(meetingUniqueId)
    , m_mucJid(mucJid)
    , m_branding(branding)
    , m_lobbySize(lobbySize)
{
}

// The expiry, the meeting id and the room JID are demanded. The unique id, the branding and the
// lobby size are read when present.
bool MeetingCreatedIq::isMeetingCreatedIq(const QDomElement& iq)
{
    return isMeetingsKind(iq, QStringLiteral("meeting-created"), {"expiry-ts", "meeting-id", "muc-jid"});
}

void MeetingCreatedIq::parseElementFromChild(const QDomElement& element)
{
    if (!readFamilyElement(element))
        return;
    const QDomElement action = actionOf(element, QStringLiteral("meeting-created"));
    if (action.isNull())
        return;
    // The wire text becomes a QDateTime here and is formatted again by timestampText() on writing,
    // unlike the join times of the lobby kinds, which stay text.
    m_expiry = form::readTimestamp(attribute(action, "expiry-ts"));
    m_meetingId = attribute(action, "meeting-id");
    m_meetingUniqueId = attribute(action, "meeting-unique-id");
    m_mucJid = attribute(action, "muc-jid");
    m_branding = attribute(action, "branding");
    m_lobbySize = readLobbySize(action);
}

void MeetingCreatedIq::toXmlElementFromChild(QXmlStreamWriter* writer) const
{
    writeFamilyStart(writer);
    writer->writeStartElement(QStringLiteral("meeting-created"));
    writer->writeAttribute(QStringLiteral("expiry-ts"), form::timestampText(m_expiry));
    form::writeAttribute(writer, QStringLiteral("meeting-id"), m_meetingId);
    form::writeAttribute(writer, QStringLiteral("meeting-unique-id"), m_meetingUniqueId);
    form::writeAttribute(writer, QStringLiteral("muc-jid"), m_mucJid);
    form::writeAttribute(writer, QStringLiteral("branding"), m_branding);
    writeLobbySize(writer, m_lobbySize);
    writer->writeEndElement();
    writeFamilyEnd(writer);
}

// ---- kinds with a meeting id alone

MeetingIdIq::MeetingIdIq(QXmppIq::Type type, const QString& action, const QString& meetingId)
    : MeetingsIq(type)
    , m_action(action)
    , m_meetingId(meetingId)
{
}

// The id changes only when the named action is found. An action that lacks the attribute sets it
// to a null string.
void MeetingIdIq::parseElementFromChild(const QDomElement& element)
{
    if (!readFamilyElement(element))
        return;
    const QDomElement action = actionOf(element, m_action);
    if (!action.isNull())
        m_meetingId = attribute(action, "meeting-id");
}

void MeetingIdIq::toXmlElementFromChild(QXmlStreamWriter* writer) const
{
    writeFamilyStart(writer);
    writer->writeStartElement(m_action);
    form::writeAttribute(writer, QStringLiteral("meeting-id"), m_meetingId);
    writer->writeEndElement();
    writeFamilyEnd(writer);
}

// Asks for the meeting to end, as opposed to MeetingTerminatedIq, which has the same layout and
// type and is told apart by its action name alone.
TerminateMeetingIq::TerminateMeetingIq(const QString& meetingId)
    : MeetingIdIq(QXmppIq::Set, QStringLiteral("terminate-meeting"), meetingId)
{
}

bool TerminateMeetingIq::isTerminateMeetingIq(const QDomElement& iq)
{
    return isMeetingsKind(iq, QStringLiteral("terminate-meeting"), {"meeting-id"});
}

MeetingTerminatedIq::MeetingTerminatedIq(const QString& meetingId)
    : MeetingIdIq(QXmppIq::Set, QStringLiteral("meeting-terminated"), meetingId)
{
}

bool MeetingTerminatedIq::isMeetingTerminatedIq(const QDomElement& iq)
{
    return isMeetingsKind(iq, QStringLiteral("meeting-terminated"), {"meeting-id"});
}

// Sent as a Get, unlike the two kinds above, and named by the signaling vocabulary, so that
// constructor and check follow one constant.
RequestLobbyMetaIq::RequestLobbyMetaIq(const QString& meetingId)
    : MeetingIdIq(QXmppIq::Get, tag(Subject::RequestLobbyMeta), meetingId)
{
}

bool RequestLobbyMetaIq::isRequestLobbyMetaIq(const QDomElement& iq)
{
    return isMeetingsKind(iq, tag(Subject::RequestLobbyMeta), {"meeting-id"});
}

// ---- request-receiver-jid

RequestReceiverJidIq::RequestReceiverJidIq(const QString& meetingId, const QString& apiVersion)
    : MeetingsIq(QXmppIq::Get)
    , m_meetingId(meetingId)
    , m_apiVersion(apiVersion)
{
}

// The meeting id is enough to recognise the request; the API version is not demanded.
bool RequestReceiverJidIq::isRequestReceiverJidIq(const QDomElement& iq)
{
    return isMeetingsKind(iq, QStringLiteral("request-receiver-jid"), {"meeting-id"});
}

void RequestReceiverJidIq::parseElementFromChild(const QDomElement& element)
{
    if (!readFamilyElement(element))
        return;
    const QDomElement action = actionOf(element, QStringLiteral("request-receiver-jid"));
    if (!action.isNull())
        m_meetingId = attribute(action, "meeting-id");
}

void RequestReceiverJidIq::toXmlElementFromChild(QXmlStreamWriter* writer) const
{
    writeFamilyStart(writer);
    writer->writeStartElement(QStringLiteral("request-receiver-jid"));
    form::writeAttribute(writer, QStringLiteral("meeting-id"), m_meetingId);
    form::writeAttribute(writer, QStringLiteral("api-version"), m_apiVersion);
    writer->writeEndElement();
    writeFamilyEnd(writer);
}

// ---- receiver-jid

ReceiverJidIq::ReceiverJidIq(const QString& meetingId, const QString& meetingUniqueId, const QString& receiverJid,
                             const QString& status, const QString& branding,
                             const QList<nuvel::ServiceDefinition>& services, int lobbySize)
    : MeetingsIq(QXmppIq::Result)
    , m_meetingId(meetingId)
    , m_meetingUniqueId(meetingUniqueId)
    , m_receiverJid(receiverJid)
    , m_status(status)
    , m_branding(branding)
    , m_services(services)
    , m_lobbySize(lobbySize)
{
}

// The status is demanded but the receiver JID is not, so an answer can report a state without
// naming a receiver. Code that uses the JID has to expect a null string.
bool ReceiverJidIq::isReceiverJidIq(const QDomElement& iq)
{
    return isMeetingsKind(iq, QStringLiteral("receiver-jid"), {"meeting-id", "status"});
}

void ReceiverJidIq::parseElementFromChild(const QDomElement& element)
{
    if (!readFamilyElement(element))
        return;
    const QDomElement action = actionOf(element, QStringLiteral("receiver-jid"));
    if (action.isNull())
        return;
    m_meetingId = attribute(action, "meeting-id");
    m_meetingUniqueId = attribute(action, "meeting-unique-id");
    // The name "receiver-jid" stands for two things: the action element found above and this
    // attribute on it.
    m_receiverJid = attribute(action, "receiver-jid");
    m_status = attribute(action, "status");
    m_branding = attribute(action, "branding");
    // Replaces the whole list, so an answer without services clears those given to the
    // constructor. The lobby size likewise falls back to 0.
    m_services = readServices(action);
    m_lobbySize = readLobbySize(action);
}

void ReceiverJidIq::toXmlElementFromChild(QXmlStreamWriter* writer) const
{
    writeFamilyStart(writer);
    writer->writeStartElement(QStringLiteral("receiver-jid"));
    form::writeAttribute(writer, QStringLiteral("meeting-id"), m_meetingId);
    form::writeAttribute(writer, QStringLiteral("meeting-unique-id"), m_meetingUniqueId);
    form::writeAttribute(writer, QStringLiteral("receiver-jid"), m_receiverJid);
    form::writeAttribute(writer, QStringLiteral("status"), m_status);
    form::writeAttribute(writer, QStringLiteral("branding"), m_branding);
    writeServices(writer, m_services);
    writeLobbySize(writer, m_lobbySize);
    writer->writeEndElement();
    writeFamilyEnd(writer);
}

// ---- drop-from-lobby

DropFromLobbyIq::DropFromLobbyIq(const QString& meetingId, const QString& clientJid)
    : MeetingsIq(QXmppIq::Set)
    , m_meetingId(meetingId)
    , m_clientJid(clientJid)
{
}

// Both the meeting and the client are demanded, as the command is about one particular client. The
// kinds that report a departure ask for the meeting id alone.
bool DropFromLobbyIq::isDropFromLobbyIq(const QDomElement& iq)
{
    return isMeetingsKind(iq, tag(Subject::DropFromLobby), {"meeting-id", "client-jid"});
}

void DropFromLobbyIq::parseElementFromChild(const QDomElement& element)
{
    if (!readFamilyElement(element))
        return;
    const QDomElement action = actionOf(element, tag(Subject::DropFromLobby));
    if (action.isNull())
        return;
    m_meetingId = attribute(action, "meeting-id");
    m_clientJid = attribute(action, "client-jid");
}

void DropFromLobbyIq::toXmlElementFromChild(QXmlStreamWriter* writer) const
{
    writeFamilyStart(writer);
    writer->writeStartElement(tag(Subject::DropFromLobby));
    form::writeAttribute(writer, QStringLiteral("meeting-id"), m_meetingId);
    form::writeAttribute(writer, QStringLiteral("client-jid"), m_clientJid);
    writer->writeEndElement();
    writeFamilyEnd(writer);
}

// ---- dropped-from-lobby, lobby-exited

LobbyLeaveIq::LobbyLeaveIq(QXmppIq::Type type, const QString& action, const QString& meetingId,
                           const QString& clientJid, const QString& method)
    : MeetingsIq(type)
    , m_action(action)
    , m_meetingId(meetingId)
    , m_clientJid(clientJid)
    , m_method(method)
{
}

void LobbyLeaveIq::parseElementFromChild(const QDomElement& element)
{
    if (!readFamilyElement(element))
        return;
    const QDomElement action = actionOf(element, m_action);
    if (action.isNull())
        return;
    // Only the meeting id is sure to be there after a successful check; client JID and method
    // become null strings when the stanza leaves them out.
    m_meetingId = attribute(action, "meeting-id");
    m_clientJid = attribute(action, "client-jid");
    m_method = attribute(action, "method");
}

void LobbyLeaveIq::toXmlElementFromChild(QXmlStreamWriter* writer) const
{
    writeFamilyStart(writer);
    writer->writeStartElement(m_action);
    form::writeAttribute(writer, QStringLiteral("meeting-id"), m_meetingId);
    form::writeAttribute(writer, QStringLiteral("client-jid"), m_clientJid);
    form::writeAttribute(writer, QStringLiteral("method"), m_method);
    writer->writeEndElement();
    writeFamilyEnd(writer);
}

// Goes out as a Set, while LobbyExitedIq goes out as a Get. The fields are the same, so the action
// name is what the checks use to separate them.
DroppedFromLobbyIq::DroppedFromLobbyIq(const QString& meetingId, const QString& clientJid, const QString& method)
    : LobbyLeaveIq(QXmppIq::Set, tag(Subject::DroppedFromLobby), meetingId, clientJid, method)
{
}

bool DroppedFromLobbyIq::isDroppedFromLobbyIq(const QDomElement& iq)
{
    return isMeetingsKind(iq, tag(Subject::DroppedFromLobby), {"meeting-id"});
}

LobbyExitedIq::LobbyExitedIq(const QString& meetingId, const QString& clientJid, const QString& method)
    : LobbyLeaveIq(QXmppIq::Get, tag(Subject::LobbyExited), meetingId, clientJid, method)
{
}

bool LobbyExitedIq::isLobbyExitedIq(const QDomElement& iq)
{
    return isMeetingsKind(iq, tag(Subject::LobbyExited), {"meeting-id"});
}

// ---- lobby-joined

LobbyJoinedIq::LobbyJoinedIq(const QString& meetingId, const QString& joinTs, const QString& clientJid,
                             const QString& name)
    : MeetingsIq(QXmppIq::Get)
    , m_meetingId(meetingId)
    , m_joinTs(joinTs)
    , m_clientJid(clientJid)
    , m_name(name)
{
}

bool LobbyJoinedIq::isLobbyJoinedIq(const QDomElement& iq)
{
    return isMeetingsKind(iq, tag(Subject::LobbyJoined), {"meeting-id", "join-ts"});
}

void LobbyJoinedIq::parseElementFromChild(const QDomElement& element)
{
    if (!readFamilyElement(element))
        return;
    const QDomElement action = actionOf(element, tag(Subject::LobbyJoined));
    if (action.isNull())
        return;
    m_meetingId = attribute(action, "meeting-id");
    m_joinTs = attribute(action, "join-ts");
    m_clientJid = attribute(action, "client-jid");
    // The name is the text of a child element and not an attribute. A missing child gives an empty
    // text, which agrees with the writer leaving the element out for an empty name.
    m_name = action.firstChildElement(QStringLiteral("name")).text();
}

void LobbyJoinedIq::toXmlElementFromChild(QXmlStreamWriter* writer) const
{
    writeFamilyStart(writer);
    writer->writeStartElement(tag(Subject::LobbyJoined));
    form::writeAttribute(writer, QStringLiteral("meeting-id"), m_meetingId);
    form::writeAttribute(writer, QStringLiteral("join-ts"), m_joinTs);
    form::writeAttribute(writer, QStringLiteral("client-jid"), m_clientJid);
    // Comes after the attributes, since this child closes the start tag of the action.
    if (!m_name.isEmpty())
        writer->writeTextElement(QStringLiteral("name"), m_name);
    writer->writeEndElement();
    writeFamilyEnd(writer);
}

// ---- lobby-meta

LobbyMetaIq::LobbyMetaIq(const LobbyContents& lobby)
    : MeetingsIq(QXmppIq::Get)
    , m_lobby(lobby)
{
}

// The size and the member list are not demanded, so a lobby with the meeting id alone is accepted.
bool LobbyMetaIq::isLobbyMetaIq(const QDomElement& iq)
{
    return isMeetingsKind(iq, tag(Subject::LobbyMeta), {"meeting-id"});
}

void LobbyMetaIq::parseElementFromChild(const QDomElement& element)
{
    if (!readFamilyElement(element))
        return;
    const QDomElement action = actionOf(element, tag(Subject::LobbyMeta));
    if (action.isNull())
        return;
    m_lobby.meetingId = attribute(action, "meeting-id");
    // Here "size" sits directly under the action, not inside a "lobby" element, so readLobbySize()
    // does not fit. A missing element keeps the current size and does not reset it to 0.
    const QDomElement size = action.firstChildElement(QStringLiteral("size"));
    if (!size.isNull())
        m_lobby.size = form::readNumber(size.text());
    const QDomElement members = action.firstChildElement(QStringLiteral("members"));
    // From the first "member" on, the following sibling elements are taken as members whatever
    // their names. Without a "members" element nothing is added.
    for (QDomElement member = members.firstChildElement(QStringLiteral("member")); !member.isNull();
         member = member.nextSiblingElement()) {
        // The braces fill LobbyMember by position: name, client JID, join time. Reordering the
        // fields of that struct would mix up these strings without a compile error.
        m_lobby.members.append(LobbyMember{member.firstChildElement(QStringLiteral("name")).text(),
                                           attribute(member, "client-jid"), attribute(member, "join-ts")});
    }
}

void LobbyMetaIq::toXmlElementFromChild(QXmlStreamWriter* writer) const
{
    writeFamilyStart(writer);
    writer->writeStartElement(tag(Subject::LobbyMeta));
    form::writeAttribute(writer, QStringLiteral("meeting-id"), m_lobby.meetingId);
    // Written even when it is 0, unlike the optional lobby size of the meeting kinds. The number
    // comes from the stored size and is not counted from the members, so whoever fills
    // LobbyContents has to keep the two consistent.
    writer->writeTextElement(QStringLiteral("size"), QString::number(m_lobby.size));
    // An empty lobby gets no "members" element, which the parser reads as no members.
    if (!m_lobby.members.isEmpty()) {
        writer->writeStartElement(QStringLiteral("members"));
        for (const LobbyMember& member : m_lobby.members) {
            writer->writeStartElement(QStringLiteral("member"));
            form::writeAttribute(writer, QStringLiteral("client-jid"), member.clientJid);
            form::writeAttribute(writer, QStringLiteral("join-ts"), member.joinTs);
            // Written even for an empty name, in contrast to LobbyJoinedIq; either way the parser
            // ends up with an empty text. It follows the attributes because it closes the start
            // tag of the member.
            writer->writeTextElement(QStringLiteral("name"), member.name);
            writer->writeEndElement();
        }
        writer->writeEndElement();
    }
    writer->writeEndElement();
    writeFamilyEnd(writer);
}

} // namespace xmpp::iq
