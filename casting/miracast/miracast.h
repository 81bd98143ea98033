#pragma once

#include "casting/common/clientmaps.h"
#include "casting/miracast/miracasttypes.h"

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSize>
#include <QString>

#include <atomic>
#include <functional>

class QThread;

namespace miracast {

class APVideoSource;
class Client;
class CustomTolvaneInterface;

// The Miracast service. Its operations run on the caller's thread (the GUI
// thread); the library's relayed join, drop and PIN callbacks and the clients'
// state changes run on a thread of its own, through a context object living
// there. The mutex guards the maps and is never held while a signal is
// emitted or the library is called.
class MiraCast : public QObject {
    Q_OBJECT
public:
    explicit MiraCast(QObject* parent = nullptr);
    ~MiraCast() override;

    // Nothing when started with this name already, so the sources stay.
    void start(const QString& deviceName);
    // Returns at once: the sources are stopped on the adapter's thread.
    void stop();
    bool isStarted() const { return m_started; }
    // Returns at once: the library is asked on the adapter's thread.
    void kickClient(const QString& clientId);
    void muteClient(const QString& clientId);
    void unmuteClient(const QString& clientId);
    // The client's video source draws on `surfaceItem` (none when null).
    void setSurfaceItem(const QString& clientId, QObject* surfaceItem);
    bool surfaceRendering(const QString& clientId);
    miracast::APVideoSource* videoSource(const QString& clientId);
    void removeVideoSource(const QString& clientId);
    void setHardwareDecoding(bool value);

Q_SIGNALS:
    void serviceStarted();
    void serviceNotStarted();
    void deviceNameChanged();
    void deviceNameNotChanged();
    void serviceStopped();
    void clientConnecting(QString clientId, QString clientName);
    void clientConnected(QString clientId, QString clientName);
    void clientDisconnected(QString clientId);
    void clientPasswordGenerated(QString clientId, QString deviceName, QString password);
    void clientSizeChanged(QString clientId, QSize Size);
    void clientRotationChanged(QString clientId, int rotation);
    void clientSurfaceRenderingChanged(QString clientId, bool value);

private:
    // On the adapter's thread.
    void onServiceClientJoined(QString clientId, QString name, QString ip, miracast::ConnectionRef connectionInterface);
    void onServiceClientDropped(QString clientId, QString name, QString ip,
                                miracast::ConnectionRef connectionInterface);
    void onServiceClientPasswordGenerated(QString clientId, QString deviceName, QString password);
    void onClientStateChanged(Client* client);
    // The library's start, on whichever thread calls it.
    void startService(const QString& deviceName);
    // Runs `call` on the adapter's thread, after the calls queued before it.
    void onAdapterThread(std::function<void()> call);

    CustomTolvaneInterface* m_interface = nullptr; // owned
    // Clients owned, no parent, living on m_thread; sources owned, living on the caller's thread.
    casting::ClientMaps<Client, APVideoSource> m_maps;
    std::atomic<bool> m_started{false};
    QString m_startedName; // GUI thread
    // Stops queued on the adapter's thread and not yet done; a start waits behind them there.
    std::atomic<int> m_pendingStops{0};
    const bool m_passwordFlag = false;
    QThread* m_thread = nullptr;   // owned; quit and waited on in the destructor
    QObject* m_context = nullptr;  // lives on m_thread; the relays' receiver
};

} // namespace miracast
