#pragma once

#include "casting/airplay/airplaytypes.h"
#include "casting/common/clientmaps.h"

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSize>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QThread;

namespace orvanti::pelorus::sdk {
class PelorusApi;
}

namespace airplay {

class APVideoSource;
class Client;
class CustomPelorusInterface;

// The AirPlay service on its own thread: keeps one Client per sender and one
// video source per sender id, and relays the senders' events. The library's
// blocking calls (start, stop, rename, kick) run in the order asked on a
// control thread of their own, so that a long teardown never holds up the
// relays. The facade calls the lookups below from the GUI thread under the
// maps' mutex.
class AirplayPrivate : public QObject {
    Q_OBJECT
public:
    // Video sources are made on `sourceThread` (the GUI thread, where QML uses
    // them). Those still mapped when this object goes are handed to `sourcesLeft`.
    AirplayPrivate(QThread* sourceThread, std::shared_ptr<QList<APVideoSource*>> sourcesLeft,
                   QObject* parent = nullptr);
    ~AirplayPrivate() override;

    ServiceState state() const { return static_cast<ServiceState>(m_state.load()); }
    CustomPelorusInterface* interfaceObject() const { return m_interface; }

    // Any thread.
    void muteClient(const QString& clientId, bool muted);
    void setSurfaceItem(const QString& clientId, QObject* surfaceItem);
    bool surfaceRendering(const QString& clientId);
    // Made for a connected client whose source a dropped connection's session
    // took (a drop and rejoin the GUI thread heard of late).
    APVideoSource* videoSource(const QString& clientId);
    // Detaches the source from its client; the caller then deletes it on the source's thread.
    APVideoSource* takeVideoSource(const QString& clientId);

Q_SIGNALS:
    void startSignal(QString deviceName, QString ipAddress, bool useNativeMDNS);
    void stopSignal();
    void kickClientSignal(QString clientId);
    void setDeviceNameSignal(QString deviceName);
    void setMirrorQualitySignal(airplay::MirrorQualityType mirrorQuality);
    void setHLSBandwidthSignal(uint hlsBandwidth);

    void deviceNameChanged();
    void deviceNameNotChanged();
    void serviceStateChanged(airplay::ServiceState state);
    void clientConnected(QString clientId, QString clientName);
    void clientDisconnected(QString clientId);
    void clientSizeChanged(QString clientId, QSize Size);
    void clientRotationChanged(QString clientId, int rotation);
    void clientSurfaceRenderingChanged(QString clientId, bool value);
    void connectionTypeChanged(bool isMirror);
    void clientMediaProgress(QString clientId, int progress);

public Q_SLOTS:
    void onStart(QString deviceName, QString ipAddress, bool useNativeMDNS);
    void onStop();
    void onKickClient(QString clientId);
    void onSetDeviceName(QString deviceName);
    void onSetMirrorQuality(airplay::MirrorQualityType mirrorQuality);
    void onSetHLSBandwidth(uint hlsBandwidth);
    void onClientConnected(QString clientId, QString name, QString ip, airplay::ConnectionRef connectionInterface);
    void onClientDisconnected(QString clientId, QString name, QString ip, airplay::ConnectionRef connectionInterface);
    void onClientSizeChanged();
    void onClientRotationChanged();
    void onClientSurfaceRenderingChanged();
    void onClientMediaProgress(int progress);

private:
    void setState(ServiceState state);
    // To `to` only from `from`.
    void advanceState(ServiceState from, ServiceState to);
    // Runs `call` with the library's API on the control thread, after the
    // calls asked before it; false without an API.
    bool control(std::function<void(orvanti::pelorus::sdk::PelorusApi* api)> call);
    // The Client whose signal runs the calling slot, or null with a warning.
    Client* signallingClient(const char* slot);

    CustomPelorusInterface* m_interface = nullptr; // owned
    QThread* m_controlThread = nullptr;            // owned; ended before m_interface goes
    QObject* m_controlContext = nullptr;           // owned; lives on m_controlThread
    // Clients owned, no parent; sources owned, living on m_sourceThread.
    casting::ClientMaps<Client, APVideoSource> m_maps;
    std::atomic<int> m_state{Stopped};
    QThread* m_sourceThread;
    std::shared_ptr<QList<APVideoSource*>> m_sourcesLeft;
};

} // namespace airplay
