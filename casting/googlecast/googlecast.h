#pragma once

#include "casting/common/servicehost.h"
#include "casting/googlecast/googlecasttypes.h"

#include <QList>
#include <QObject>
#include <QSize>
#include <QString>


namespace googlecast {

class APVideoSource;
class GoogleCastPrivate;

// The meeting's handle on the Google Cast service, on the GUI thread. Every
// command is queued to the service thread; the lookups answer at once.
class GoogleCast : public QObject {
    Q_OBJECT
public:
    explicit GoogleCast(QObject* parent = nullptr);
    ~GoogleCast() override;

    void start(const QString& deviceName);
    void stop();
    void kickClient(const QString& clientId);
    void muteClient(const QString& clientId);
    void unmuteClient(const QString& clientId);
    void setSurfaceItem(const QString& clientId, QObject* surfaceItem);
    void setHardwareDecoding(bool useHardware);
    void removeVideoSource(const QString& clientId);
    int status();
    // Whether the service's last start failed (it is then Stopped); false
    // without a service object.
    bool lastStartFailed();
    bool surfaceRendering(const QString& clientId);
    googlecast::APVideoSource* videoSource(const QString& clientId);

    // The service object, for the requests the facade has no operation for.
    GoogleCastPrivate* service() const { return m_private; }

Q_SIGNALS:
    void deviceNameChanged();
    void deviceNameNotChanged();
    void statusChanged();
    void clientConnected(QString clientId, QString clientName);
    void clientDisconnected(QString clientId);
    void clientSizeChanged(QString clientId, QSize Size);
    void clientRotationChanged(QString clientId, int rotation);
    void clientSurfaceRenderingChanged(QString clientId, bool value);

private:
    casting::ServiceHost<GoogleCastPrivate, APVideoSource> m_host;
    GoogleCastPrivate* const m_private;
};

} // namespace googlecast
