#include "casting/airplay/airplayprivate.h"

#include "casting/airplay/apvideosource.h"
#include "casting/airplay/client.h"
#include "casting/airplay/custompelorusconnectioninterface.h"
#include "casting/airplay/custompelorusinterface.h"

#include <QDebug>
#include <QThread>

using namespace orvanti::pelorus::sdk;

namespace airplay {

AirplayPrivate::AirplayPrivate(QThread* sourceThread, std::shared_ptr<QList<APVideoSource*>> sourcesLeft,
                               QObject* parent)
    : QObject(parent)
    , m_sourceThread(sourceThread)
    , m_sourcesLeft(std::move(sourcesLeft))
{
    static const bool registered = [] {
        qRegisterMetaType<airplay::MirrorQualityType>("airplay::MirrorQualityType");
        qRegisterMetaType<airplay::ServiceState>("airplay::ServiceState");
        qRegisterMetaType<airplay::ConnectionRef>("airplay::ConnectionRef");
        return true;
    }();
    Q_UNUSED(registered)
    qDebug() << Q_FUNC_INFO;
    // A child, so it follows this object to the service thread.
    m_interface = new CustomPelorusInterface(this);

    connect(this, &AirplayPrivate::startSignal, this, &AirplayPrivate::onStart);
    connect(this, &AirplayPrivate::stopSignal, this, &AirplayPrivate::onStop);
    connect(this, &AirplayPrivate::kickClientSignal, this, &AirplayPrivate::onKickClient);
    connect(this, &AirplayPrivate::setDeviceNameSignal, this, &AirplayPrivate::onSetDeviceName);
    connect(this, &AirplayPrivate::setHLSBandwidthSignal, this, &AirplayPrivate::onSetHLSBandwidth);
    connect(this, &AirplayPrivate::setMirrorQualitySignal, this, &AirplayPrivate::onSetMirrorQuality);
    connect(m_interface, &QPelorusInterface::clientConnected, this, &AirplayPrivate::onClientConnected);
    connect(m_interface, &QPelorusInterface::clientDisconnected, this, &AirplayPrivate::onClientDisconnected);
}

AirplayPrivate::~AirplayPrivate()
{
    qDebug() << Q_FUNC_INFO;
    disconnect();
    m_interface->disconnect(this);
    // Closes the library's server; its drops reach no slot any more.
    delete m_interface;
    m_interface = nullptr;
    QMap<QString, Client*> clients;
    {
        QMutexLocker lock(&m_maps.mutex);
        clients.swap(m_maps.clients);
        for (APVideoSource* source : qAsConst(m_maps.sources))
            m_sourcesLeft->append(source);
        m_maps.sources.clear();
    }
    qDeleteAll(clients);
}

void AirplayPrivate::setState(ServiceState state)
{
    if (m_state.exchange(state) != state)
        Q_EMIT serviceStateChanged(state);
}

void AirplayPrivate::onStart(QString deviceName, QString ipAddress, bool useNativeMDNS)
{
    if (m_state != Stopped) {
        qWarning() << Q_FUNC_INFO << "AirplayPrivate cannot be started due to its status" << m_state.load();
        return;
    }
    if (deviceName.isEmpty() || ipAddress.isEmpty()) {
        qWarning() << Q_FUNC_INFO << "Cannot start service without name" << deviceName << "or ip address"
                   << ipAddress;
        return;
    }
    Q_UNUSED(useNativeMDNS)
    setState(Starting);
    qDebug() << "Starting AirplayPrivate service with name:" << deviceName;
    if (m_interface && m_interface->api()) {
        const QByteArray name = deviceName.toUtf8();
        if (m_interface->api()->Init(m_interface, name.constData(), 1, 0) != -1) {
            qDebug() << "AirplayPrivate service started";
            setState(Started);
            return;
        }
    }
    qWarning() << "Couldn't start AirplayPrivate!!";
    setState(Stopped);
}

void AirplayPrivate::onStop()
{
    if (m_state != Started) {
        qWarning() << Q_FUNC_INFO << "AirplayPrivate cannot be stopped due to its status" << m_state.load();
        return;
    }
    setState(Stopping);
    qDebug() << "Stopping AirplayPrivate service";
    if (m_interface && m_interface->api())
        m_interface->api()->CloseServer();
    qDebug() << "AirplayPrivate service Stopped";
    setState(Stopped);
}

void AirplayPrivate::onKickClient(QString clientId)
{
    qDebug() << Q_FUNC_INFO << clientId;
    if (!m_interface || !m_interface->api())
        return;
    bool mapped = false;
    {
        QMutexLocker lock(&m_maps.mutex);
        mapped = m_maps.clients.contains(clientId);
    }
    // The drop may come back on this thread from inside the call: no lock held.
    if (mapped)
        (void)m_interface->api()->RemoveClient(clientId.toStdString());
}

void AirplayPrivate::onSetDeviceName(QString deviceName)
{
    if (m_interface && m_interface->api()) {
        const QByteArray name = deviceName.toUtf8();
        if (m_interface->api()->ChangeSeverName(name.constData()) == -1)
            Q_EMIT deviceNameNotChanged();
        else
            Q_EMIT deviceNameChanged();
        return;
    }
    Q_EMIT deviceNameNotChanged();
}

void AirplayPrivate::onSetMirrorQuality(airplay::MirrorQualityType mirrorQuality)
{
    if (!m_interface || !m_interface->api()) {
        qWarning() << Q_FUNC_INFO << "Airplay interface not ready";
        return;
    }
    // The setting counts up from low; the library counts up from high.
    if (mirrorQuality < 0 || mirrorQuality > 2)
        return;
    m_interface->api()->SetMirroringQuality(static_cast<PelorusInterfaceMirrorQuality_>(2 - mirrorQuality));
}

void AirplayPrivate::onSetHLSBandwidth(uint hlsBandwidth)
{
    if (!m_interface || !m_interface->api()) {
        qWarning() << Q_FUNC_INFO << "Airplay interface not ready";
        return;
    }
    (void)m_interface->api()->SetYouTubeBandWidth(static_cast<int>(hlsBandwidth));
}

void AirplayPrivate::onClientConnected(QString clientId, QString name, QString ip, ConnectionRef connectionInterface)
{
    qDebug() << Q_FUNC_INFO << clientId << name << ip;
    if (connectionInterface.expired()) {
        // Dropped before this relay arrived: nothing to show.
        qDebug() << Q_FUNC_INFO << "connection already dropped:" << clientId;
        return;
    }
    bool mapped = false;
    {
        QMutexLocker lock(&m_maps.mutex);
        mapped = m_maps.clients.contains(clientId);
    }
    if (mapped) {
        qWarning() << "Client already in list:" << clientId;
        onKickClient(clientId);
    }
    auto* client = new Client(clientId, name, ip, connectionInterface);
    Client* replaced = nullptr;
    {
        QMutexLocker lock(&m_maps.mutex);
        client->setVideoSource(m_maps.sourceForLocked(clientId, m_sourceThread));
        replaced = m_maps.clients.value(clientId, nullptr);
        m_maps.clients.insert(clientId, client);
    }
    if (replaced) {
        // Its connection's drop, when it comes, finds a newer client and leaves it.
        replaced->disconnect(this);
        delete replaced;
    }
    connect(client, &Client::sizeChanged, this, &AirplayPrivate::onClientSizeChanged);
    connect(client, &Client::rotationChanged, this, &AirplayPrivate::onClientRotationChanged);
    connect(client, &Client::surfaceRenderingChanged, this, &AirplayPrivate::onClientSurfaceRenderingChanged);
    connect(client, &Client::connectionTypeChanged, this, &AirplayPrivate::connectionTypeChanged);
    connect(client, &Client::mediaProgress, this, &AirplayPrivate::onClientMediaProgress);
    Q_EMIT clientConnected(clientId, name);
    // Media that started before the client relayed its connection's signals.
    if (auto connection = connectionInterface.lock(); connection && connection->mediaStarted())
        Q_EMIT clientMediaProgress(clientId, MediaStarted);
}

void AirplayPrivate::onClientDisconnected(QString clientId, QString name, QString ip,
                                          ConnectionRef connectionInterface)
{
    qDebug() << Q_FUNC_INFO << clientId << name << ip;
    Client* client = nullptr;
    {
        QMutexLocker lock(&m_maps.mutex);
        Client* mapped = m_maps.clients.value(clientId, nullptr);
        if (mapped && sameConnection(mapped->connectionInterface(), connectionInterface)) {
            m_maps.clients.remove(clientId);
            client = mapped;
        }
    }
    if (!client) {
        qDebug() << Q_FUNC_INFO << "Client not in list:" << clientId;
        return;
    }
    client->disconnect(this);
    delete client;
    Q_EMIT clientDisconnected(clientId);
}

Client* AirplayPrivate::signallingClient(const char* slot)
{
    auto* client = qobject_cast<Client*>(sender());
    if (!client)
        qWarning() << slot << "The object that emitted the signal is null";
    return client;
}

void AirplayPrivate::onClientSizeChanged()
{
    if (Client* client = signallingClient(Q_FUNC_INFO))
        Q_EMIT clientSizeChanged(client->clientId(), client->size());
}

void AirplayPrivate::onClientRotationChanged()
{
    if (Client* client = signallingClient(Q_FUNC_INFO))
        Q_EMIT clientRotationChanged(client->clientId(), client->rotation());
}

void AirplayPrivate::onClientSurfaceRenderingChanged()
{
    qDebug() << Q_FUNC_INFO;
    if (Client* client = signallingClient(Q_FUNC_INFO))
        Q_EMIT clientSurfaceRenderingChanged(client->clientId(), client->surfaceRendering());
}

void AirplayPrivate::onClientMediaProgress(int progress)
{
    if (Client* client = signallingClient(Q_FUNC_INFO))
        Q_EMIT clientMediaProgress(client->clientId(), progress);
}

void AirplayPrivate::muteClient(const QString& clientId, bool muted)
{
    m_maps.setMuted(clientId, muted, Q_FUNC_INFO);
}

void AirplayPrivate::setSurfaceItem(const QString& clientId, QObject* surfaceItem)
{
    m_maps.setSurfaceItem(clientId, surfaceItem, Q_FUNC_INFO);
}

bool AirplayPrivate::surfaceRendering(const QString& clientId)
{
    return m_maps.surfaceRendering(clientId, Q_FUNC_INFO);
}

APVideoSource* AirplayPrivate::videoSource(const QString& clientId)
{
    return m_maps.connectedVideoSource(clientId, m_sourceThread);
}

APVideoSource* AirplayPrivate::takeVideoSource(const QString& clientId)
{
    return m_maps.takeVideoSource(clientId);
}

} // namespace airplay
