#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QSocketNotifier;

namespace platform {
class NetlinkWatcher;
}

namespace networkstate {

// Source of the network state for Monitor. Holds what a reachability probe
// needs: its own network manager, the check URL, the time-out and the
// access-point check URL. GUI thread.
class ObserverInterface : public QObject
{
    Q_OBJECT
public:
    ObserverInterface(const QUrl& checkUrl, int timeoutMs, const QUrl& apCheckUrl, QObject* parent = nullptr);
    ~ObserverInterface() override;

    virtual void start() = 0;

Q_SIGNALS:
    void inetConnectionChanged(bool inetConnection);
    void apConnected(bool apConnection);
    void onlineStateChanged(bool isOnline);
    void networksChanged(QList<QString> networks);

protected:
    QNetworkAccessManager* networkManager; // owned, deleted by the destructor
    QUrl checkUrl;
    int timeoutMs;
    QUrl apCheckUrl;
};

// The Linux observer: a route-netlink subscription says when links, addresses
// or routes changed; the interface list then gives `online` and the network
// names, and an HTTP probe of the check URL gives `internet`. Bursts of
// netlink messages are folded into one evaluation. GUI thread.
class Observer : public ObserverInterface
{
    Q_OBJECT
public:
    Observer(const QUrl& checkUrl, int timeoutMs, const QUrl& apCheckUrl, QObject* parent = nullptr);
    ~Observer() override;

    void start() override;

    // How often the check URL is asked again while a default route exists, so
    // internet access lost or regained behind an unchanged link is noticed.
    static constexpr int kRecheckIntervalMs = 5000;
    // Netlink messages closer together than this are one change.
    static constexpr int kSettleMs = 100;

private:
    void onNetlinkReadable();
    void evaluate();
    void probe();
    void onProbeFinished(QNetworkReply* reply);
    void setInternet(bool value);

    std::unique_ptr<platform::NetlinkWatcher> watcher;
    QSocketNotifier* notifier = nullptr; // child
    QTimer settleTimer;
    QTimer recheckTimer;
    QNetworkReply* pendingProbe = nullptr; // child of networkManager until finished
    bool probeAgain = false;
    bool routed = false;
    bool internet = false;
};

} // namespace networkstate
