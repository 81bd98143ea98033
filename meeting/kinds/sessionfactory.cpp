/*
 * Picks the session class for a client's node and gives the new session what it depends on.
 * Casting sessions receive their service in the constructor, while sessions that use calls get the
 * media list right after construction. The setters must therefore run before the first session
 * that needs them, since a session keeps the pointer it was created with.
 */
#include "meeting/kinds/sessionfactory.h"

#include "meeting/kinds/airplaysession.h"
#include "meeting/kinds/googlecastsession.h"
#include "meeting/kinds/lobbysession.h"
#include "meeting/kinds/miracastsession.h"
#include "meeting/kinds/webrtcsession.h"
#include "meeting/session.h"

#include <QDebug>

namespace nuvel {

SessionFactory& SessionFactory::instance()
{
    // Built on the first call and kept until the program exits.
    static SessionFactory factory;
    return factory;
}

Session* SessionFactory::createSession(const QJsonObject& node)
{
    Session* session = createOfType(node);
    // The cast matches lobby sessions too, since they derive from WebRTCSession; for the other
    // kinds it gives null.
    if (auto* client = qobject_cast<WebRTCSession*>(session))
        client->setMediaList(m_mediaList);
    return session;
}

Session* SessionFactory::createOfType(const QJsonObject& node)
{
    switch (Session::typeFromNode(node)) {
    case Session::SessionTypeDesktop:
    case Session::SessionTypeWebApp:
    case Session::SessionTypeMobile:
        return new WebRTCSession(node, nullptr);
    case Session::SessionTypeLobby:
        return new LobbySession(node, nullptr);
    case Session::SessionTypeAirplay:
        return new AirplaySession(node, m_airplay);
    case Session::SessionTypeGoogleCast:
        return new GoogleCastSession(node, m_googleCast);
    case Session::SessionTypeMiracast:
        return new MiracastSession(node, m_miracast);
    default:
        break;
    }
    // The meeting makes its own whiteboard session; a node naming one, or an
    // unknown kind, is shown as a plain session.
    qWarning() << Q_FUNC_INFO << "Unknown session type.";
    return new Session(node, nullptr);
}

} // namespace nuvel
