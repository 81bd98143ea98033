/*
 * Joins a fixed scheme, a configured host and a fixed path into each namespace URI. Three hosts
 * serve four URIs and sit in one shared record, which both configure and the URI functions reach
 * under the same mutex.
 */
#include "xmpp/iqnamespaces.h"

#include "app/core/appconfigurationmanager.h"

#include <QMutex>
#include <QMutexLocker>

namespace xmpp::iq {
namespace {

struct Hosts
{
    bool set = false;
    QString media;
    QString commands;
    QString marquel;
};

QMutex& hostsLock()
{
    static QMutex lock;
    return lock;
}

Hosts& hosts()
{
    static Hosts value;
    return value;
}

// The caller must hold hostsLock. The hosts are copied, so a later change to the configuration
// shows only after another configure call.
void fill(Hosts& target, const nuvel::AppConfigurationManager& configuration)
{
    target.media = configuration.xmppMediaNamespaceHost();
    target.commands = configuration.xmppCommandsNamespaceHost();
    target.marquel = configuration.xmppMarquelNamespaceHost();
    target.set = true;
}

QString uri(QString Hosts::*host, const char* path)
{
    // Held while the configuration is fetched, so that code must not ask for a namespace: the
    // mutex is not recursive and would deadlock.
    QMutexLocker locker(&hostsLock());
    Hosts& current = hosts();
    if (!current.set)
        fill(current, *nuvel::AppConfigurationManager::instance());
    return QStringLiteral("https://") + current.*host + QLatin1String(path);
}

} // namespace

void FamilyNamespaces::configure(const nuvel::AppConfigurationManager& configuration)
{
    QMutexLocker locker(&hostsLock());
    fill(hosts(), configuration);
}

QString FamilyNamespaces::media() { return uri(&Hosts::media, "/ns/media"); }
QString FamilyNamespaces::commands() { return uri(&Hosts::commands, "/ns/commands"); }
QString FamilyNamespaces::meetings() { return uri(&Hosts::marquel, "/ns/meetings"); }
QString FamilyNamespaces::marquelSignaling() { return uri(&Hosts::marquel, "/ns/marquel-signaling"); }

} // namespace xmpp::iq
