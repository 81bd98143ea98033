#pragma once

#include "casting/airplay/airplaytypes.h"

#include <QObject>
#include <QSize>
#include <QString>

#include <memory>

class QThread;

namespace airplay {

class AirplayPrivate;
class APVideoSource;

// The meeting's handle on the AirPlay service, on the GUI thread. Requests
// are queued to the service thread; lookups answer at once.
class Airplay : public QObject {
    Q_OBJECT
public:
    explicit Airplay(QObject* parent = nullptr);
    ~Airplay() override;

    void start(const QString& deviceName, const QString& ipAddress, bool useNativeMDNS);
    void stop();
    void kickClient(const QString& clientId);
    void setDeviceName(const QString& deviceName);
    airplay::ServiceState state();
    void setHardwareDecoding(bool value);
    void muteClient(const QString& clientId);
    void unmuteClient(const QString& clientId);
    void setSurfaceItem(const QString& clientId, QObject* surfaceItem);
    bool surfaceRendering(const QString& clientId);
    airplay::APVideoSource* videoSource(const QString& clientId);
    void removeVideoSource(const QString& clientId);

Q_SIGNALS:
    void deviceNameChanged();
    void deviceNameNotChanged();
    void serviceStateChanged(airplay::ServiceState state);
    void clientConnected(QString clientId, QString clientName);
    void clientDisconnected(QString clientId);
    void clientSizeChanged(QString clientId, QSize Size);
    void clientRotationChanged(QString clientId, int rotation);
    void clientSurfaceRenderingChanged(QString clientId, bool value);
    void connectionTypeChanged(bool isMirror);
    // airplay::MediaProgress of one sender.
    void clientMediaProgress(QString clientId, int progress);

private:
    QThread* m_thread = nullptr;          // owned; quit and waited on in the destructor
    AirplayPrivate* m_private = nullptr;  // owned; deleted on the service thread
    // Sources the service object still held when it went.
    std::shared_ptr<QList<APVideoSource*>> m_sourcesLeft;
};

} // namespace airplay
