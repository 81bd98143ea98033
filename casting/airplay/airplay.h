/*
 * Declares the GUI-side object for the AirPlay service: requests go in through its methods and
 * events come out as its signals. A host member supplies the service object and its thread, and a
 * plain pointer beside it gives the methods their way to that object.
 */
#pragma once

#include "casting/airplay/airplaytypes.h"
#include "casting/common/servicehost.h"

#include <QObject>
#include <QSize>
#include <QString>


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
    // Carries no client id, so with several senders a receiver cannot tell from it whose type
    // changed.
    void connectionTypeChanged(bool isMirror);
    // airplay::MediaProgress of one sender.
    void clientMediaProgress(QString clientId, int progress);

private:
    casting::ServiceHost<AirplayPrivate, APVideoSource> m_host;
    // Borrowed from m_host and filled from its service(), so m_host must stay declared before it:
    // members are initialised in declaration order.
    AirplayPrivate* const m_private;
};

} // namespace airplay
