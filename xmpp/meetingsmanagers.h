/*
 * Declares the QObject classes that sit between incoming XML and the code acting on meetings
 * events. A stanza enters through handleStanza, and the result leaves through a signal carrying
 * the typed IQ by const reference. Because each class declares its own signal, listeners connect
 * to exactly the kinds they need and never have to inspect an action name.
 */
#pragma once

#include "xmpp/meetingsiqs.h"

#include <QObject>

namespace xmpp::iq {

// One manager per meetings kind: it takes the "iq" stanzas of its kind and
// hands each on, parsed, as its one signal. Managers do not look at the IQ
// type or the sender; the client decides what to pass on.

class CreateMeetingManager : public XMPPMeetingsManager
{
    Q_OBJECT
public:
    // The bool lets the caller learn the outcome for this stanza; the parsed content itself
    // travels only through the signal.
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    // The argument type is spelled with its full namespace because Qt matches type names as text
    // in string-based connections and metatype lookups. A queued connection copies the IQ, while a
    // direct slot gets a reference it should not keep after returning.
    void createMeetingIqReceived(const xmpp::iq::CreateMeetingIq& iq);
};

class MeetingCreatedManager : public XMPPMeetingsManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void meetingCreatedIqReceived(const xmpp::iq::MeetingCreatedIq& iq);
};

class TerminateMeetingManager : public XMPPMeetingsManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void terminateMeetingIqReceived(const xmpp::iq::TerminateMeetingIq& iq);
};

class MeetingTerminatedManager : public XMPPMeetingsManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void meetingTerminatedIqReceived(const xmpp::iq::MeetingTerminatedIq& iq);
};

class RequestReceiverJidManager : public XMPPMeetingsManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    // The API version in this IQ is the one the handler set, not one read from the sender.
    void requestReceiverJidIqReceived(const xmpp::iq::RequestReceiverJidIq& iq);
};

class ReceiverJidManager : public XMPPMeetingsManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void receiverJidIqReceived(const xmpp::iq::ReceiverJidIq& iq);
};

class LobbyJoinedManager : public XMPPMeetingsManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void lobbyJoinedIqReceived(const xmpp::iq::LobbyJoinedIq& iq);
};

class LobbyExitedManager : public XMPPMeetingsManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    // Same payload as droppedFromLobbyIqReceived, so a listener tracking who is still waiting
    // needs to connect to both.
    void lobbyExitedIqReceived(const xmpp::iq::LobbyExitedIq& iq);
};

class DropFromLobbyManager : public XMPPMeetingsManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void dropFromLobbyIqReceived(const xmpp::iq::DropFromLobbyIq& iq);
};

class DroppedFromLobbyManager : public XMPPMeetingsManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void droppedFromLobbyIqReceived(const xmpp::iq::DroppedFromLobbyIq& iq);
};

class RequestLobbyMetaManager : public XMPPMeetingsManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void requestLobbyMetaIqReceived(const xmpp::iq::RequestLobbyMetaIq& iq);
};

class LobbyMetaManager : public XMPPMeetingsManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    // Carries the lobby as a whole, whereas the joined, exited and dropped signals each report a
    // single client.
    void lobbyMetaIqReceived(const xmpp::iq::LobbyMetaIq& iq);
};

} // namespace xmpp::iq
