/*
 * Gives each action of the meetings protocol a typed IQ object that can be built from values,
 * recognised in raw XML, filled from it and written back. For an arriving stanza, a class's static
 * test looks at the raw QDomElement first, then a blank object takes in its fields through
 * parseElementFromChild; for a departing one, toXmlElementFromChild writes the fields out. Kinds
 * with the same payload share a base that stores the action name, so their subclasses add just a
 * constructor and a test. Setters store what they are given unchecked, so ranges and empty strings
 * are the caller's concern.
 */
#pragma once

#include "app/core/servicedefinition.h"
#include "xmpp/iqfamilies.h"

#include <QList>

namespace xmpp::iq {

// The twelve kinds of the meetings-service family. The receiver sends
// create-meeting, terminate-meeting and drop-from-lobby; it receives the
// service's answers and lobby notices. Each kind test requires the action
// element and its required attributes (present, possibly empty).

class CreateMeetingIq : public MeetingsIq
{
public:
    // Every argument has a default, so the same constructor makes both a filled request and the
    // blank object CreateMeetingManager hands over for parsing. It is not explicit, so a lone
    // QString converts silently to a CreateMeetingIq holding that text as its API version.
    CreateMeetingIq(const QString& apiVersion = QString(), const QString& marquelVersion = QString(),
                    const QString& branding = QString(),
                    const QList<nuvel::ServiceDefinition>& services = QList<nuvel::ServiceDefinition>(),
                    int lobbySize = 0);
    // Static, because it has to decide on the raw element before an object of this kind is worth
    // creating.
    static bool isCreateMeetingIq(const QDomElement& iq);

    QString apiVersion() const { return m_apiVersion; }
    void setApiVersion(const QString& value) { m_apiVersion = value; }
    QString marquelVersion() const { return m_marquelVersion; }
    void setMarquelVersion(const QString& value) { m_marquelVersion = value; }
    QString branding() const { return m_branding; }
    void setBranding(const QString& value) { m_branding = value; }
    // Returns a copy of the list. Appending to the result leaves the IQ unchanged; change the copy
    // and pass it back through setServices.
    QList<nuvel::ServiceDefinition> services() const { return m_services; }
    void setServices(const QList<nuvel::ServiceDefinition>& value) { m_services = value; }
    int lobbySize() const { return m_lobbySize; }
    void setLobbySize(int value) { m_lobbySize = value; }

protected:
    // Protected hooks that QXmpp calls while it parses or serialises the enclosing iq element, so
    // outside code goes through the public parse and toXml. A field added to this class travels
    // both ways only if both hooks handle it.
    void parseElementFromChild(const QDomElement& element) override;
    void toXmlElementFromChild(QXmlStreamWriter* writer) const override;

private:
    QString m_apiVersion;
    QString m_marquelVersion;
    QString m_branding;
    QList<nuvel::ServiceDefinition> m_services;
    int m_lobbySize = 0;
};

// The service's answer to create-meeting. Its four text arguments stand side by side in the
// constructor, so the compiler cannot notice a meeting id swapped with a unique id or a MUC JID.
class MeetingCreatedIq : public MeetingsIq
{
public:
    MeetingCreatedIq(const QDateTime& expiry = QDateTime(), const QString& meetingId = QString(),
                     const QString& meetingUniqueId = QString(), const QString& mucJid = QString(),
                     const QString& branding = QString(), int lobbySize = 0);
    static bool isMeetingCreatedIq(const QDomElement& iq);

    // A default-constructed QDateTime is invalid, so a blank object has no usable expiry; test
    // isValid() before comparing it with the current time.
    QDateTime expiry() const { return m_expiry; }
    void setExpiry(const QDateTime& value) { m_expiry = value; }
    QString meetingId() const { return m_meetingId; }
    void setMeetingId(const QString& value) { m_meetingId = value; }
    QString meetingUniqueId() const { return m_meetingUniqueId; }
    void setMeetingUniqueId(const QString& value) { m_meetingUniqueId = value; }
    QString mucJid() const { return m_mucJid; }
    void setMucJid(const QString& value) { m_mucJid = value; }
    QString branding() const { return m_branding; }
    void setBranding(const QString& value) { m_branding = value; }
    int lobbySize() const { return m_lobbySize; }
    void setLobbySize(int value) { m_lobbySize = value; }

protected:
    void parseElementFromChild(const QDomElement& element) override;
    void toXmlElementFromChild(QXmlStreamWriter* writer) const override;

private:
    QDateTime m_expiry;
    QString m_meetingId;
    QString m_meetingUniqueId;
    QString m_mucJid;
    QString m_branding;
    int m_lobbySize = 0;
};

// The kinds that carry a meeting id alone: terminate-meeting (the request),
// meeting-terminated (its answer) and request-lobby-meta.
class MeetingIdIq : public MeetingsIq
{
public:
    QString meetingId() const { return m_meetingId; }
    void setMeetingId(const QString& value) { m_meetingId = value; }

protected:
    // Protected, so that only a subclass can pair an IQ type with an action name. Code that needs
    // one of these objects has to pick a concrete kind.
    MeetingIdIq(QXmppIq::Type type, const QString& action, const QString& meetingId);
    void parseElementFromChild(const QDomElement& element) override;
    void toXmlElementFromChild(QXmlStreamWriter* writer) const override;

private:
    // Set through the constructor and given no accessor, since it identifies the kind and is not
    // part of the payload. It lets one shared writer serve all three subclasses.
    QString m_action;
    QString m_meetingId;
};

// Adds no state to its base. The type and action chosen in the constructor, together with the
// static test, are all that separate it from the other id-only kinds.
class TerminateMeetingIq : public MeetingIdIq
{
public:
    // Explicit, so a plain QString meeting id cannot turn into a terminate request by accident in
    // a function call.
    explicit TerminateMeetingIq(const QString& meetingId = QString());
    static bool isTerminateMeetingIq(const QDomElement& iq);
};

// Has the same payload as the terminate request but is a separate C++ type, so a slot written for
// the answer cannot be handed the request by mistake.
class MeetingTerminatedIq : public MeetingIdIq
{
public:
    explicit MeetingTerminatedIq(const QString& meetingId = QString());
    static bool isMeetingTerminatedIq(const QDomElement& iq);
};

class RequestLobbyMetaIq : public MeetingIdIq
{
public:
    explicit RequestLobbyMetaIq(const QString& meetingId = QString());
    static bool isRequestLobbyMetaIq(const QDomElement& iq);
};

// Not built on MeetingIdIq, because it has an API version beside the meeting id and the two are
// treated differently when parsing.
class RequestReceiverJidIq : public MeetingsIq
{
public:
    // The version given here survives parsing, so whoever prepares a blank object for an incoming
    // request must set it first, as RequestReceiverJidManager does with "1.0". Otherwise the
    // parsed object reports an empty version.
    RequestReceiverJidIq(const QString& meetingId = QString(), const QString& apiVersion = QString());
    static bool isRequestReceiverJidIq(const QDomElement& iq);

    QString meetingId() const { return m_meetingId; }
    void setMeetingId(const QString& value) { m_meetingId = value; }
    QString apiVersion() const { return m_apiVersion; }
    void setApiVersion(const QString& value) { m_apiVersion = value; }

protected:
    // Reads the meeting id only: the api version keeps its constructed value.
    void parseElementFromChild(const QDomElement& element) override;
    void toXmlElementFromChild(QXmlStreamWriter* writer) const override;

private:
    QString m_meetingId;
    QString m_apiVersion;
};

class ReceiverJidIq : public MeetingsIq
{
public:
    // Five strings in a row precede the services list, in the order meeting id, unique id,
    // receiver JID, status, branding. Setters are the less error-prone way to fill in just a few
    // of them.
    ReceiverJidIq(const QString& meetingId = QString(), const QString& meetingUniqueId = QString(),
                  const QString& receiverJid = QString(), const QString& status = QString(),
                  const QString& branding = QString(),
                  const QList<nuvel::ServiceDefinition>& services = QList<nuvel::ServiceDefinition>(),
                  int lobbySize = 0);
    static bool isReceiverJidIq(const QDomElement& iq);

    QString meetingId() const { return m_meetingId; }
    void setMeetingId(const QString& value) { m_meetingId = value; }
    QString meetingUniqueId() const { return m_meetingUniqueId; }
    void setMeetingUniqueId(const QString& value) { m_meetingUniqueId = value; }
    QString receiverJid() const { return m_receiverJid; }
    void setReceiverJid(const QString& value) { m_receiverJid = value; }
    // Plain text rather than an enum, so readers compare strings and must cope with values they do
    // not know, including an empty one.
    QString status() const { return m_status; }
    void setStatus(const QString& value) { m_status = value; }
    QString branding() const { return m_branding; }
    void setBranding(const QString& value) { m_branding = value; }
    QList<nuvel::ServiceDefinition> services() const { return m_services; }
    void setServices(const QList<nuvel::ServiceDefinition>& value) { m_services = value; }
    int lobbySize() const { return m_lobbySize; }
    void setLobbySize(int value) { m_lobbySize = value; }

protected:
    void parseElementFromChild(const QDomElement& element) override;
    void toXmlElementFromChild(QXmlStreamWriter* writer) const override;

private:
    QString m_meetingId;
    QString m_meetingUniqueId;
    QString m_receiverJid;
    QString m_status;
    QString m_branding;
    QList<nuvel::ServiceDefinition> m_services;
    int m_lobbySize = 0;
};

// The request to remove one client, named by meeting id and client JID together. It has no method
// field, unlike the notices derived from LobbyLeaveIq.
class DropFromLobbyIq : public MeetingsIq
{
public:
    DropFromLobbyIq(const QString& meetingId = QString(), const QString& clientJid = QString());
    static bool isDropFromLobbyIq(const QDomElement& iq);

    QString meetingId() const { return m_meetingId; }
    void setMeetingId(const QString& value) { m_meetingId = value; }
    QString clientJid() const { return m_clientJid; }
    void setClientJid(const QString& value) { m_clientJid = value; }

protected:
    void parseElementFromChild(const QDomElement& element) override;
    void toXmlElementFromChild(QXmlStreamWriter* writer) const override;

private:
    QString m_meetingId;
    QString m_clientJid;
};

// A client that left the lobby: dropped-from-lobby and lobby-exited.
class LobbyLeaveIq : public MeetingsIq
{
public:
    QString meetingId() const { return m_meetingId; }
    void setMeetingId(const QString& value) { m_meetingId = value; }
    QString clientJid() const { return m_clientJid; }
    void setClientJid(const QString& value) { m_clientJid = value; }
    QString method() const { return m_method; }
    void setMethod(const QString& value) { m_method = value; }

protected:
    // The subclass supplies type and action; the remaining three values come from its own caller.
    // Being protected, it keeps a leave notice without a definite kind from being created.
    LobbyLeaveIq(QXmppIq::Type type, const QString& action, const QString& meetingId, const QString& clientJid,
                 const QString& method);
    void parseElementFromChild(const QDomElement& element) override;
    void toXmlElementFromChild(QXmlStreamWriter* writer) const override;

private:
    QString m_action;
    QString m_meetingId;
    QString m_clientJid;
    QString m_method;
};

// Differs from LobbyExitedIq in type and action but not in fields, so code that treats both
// departures alike can take a LobbyLeaveIq reference.
class DroppedFromLobbyIq : public LobbyLeaveIq
{
public:
    DroppedFromLobbyIq(const QString& meetingId = QString(), const QString& clientJid = QString(),
                       const QString& method = QString());
    static bool isDroppedFromLobbyIq(const QDomElement& iq);
};

class LobbyExitedIq : public LobbyLeaveIq
{
public:
    LobbyExitedIq(const QString& meetingId = QString(), const QString& clientJid = QString(),
                  const QString& method = QString());
    static bool isLobbyExitedIq(const QDomElement& iq);
};

class LobbyJoinedIq : public MeetingsIq
{
public:
    // The order is meeting id, join time, client JID, name, whereas LobbyMember lists name, client
    // JID, join time. All are strings, so copying values across by position compiles and mixes
    // them up.
    LobbyJoinedIq(const QString& meetingId = QString(), const QString& joinTs = QString(),
                  const QString& clientJid = QString(), const QString& name = QString());
    static bool isLobbyJoinedIq(const QDomElement& iq);

    QString meetingId() const { return m_meetingId; }
    void setMeetingId(const QString& value) { m_meetingId = value; }
    // Held as the text it arrives with.
    QString joinTs() const { return m_joinTs; }
    void setJoinTs(const QString& value) { m_joinTs = value; }
    QString clientJid() const { return m_clientJid; }
    void setClientJid(const QString& value) { m_clientJid = value; }
    QString name() const { return m_name; }
    void setName(const QString& value) { m_name = value; }

protected:
    void parseElementFromChild(const QDomElement& element) override;
    void toXmlElementFromChild(QXmlStreamWriter* writer) const override;

private:
    QString m_meetingId;
    QString m_joinTs;
    QString m_clientJid;
    QString m_name;
};

// One client waiting in the lobby.
struct LobbyMember
{
    // Brace initialisation follows this field order, so moving a field changes the meaning of
    // existing initialisers without a compile error.
    QString name;
    QString clientJid;
    QString joinTs;

    // Compares all three fields as exact text, and QList searches and comparisons rely on it. The
    // same name and JID with join times "10" and "12" are two different members, and so are "10"
    // and "10.0". To find a client whatever its join time, compare clientJid alone. A new field
    // has to be added here too.
    bool operator==(const LobbyMember& other) const
    {
        return name == other.name && clientJid == other.clientJid && joinTs == other.joinTs;
    }
};

// The lobby as the service reports it; size and member count may differ.
struct LobbyContents
{
    // Starts at zero so that a blank object reports an empty lobby. Do not use it as a bound for
    // indexing members: a size of 5 may come with a list of 2.
    int size = 0;
    QString meetingId;
    QList<LobbyMember> members;
};

class LobbyMetaIq : public MeetingsIq
{
public:
    // Takes the whole lobby as one value, and is explicit so that a LobbyContents does not
    // silently become an IQ.
    explicit LobbyMetaIq(const LobbyContents& lobby = LobbyContents());
    static bool isLobbyMetaIq(const QDomElement& iq);

    // Hands out a copy, so a change to the size or members takes effect only after setLobby.
    LobbyContents lobby() const { return m_lobby; }
    void setLobby(const LobbyContents& value) { m_lobby = value; }

protected:
    void parseElementFromChild(const QDomElement& element) override;
    void toXmlElementFromChild(QXmlStreamWriter* writer) const override;

private:
    LobbyContents m_lobby;
};

} // namespace xmpp::iq
