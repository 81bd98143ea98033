/*
 * Builds the server list entry by entry from Qt strings and registers the list type with Qt's
 * meta-type system.
 */
#include "rtc/iceservers.h"

namespace qvrtc {

namespace {

std::vector<std::string> utf8(const QStringList& texts)
{
    std::vector<std::string> out;
    out.reserve(size_t(texts.size()));
    for (const QString& text : texts)
        out.push_back(text.toStdString());
    return out;
}

// Signals of the network services carry the list queued across threads.
void registerMetaType()
{
    qRegisterMetaType<qvrtc::IceServers>();
    // Queued connections look a type up by the name spelled in the signal, so the unqualified
    // spelling is registered too.
    qRegisterMetaType<qvrtc::IceServers>("IceServers");
}
Q_CONSTRUCTOR_FUNCTION(registerMetaType)

} // namespace

void IceServers::addStunServer(const QStringList& urls)
{
    servers.push_back(IceServer {utf8(urls), {}, {}});
}

void IceServers::addTurnServer(const QStringList& urls)
{
    // Copies the credentials as they stand now, so username and password must be set before this
    // call.
    servers.push_back(IceServer {utf8(urls), username.toStdString(), password.toStdString()});
}

} // namespace qvrtc
