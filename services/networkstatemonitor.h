#pragma once

#include <QList>
#include <QObject>
#include <QString>

namespace networkstate {

class ObserverInterface;

// Whether the machine is on a network, whether that reaches the internet, and
// the names of the connected networks. Change signals of the booleans come
// only on a change; `networksChanged` comes with every report. GUI thread.
class Monitor : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool online READ online NOTIFY onlineChanged)
    Q_PROPERTY(bool internet READ internet NOTIFY internetChanged)
    Q_PROPERTY(bool accessPoint READ accessPoint NOTIFY accessPointChanged)
    Q_PROPERTY(QList<QString> networks READ networks NOTIFY networksChanged)
public:
    // The initial online state and networks are known when this returns; the
    // internet state follows when the first probe of checkUrl ends.
    Monitor(const QString& checkUrl, int timeoutMs, const QString& apCheckUrl, QObject* parent = nullptr);
    ~Monitor() override;

    bool online() const { return isOnline; }
    bool internet() const { return hasInternet; }
    bool accessPoint() const { return isAccessPoint; }
    QList<QString> networks() const { return networkNames; }

Q_SIGNALS:
    void onlineChanged();
    void internetChanged();
    void accessPointChanged();
    void networksChanged();

public Q_SLOTS:
    void onOnlineStateChanged(bool value);
    void onInternetStateChanged(bool value);
    void onAccessPointStateChanged(bool value);
    void onNetworksChanged(QList<QString> names);

private:
    ObserverInterface* observer; // child
    QString checkUrl;
    int timeoutMs;
    QString apCheckUrl;
    bool isOnline = false;
    bool hasInternet = false;
    bool isAccessPoint = false;
    QList<QString> networkNames;
};

} // namespace networkstate
