/*
 * Hands the GUI thread's requests to a service object that lives on a thread of its own, and
 * repeats that object's signals here. Start, stop, kick and rename are emitted as signals on the
 * service object, so its slots run them later on its thread and their outcome comes back as a
 * signal. Mute, surface and video source calls go straight into the service object on the calling
 * thread and are done when they return.
 */
#include "casting/airplay/airplay.h"

#include "casting/airplay/airplayprivate.h"
#include "casting/airplay/apvideosource.h"
#include "casting/airplay/custompelorusinterface.h"

#include <QDebug>

namespace airplay {

Airplay::Airplay(QObject* parent)
    : QObject(parent)
    , m_host(thread(), QStringLiteral("AirplayServiceThread"))
    , m_private(m_host.service())
{
    qDebug() << Q_FUNC_INFO;
    // Signal to signal, with the connection type left automatic: the service object emits from its
    // own thread or from its control thread, so these are queued and fire again on this object's
    // thread.
    connect(m_private, &AirplayPrivate::clientConnected, this, &Airplay::clientConnected);
    connect(m_private, &AirplayPrivate::clientDisconnected, this, &Airplay::clientDisconnected);
    connect(m_private, &AirplayPrivate::clientRotationChanged, this, &Airplay::clientRotationChanged);
    connect(m_private, &AirplayPrivate::clientSizeChanged, this, &Airplay::clientSizeChanged);
    connect(m_private, &AirplayPrivate::clientSurfaceRenderingChanged, this, &Airplay::clientSurfaceRenderingChanged);
    connect(m_private, &AirplayPrivate::connectionTypeChanged, this, &Airplay::connectionTypeChanged);
    connect(m_private, &AirplayPrivate::clientMediaProgress, this, &Airplay::clientMediaProgress);
    connect(m_private, &AirplayPrivate::deviceNameChanged, this, &Airplay::deviceNameChanged);
    connect(m_private, &AirplayPrivate::deviceNameNotChanged, this, &Airplay::deviceNameNotChanged);
    connect(m_private, &AirplayPrivate::serviceStateChanged, this, &Airplay::serviceStateChanged);
}

Airplay::~Airplay()
{
    qDebug() << Q_FUNC_INFO;
}

void Airplay::start(const QString& deviceName, const QString& ipAddress, bool useNativeMDNS)
{
    // Emitted on the caller's thread while the receiving slot belongs to the service thread, so
    // this returns before anything has started. A state() asked right after it can still answer
    // Stopped.
    if (m_private)
        Q_EMIT m_private->startSignal(deviceName, ipAddress, useNativeMDNS);
}

void Airplay::stop()
{
    if (m_private)
        Q_EMIT m_private->stopSignal();
}

void Airplay::kickClient(const QString& clientId)
{
    if (m_private)
        Q_EMIT m_private->kickClientSignal(clientId);
}

void Airplay::setDeviceName(const QString& deviceName)
{
    if (m_private)
        Q_EMIT m_private->setDeviceNameSignal(deviceName);
}

ServiceState Airplay::state()
{
    if (!m_private) {
        qWarning() << Q_FUNC_INFO << "Airplay Private Service does not exist";
        return Stopped;
    }
    return m_private->state();
}

void Airplay::setHardwareDecoding(bool value)
{
    if (m_private && m_private->interfaceObject())
        m_private->interfaceObject()->setHardwareDecoding(value);
}

void Airplay::muteClient(const QString& clientId)
{
    if (!m_private)
        return;
    qDebug() << Q_FUNC_INFO << clientId;
    // Runs at once on the calling thread, so it can take effect before a kick that was asked
    // earlier and still waits in the service thread's queue.
    m_private->muteClient(clientId, true);
}

void Airplay::unmuteClient(const QString& clientId)
{
    if (!m_private)
        return;
    qDebug() << Q_FUNC_INFO << clientId;
    m_private->muteClient(clientId, false);
}

void Airplay::setSurfaceItem(const QString& clientId, QObject* surfaceItem)
{
    if (m_private)
        m_private->setSurfaceItem(clientId, surfaceItem);
}

bool Airplay::surfaceRendering(const QString& clientId)
{
    if (!m_private) {
        qWarning() << Q_FUNC_INFO << "Airplay Private Service does not exist";
        return false;
    }
    return m_private->surfaceRendering(clientId);
}

APVideoSource* Airplay::videoSource(const QString& clientId)
{
    if (!m_private) {
        qWarning() << Q_FUNC_INFO << "Airplay Private Service does not exist";
        return nullptr;
    }
    // The pointer stays owned by the service's maps. removeVideoSource ends it, so a caller must
    // not use it past that call.
    return m_private->videoSource(clientId);
}

void Airplay::removeVideoSource(const QString& clientId)
{
    if (!m_private)
        return;
    qDebug() << Q_FUNC_INFO << clientId;
    // Detached under the client's hand-over lock, so no picture can still reach it.
    if (APVideoSource* source = m_private->takeVideoSource(clientId))
        source->deleteLater();
}

} // namespace airplay
