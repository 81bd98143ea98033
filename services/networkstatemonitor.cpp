/*
 * Keeps the last reported network state and turns an observer's reports into property change
 * signals. The observer runs from construction on; its reports arrive through slots, and those for
 * booleans store and signal a value only when it differs from the stored one.
 */
#include "services/networkstatemonitor.h"

#include "services/networkstateobserver.h"

#include <QUrl>

namespace networkstate {

Monitor::Monitor(const QString& checkUrl, int timeoutMs, const QString& apCheckUrl, QObject* parent)
    : QObject(parent), observer(new Observer(QUrl(checkUrl), timeoutMs, QUrl(apCheckUrl), this)),
      checkUrl(checkUrl), timeoutMs(timeoutMs), apCheckUrl(apCheckUrl)
{
    connect(observer, &ObserverInterface::inetConnectionChanged, this, &Monitor::onInternetStateChanged);
    connect(observer, &ObserverInterface::apConnected, this, &Monitor::onAccessPointStateChanged);
    connect(observer, &ObserverInterface::onlineStateChanged, this, &Monitor::onOnlineStateChanged);
    connect(observer, &ObserverInterface::networksChanged, this, &Monitor::onNetworksChanged);
    // Start comes after the connections: start() reports the first state before it returns, and
    // those signals would otherwise be lost.
    observer->start();
}

Monitor::~Monitor()
{
    // Deleted here, not later as a child, so no report arrives once the members are gone.
    observer->disconnect(this);
    delete observer;
}

void Monitor::onOnlineStateChanged(bool value)
{
    if (value == isOnline)
        return;
    isOnline = value;
    Q_EMIT onlineChanged();
}

void Monitor::onInternetStateChanged(bool value)
{
    if (value == hasInternet)
        return;
    hasInternet = value;
    Q_EMIT internetChanged();
}

void Monitor::onAccessPointStateChanged(bool value)
{
    if (value == isAccessPoint)
        return;
    isAccessPoint = value;
    Q_EMIT accessPointChanged();
}

void Monitor::onNetworksChanged(QList<QString> names)
{
    networkNames = names;
    Q_EMIT networksChanged();
}

} // namespace networkstate
