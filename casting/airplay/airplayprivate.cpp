/*
 * Runs the AirPlay service across three threads. Requests arrive as this object's own signals and
 * reach its slots on the service thread, which check them and pass the library calls to a control
 * thread through control(). The library's connect and drop events return to the service thread,
 * where the client maps are updated before the matching signal goes out. The service state is
 * atomic because both threads move it: a request sets Starting or Stopping before its call is
 * queued, and the call sets the final state when it ends.
 */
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
    // Runs once per process, however many services are made. Queued signals copy their arguments
    // by registered type, so these types must be known before the first one crosses a thread.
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
    m_controlThread = new QThread();
    m_controlThread->setObjectName(QStringLiteral("AirplayControl"));
    // Made without a parent, because Qt refuses to move an object that has one to another thread.
    m_controlContext = new QObject();
    m_controlContext->moveToThread(m_controlThread);
    m_controlThread->start(QThread::InheritPriority);

    // The signals connect back to this same object. Emitted from another thread they are queued,
    // so the slots run on the service thread and need no lock of their own against each other.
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
    // Cuts everything connected to this object's signals, so a state change or rename result from
    // a call still running on the control thread reaches nobody.
    disconnect();
    m_interface->disconnect(this);
    // The calls asked so far end first; none is made once the API goes.
    m_controlThread->quit();
    // A call still running uses this object, the interface and the API pointer it captured.
    // Waiting here keeps all three alive until it returns.
    m_controlThread->wait();
    delete m_controlThread;
    m_controlThread = nullptr;
    // Only after its thread has ended: deleting a QObject while another thread may be delivering
    // events to it is not allowed.
    delete m_controlContext;
    m_controlContext = nullptr;
    // Closes the library's server; its drops reach no slot any more.
    delete m_interface;
    m_interface = nullptr;
    m_maps.release(*m_sourcesLeft);
}

void AirplayPrivate::setState(ServiceState state)
{
    // exchange() hands back the old value, so setting the same state twice signals once, even when
    // the service and control threads both call this.
    if (m_state.exchange(state) != state)
        Q_EMIT serviceStateChanged(state);
}

void AirplayPrivate::advanceState(ServiceState from, ServiceState to)
{
    // Example: a stop asked while Init still runs has moved the state from Starting (1) to
    // Stopping (3). Init then returns and asks for Starting to Started, the comparison of 1 with 3
    // fails, and the state stays Stopping until CloseServer is done.
    int expected = from;
    if (m_state.compare_exchange_strong(expected, to))
        Q_EMIT serviceStateChanged(to);
}

bool AirplayPrivate::control(std::function<void(PelorusApi* api)> call)
{
    PelorusApi* api = m_interface ? m_interface->api() : nullptr;
    if (!api) {
        qWarning() << Q_FUNC_INFO << "Airplay interface not ready";
        return false;
    }
    // True means only that the call was queued; its result must be reported from inside it. It
    // runs on the control thread, so it should capture values and leave the service thread's maps
    // alone.
    return QMetaObject::invokeMethod(
        m_controlContext, [api, call = std::move(call)] { call(api); }, Qt::QueuedConnection);
}

void AirplayPrivate::onStart(QString deviceName, QString ipAddress, bool useNativeMDNS)
{
    // A start asked while Starting or Stopping is dropped, not kept for later: the caller has to
    // wait for Stopped and ask again.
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
    CustomPelorusInterface* host = m_interface;
    // The name is captured as its own UTF-8 copy, since the call runs after this slot has
    // returned. constData() stays valid as long as the lambda does.
    const bool asked = control([this, host, name = deviceName.toUtf8()](PelorusApi* api) {
        const bool started = api->Init(host, name.constData(), 1, 0) != -1;
        if (started)
            qDebug() << "AirplayPrivate service started";
        else
            qWarning() << "Couldn't start AirplayPrivate!!";
        // A stop asked meanwhile has its own end.
        advanceState(Starting, started ? Started : Stopped);
    });
    if (!asked)
        setState(Stopped);
}

void AirplayPrivate::onStop()
{
    // Also while starting: the start ends first on the control thread.
    if (m_state != Started && m_state != Starting) {
        qWarning() << Q_FUNC_INFO << "AirplayPrivate cannot be stopped due to its status" << m_state.load();
        return;
    }
    // Set before the call is queued. Set afterwards, it could overwrite the Stopped that a quick
    // control thread had already reached, and the state would hang in Stopping.
    setState(Stopping);
    qDebug() << "Stopping AirplayPrivate service";
    const bool asked = control([this](PelorusApi* api) {
        // Also runs when the start before it failed, because advanceState leaves Stopping in place
        // then; the state still ends in Stopped.
        api->CloseServer();
        qDebug() << "AirplayPrivate service Stopped";
        setState(Stopped);
    });
    if (!asked)
        setState(Stopped);
}

void AirplayPrivate::onKickClient(QString clientId)
{
    qDebug() << Q_FUNC_INFO << clientId;
    const bool mapped = m_maps.contains(clientId);
    // The drop comes back from inside the call and is queued to this thread.
    if (mapped)
        control([id = clientId.toStdString()](PelorusApi* api) { (void)api->RemoveClient(id); });
}

void AirplayPrivate::onSetDeviceName(QString deviceName)
{
    // Accepted in any service state. The answer is emitted from the control thread, and without an
    // API the slot itself answers that the name did not change.
    const bool asked = control([this, name = deviceName.toUtf8()](PelorusApi* api) {
        if (api->ChangeSeverName(name.constData()) == -1)
            Q_EMIT deviceNameNotChanged();
        else
            Q_EMIT deviceNameChanged();
    });
    if (!asked)
        Q_EMIT deviceNameNotChanged();
}

// Turns the scale round by subtracting from 2: 0 becomes 2, 1 stays 1 and 2 becomes 0. A value
// outside 0 to 2 is dropped before the cast to the library's enum.
void AirplayPrivate::onSetMirrorQuality(airplay::MirrorQualityType mirrorQuality)
{
    // The setting counts up from low; the library counts up from high.
    if (mirrorQuality < 0 || mirrorQuality > 2)
        return;
    // After a start asked before it.
    control([quality = static_cast<PelorusInterfaceMirrorQuality_>(2 - mirrorQuality)](PelorusApi* api) {
        api->SetMirroringQuality(quality);
    });
}

void AirplayPrivate::onSetHLSBandwidth(uint hlsBandwidth)
{
    control([megabits = static_cast<int>(hlsBandwidth)](PelorusApi* api) { (void)api->SetYouTubeBandWidth(megabits); });
}

void AirplayPrivate::onClientConnected(QString clientId, QString name, QString ip, ConnectionRef connectionInterface)
{
    qDebug() << Q_FUNC_INFO << clientId << name << ip;
    if (connectionInterface.expired()) {
        // Dropped before this relay arrived: nothing to show.
        qDebug() << Q_FUNC_INFO << "connection already dropped:" << clientId;
        return;
    }
    const bool mapped = m_maps.contains(clientId);
    // Ids are unique among the library's live connections: the mapped one is
    // gone already, and a kick by the id would end this one.
    if (mapped)
        qWarning() << "Client already in list:" << clientId;
    auto* client = new Client(clientId, name, ip, connectionInterface);
    // The maps own the new client from here on. A client it displaces comes back to this slot,
    // which has to delete it; no clientDisconnected is sent for that one, so listeners may hear
    // clientConnected twice for one id.
    Client* replaced = m_maps.insert(client, m_sourceThread);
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
    // Sent after the client is in the maps and its signals are connected, so a listener that looks
    // the id up at once finds it, and later size or rotation changes follow this signal.
    Q_EMIT clientConnected(clientId, name);
    // Media that started before the client relayed its connection's signals.
    if (auto connection = connectionInterface.lock(); connection && connection->mediaStarted())
        Q_EMIT clientMediaProgress(clientId, MediaStarted);
}

void AirplayPrivate::onClientDisconnected(QString clientId, QString name, QString ip,
                                          ConnectionRef connectionInterface)
{
    qDebug() << Q_FUNC_INFO << clientId << name << ip;
    // Matches the connection as well as the id. If a sender drops and rejoins before the first
    // drop is relayed, the map already holds the second connection; the late drop gets null here
    // and the new client stays.
    Client* client = m_maps.takeCurrent(clientId, connectionInterface);
    if (!client) {
        qDebug() << Q_FUNC_INFO << "Client not in list:" << clientId;
        return;
    }
    // Cut first, so nothing the client emits while being destroyed enters the slots below.
    client->disconnect(this);
    delete client;
    Q_EMIT clientDisconnected(clientId);
}

Client* AirplayPrivate::signallingClient(const char* slot)
{
    // sender() is set only while a slot runs in answer to a signal, so call this directly from
    // such a slot and not from a lambda queued for later.
    return casting::signallingClient<Client>(sender(), slot);
}

void AirplayPrivate::onClientSizeChanged()
{
    // The client's signal carries no value. The size is read when the slot runs, and the id is
    // added so that listeners can tell the senders apart.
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
