/*
 * Works out whether the machine is connected and whether the internet answers, and reports both by
 * signals. Netlink events restart a settle timer; when it runs out, evaluate() reads the
 * interfaces and the default route, reports, and probes the check URL if there is a route. A
 * second timer repeats the probe. One probe is in flight at a time, and its answer counts only
 * while a route exists.
 */
#include "services/networkstateobserver.h"

#include "platform/netlinkwatcher.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSocketNotifier>

#include <QThread>

#include <algorithm>
#include <cstring>

namespace networkstate {

ObserverInterface::ObserverInterface(const QUrl& checkUrl, int timeoutMs, const QUrl& apCheckUrl, QObject* parent)
    : QObject(parent), networkManager(new QNetworkAccessManager), checkUrl(checkUrl), timeoutMs(timeoutMs),
      apCheckUrl(apCheckUrl)
{
}

ObserverInterface::~ObserverInterface()
{
    delete networkManager;
    disconnect();
}

namespace {

// An IPv4 address other than loopback is enough; an interface with nothing but an fe80:: address
// does not count.
bool carriesTraffic(const QNetworkAddressEntry& entry)
{
    const QHostAddress address = entry.ip();
    if (address.isLoopback())
        return false;
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return true;
    // Every link that is up gets a link-local IPv6 address; only others mean a network.
    return address.protocol() == QAbstractSocket::IPv6Protocol && !address.isLinkLocal();
}

// Links that are up and have carrier, with an address of a network on them.
QList<QString> connectedNetworks()
{
    QList<QString> names;
    const auto all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& link : all) {
        const auto flags = link.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning)
            || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        const auto entries = link.addressEntries();
        if (std::any_of(entries.begin(), entries.end(), carriesTraffic))
            names.append(link.humanReadableName());
    }
    return names;
}

} // namespace

Observer::Observer(const QUrl& checkUrl, int timeoutMs, const QUrl& apCheckUrl, QObject* parent)
    : ObserverInterface(checkUrl, timeoutMs, apCheckUrl, parent), watcher(std::make_unique<platform::NetlinkWatcher>())
{
    settleTimer.setSingleShot(true);
    settleTimer.setInterval(kSettleMs);
    connect(&settleTimer, &QTimer::timeout, this, &Observer::evaluate);
    recheckTimer.setInterval(kRecheckIntervalMs);
    connect(&recheckTimer, &QTimer::timeout, this, &Observer::probe);
}

Observer::~Observer()
{
    // abort() emits finished at once. Clearing the pointer and disconnecting first keeps
    // onProbeFinished() from running on an object under destruction.
    if (pendingProbe) {
        QNetworkReply* reply = pendingProbe;
        pendingProbe = nullptr;
        reply->disconnect(this);
        reply->abort();
    }
}

void Observer::start()
{
    if (watcher->open()) {
        notifier = new QSocketNotifier(watcher->fd(), QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &Observer::onNetlinkReadable);
    } else {
        qWarning() << Q_FUNC_INFO << "Subscription to network events failed:" << std::strerror(watcher->lastError());
    }
    evaluate();
}

void Observer::onNetlinkReadable()
{
    Q_ASSERT(QThread::currentThread() == thread());
    // Each start() restarts the wait: events at 0, 60 and 120 ms lead to one evaluation at about
    // 220 ms.
    if (watcher->drain())
        settleTimer.start();
}

void Observer::evaluate()
{
    const QList<QString> names = connectedNetworks();
    const bool online = !names.isEmpty();
    routed = online && platform::hasDefaultIpv4Route();
    // Without a default IPv4 route no probe is sent, so internet is set to false here. With one,
    // the previous value is reported until the probe ends.
    if (!routed)
        internet = false;
    Q_EMIT inetConnectionChanged(internet);
    Q_EMIT onlineStateChanged(online);
    Q_EMIT networksChanged(names);
    if (routed) {
        // Restarting the timer puts the next periodic probe a full interval after the one sent
        // now.
        recheckTimer.start();
        probe();
    } else {
        recheckTimer.stop();
    }
}

void Observer::probe()
{
    if (!routed)
        return;
    if (pendingProbe) {
        // The answer in flight may predate the change; ask again when it ends.
        probeAgain = true;
        return;
    }
    if (!checkUrl.isValid() || checkUrl.isEmpty()) {
        setInternet(false);
        return;
    }
    QNetworkRequest request(checkUrl);
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // A redirect (a captive portal, say) is no proof of internet access.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    pendingProbe = networkManager->get(request);
    QNetworkReply* reply = pendingProbe;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onProbeFinished(reply); });
}

void Observer::onProbeFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    if (reply != pendingProbe)
        return;
    pendingProbe = nullptr;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A 204 passes; a 302 does not, nor does a reply without a status, which reads as 0.
    const bool reached = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
    // This answer is dropped unreported and the new probe decides. If the route has gone
    // meanwhile, probe() does nothing, and evaluate() has already reported false.
    if (probeAgain) {
        probeAgain = false;
        probe();
        return;
    }
    setInternet(routed && reached);
}

void Observer::setInternet(bool value)
{
    // Emits even when the value is unchanged; Monitor filters repeats.
    internet = value;
    Q_EMIT inetConnectionChanged(internet);
}

} // namespace networkstate
