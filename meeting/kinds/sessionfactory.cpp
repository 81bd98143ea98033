#include "meeting/kinds/sessionfactory.h"

#include "meeting/kinds/airplaysession.h"
#include "meeting/kinds/googlecastsession.h"
#include "meeting/kinds/miracastsession.h"
#include "meeting/session.h"

#include <QDebug>

namespace nuvel {

SessionFactory& SessionFactory::instance()
{
    static SessionFactory factory;
    return factory;
}

Session* SessionFactory::createSession(const QJsonObject& node)
{
    if (Session::typeFromNode(node) == Session::SessionTypeAirplay)
        return new AirplaySession(node, m_airplay);
    if (Session::typeFromNode(node) == Session::SessionTypeGoogleCast)
        return new GoogleCastSession(node, m_googleCast);
    if (Session::typeFromNode(node) == Session::SessionTypeMiracast)
        return new MiracastSession(node, m_miracast);
    // Every kind without a class of its own yet is shown as a plain session.
    qWarning() << Q_FUNC_INFO << "Unknown session type.";
    return new Session(node, nullptr);
}

} // namespace nuvel
