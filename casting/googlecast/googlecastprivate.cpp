/*
 * Turns requests and library reports into work on one thread: a request signal emitted on this
 * object runs the matching slot, which checks that the library is there, checks the status where
 * it matters, then calls the server. Reports from the library's interface object come back as
 * joins and drops that add or retire entries in m_maps. A drop is first parked in m_heldDrops, and
 * a join of the same id before its timer ends takes over the session without the meeting hearing
 * of either. Status and the start-failed flag are atomics, so other threads can read them while a
 * slot runs.
 */
#include "casting/googlecast/googlecastprivate.h"

#include "casting/googlecast/apvideosource.h"
#include "casting/googlecast/client.h"
#include "casting/googlecast/customrembrelconnectioninterface.h"
#include "casting/googlecast/customrembrelinterface.h"

#include <QDebug>
#include <QThread>
#include <QTimer>

namespace googlecast {

GoogleCastPrivate::GoogleCastPrivate(QThread* sourceThread, std::shared_ptr<QList<APVideoSource*>> sourcesLeft,
                                     QObject* parent)
    : QObject(parent)
    , m_sourceThread(sourceThread)
    , m_sourcesLeft(std::move(sourcesLeft))
{
    // The static makes the registration run once per process. Queued connections copy their
    // arguments by meta type, and the names must match the spelling in the signal declarations.
    static const bool registered = [] {
        qRegisterMetaType<googlecast::Status>("googlecast::Status");
        qRegisterMetaType<googlecast::ConnectionRef>("googlecast::ConnectionRef");
        return true;
    }();
    Q_UNUSED(registered)
    qDebug() << Q_FUNC_INFO;
    // A child, so it follows this object to the service thread.
    m_interface = new CustomRembrelInterface(this);

    // Each request signal drives a slot of the same object. The connection type is settled at each
    // emit: from another thread the call is queued to this object's thread, on its own thread it
    // runs at once.
    connect(this, &GoogleCastPrivate::start, this, &GoogleCastPrivate::onStart);
    connect(this, &GoogleCastPrivate::stop, this, &GoogleCastPrivate::onStop);
    connect(this, &GoogleCastPrivate::pause, this, &GoogleCastPrivate::onPause);
    connect(this, &GoogleCastPrivate::resume, this, &GoogleCastPrivate::onResume);
    connect(this, &GoogleCastPrivate::changeName, this, &GoogleCastPrivate::onChangeName);
    connect(this, &GoogleCastPrivate::kickClient, this, &GoogleCastPrivate::onKickClient);
    connect(this, &GoogleCastPrivate::muteClient, this, &GoogleCastPrivate::onMuteClient);
    connect(this, &GoogleCastPrivate::unmuteClient, this, &GoogleCastPrivate::onUnmuteClient);
    connect(this, &GoogleCastPrivate::setSurfaceItem, this, &GoogleCastPrivate::onSetSurfaceItem);
    connect(this, &GoogleCastPrivate::setHardwareDecoding, this, &GoogleCastPrivate::onSetHardwareDecoding);
    connect(this, &GoogleCastPrivate::setStatus, this, &GoogleCastPrivate::onSetStatus);
    connect(m_interface, &QRembrelInterface::clientConnected, this, &GoogleCastPrivate::onClientConnected);
    connect(m_interface, &QRembrelInterface::clientDisconnected, this, &GoogleCastPrivate::onClientDisconnected);
}

GoogleCastPrivate::~GoogleCastPrivate()
{
    qDebug() << Q_FUNC_INFO;
    // This cuts the object's own signals and the next line cuts the interface's, both before the
    // server closes, so the teardown starts no hold timer and tells the meeting nothing. Timers
    // already in m_heldDrops are children and go with this object.
    disconnect();
    m_interface->disconnect(this);
    // Closes the library's server; its drops reach no slot any more.
    delete m_interface;
    m_interface = nullptr;
    m_maps.release(*m_sourcesLeft);
}

void GoogleCastPrivate::storeStatus(Status status)
{
    // The exchange stores the new value before the signal, so a slot that reads status() sees it.
    // Storing Stopped over Stopped emits nothing.
    if (m_status.exchange(status) != status)
        Q_EMIT statusChanged();
}

void GoogleCastPrivate::onSetStatus(googlecast::Status newStatus)
{
    storeStatus(newStatus);
}

// An accepted start shows Starting and then ends in Started or Stopped; a refused one leaves
// status and failure flag as they were.
void GoogleCastPrivate::onStart(QString deviceName)
{
    if (!m_interface || !m_interface->api()) {
        qWarning() << "Can't start Google Cast service. API is not available.";
        return;
    }
    if (m_status == Starting || m_status == Started) {
        qWarning() << "Can't start Google Cast service. Service is already started or starting.";
        return;
    }
    qDebug() << "Starting Google Cast service";
    storeStatus(Starting);
    // Cleared only once Starting shows, so a reader that finds the flag clear
    // after a failed start's Stopped is sure to hear of this start's end.
    m_startFailed.store(false);
    // A named local keeps the UTF-8 bytes alive for the whole Init call.
    const QByteArray name = deviceName.toUtf8();
    if (m_interface->api()->Init(m_interface, name.constData()) != 0) {
        qDebug() << "Error: Google Cast service not started";
        // Set before Stopped is published, so whoever reacts to that status change already finds
        // the failure.
        m_startFailed.store(true);
        storeStatus(Stopped);
        return;
    }
    qDebug() << "Google Cast service started";
    storeStatus(Started);
}

// Callers have checked the api pointer. Drops that CloseServer reports are held like others, so
// their clients leave about a second after the status reads Stopped.
void GoogleCastPrivate::stopSequence()
{
    qDebug() << "Stopping Google Cast service";
    storeStatus(Stopping);
    m_interface->api()->CloseServer();
    storeStatus(Stopped);
}

void GoogleCastPrivate::onStop()
{
    if (!m_interface || !m_interface->api()) {
        qWarning() << "Can't stop Google Cast service. API is not available.";
        return;
    }
    // Paused passes this check, because a paused server still runs and has to be closed.
    if (m_status == Stopped || m_status == Stopping) {
        qWarning() << "Can't stop Google Cast service. Service is already stopped or stopping.";
        return;
    }
    stopSequence();
}

void GoogleCastPrivate::onPause()
{
    if (!m_interface || !m_interface->api()) {
        qWarning() << "Can't pause Google Cast service. API is not available.";
        return;
    }
    if (m_status != Started) {
        qWarning() << "Can't pause Google Cast service. Service is not started.";
        return;
    }
    qDebug() << "Pausing Google Cast service";
    // A failed pause closes the server, so the status ends in Stopped and Paused is shown only
    // after StopBroadcast succeeded.
    if (m_interface->api()->StopBroadcast() != 0) {
        qDebug() << "Error pausing Google Cast service";
        stopSequence();
        return;
    }
    qDebug() << "Google Cast service paused";
    storeStatus(Paused);
}

void GoogleCastPrivate::onResume()
{
    if (!m_interface || !m_interface->api()) {
        qWarning() << "Can't resume Google Cast service. API is not available.";
        return;
    }
    if (m_status != Paused) {
        qWarning() << "Can't resume Google Cast service. Service is not paused.";
        return;
    }
    qDebug() << "Resuming Google Cast service";
    // A failed resume also ends in Stopped, so the way back is a new start, not another resume.
    if (m_interface->api()->ResumeBroadcast() != 0) {
        qDebug() << "Error resuming Google Cast service";
        stopSequence();
        return;
    }
    qDebug() << "Google Cast service resumed";
    storeStatus(Started);
}

// Works in any status. One of the two signals reports the result, but neither is sent when the api
// is missing.
void GoogleCastPrivate::onChangeName(QString deviceName)
{
    if (!m_interface || !m_interface->api()) {
        qWarning() << "Can't change name. API is not available.";
        return;
    }
    const QByteArray name = deviceName.toUtf8();
    if (m_interface->api()->ChangeSeverName(name.constData()) == 0)
        Q_EMIT deviceNameChanged();
    else
        Q_EMIT deviceNameNotChanged();
}

void GoogleCastPrivate::onKickClient(QString clientId)
{
    qDebug() << Q_FUNC_INFO << clientId;
    if (!m_interface || !m_interface->api()) {
        qWarning() << "Can't kick client. API is not available.";
        return;
    }
    // The drop comes back on this thread from inside the call: no lock held.
    (void)m_interface->api()->RemoveClient(clientId.toStdString());
}

void GoogleCastPrivate::onMuteClient(QString clientId)
{
    qDebug() << Q_FUNC_INFO << clientId;
    m_maps.setMuted(clientId, true, Q_FUNC_INFO);
}

void GoogleCastPrivate::onUnmuteClient(QString clientId)
{
    qDebug() << Q_FUNC_INFO << clientId;
    m_maps.setMuted(clientId, false, Q_FUNC_INFO);
}

void GoogleCastPrivate::onSetSurfaceItem(QString clientId, QObject* surfaceItem)
{
    // Remembered even when no client has this id, since the next connection of a held session
    // takes its item from here. The QPointer reads as null once the item is destroyed.
    m_surfaceItems.insert(clientId, surfaceItem);
    m_maps.setSurfaceItem(clientId, surfaceItem, Q_FUNC_INFO);
}

void GoogleCastPrivate::onSetHardwareDecoding(bool useHardware)
{
    if (m_interface)
        m_interface->setHardwareDecoding(useHardware);
}

// When a drop of this id is held, the new Client inherits the mute state and surface item and no
// clientConnected is sent. Otherwise the meeting is told of a new client.
void GoogleCastPrivate::onClientConnected(QString clientId, QString name, QString ip,
                                          ConnectionRef connectionInterface)
{
    qDebug() << Q_FUNC_INFO << clientId << name << ip;
    if (connectionInterface.expired()) {
        // Dropped before this relay arrived: nothing to show.
        qDebug() << Q_FUNC_INFO << "connection already dropped:" << clientId;
        return;
    }
    // The same sender's next stream continues its session.
    const bool held = m_heldDrops.contains(clientId);
    // Deleting the timer cancels the pending endHeldDrop, which would otherwise remove the client
    // made below.
    if (held)
        delete m_heldDrops.take(clientId);
    const bool mapped = m_maps.contains(clientId);
    if (mapped && !held) {
        qDebug() << "Client already in list:" << clientId;
        onKickClient(clientId);
    }
    auto* client = new Client(clientId, name, ip, connectionInterface);
    // The client that had this id before comes back, or null if there was none; deleting it is up
    // to this function.
    Client* replaced = m_maps.insert(client, m_sourceThread);
    if (replaced) {
        // Its connection's drop, when it comes, finds a newer client and leaves it.
        replaced->disconnect(this);
        // Muting is kept in the Client, so without this copy a muted sender would be heard again
        // after renegotiating.
        if (held)
            client->setMuted(replaced->muted());
        delete replaced;
    }
    connect(client, &Client::sizeChanged, this, &GoogleCastPrivate::onClientSizeChanged);
    connect(client, &Client::rotationChanged, this, &GoogleCastPrivate::onClientRotationChanged);
    connect(client, &Client::surfaceRenderingChanged, this, &GoogleCastPrivate::onClientSurfaceRenderingChanged);
    if (held) {
        qDebug() << Q_FUNC_INFO << "session continues:" << clientId;
        if (QObject* item = m_surfaceItems.value(clientId))
            m_maps.setSurfaceItem(clientId, item, Q_FUNC_INFO);
        return;
    }
    Q_EMIT clientConnected(clientId, name);
}

// With a hold of 1000 ms, a sender that rejoins after 400 ms continues its session, while one that
// rejoins after 1200 ms is reported as disconnected and then as connected.
void GoogleCastPrivate::onClientDisconnected(QString clientId, QString name, QString ip,
                                             ConnectionRef connectionInterface)
{
    qDebug() << Q_FUNC_INFO << clientId << name << ip;
    if (!m_maps.isCurrent(clientId, connectionInterface)) {
        qDebug() << Q_FUNC_INFO << "Client not in list:" << clientId;
        return;
    }
    // A repeated report leaves the first timer running, so it can't prolong the hold.
    if (m_heldDrops.contains(clientId))
        return;
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, clientId] { endHeldDrop(clientId); });
    m_heldDrops.insert(clientId, timer);
    timer->start(kDropHoldMs);
}

void GoogleCastPrivate::endHeldDrop(const QString& clientId)
{
    qDebug() << Q_FUNC_INFO << clientId;
    // This runs inside the timer's own timeout signal, so the timer must not be deleted directly.
    if (QTimer* timer = m_heldDrops.take(clientId))
        timer->deleteLater();
    m_surfaceItems.remove(clientId);
    Client* client = nullptr;
    {
        // The lock covers only the removal from the map. Deleting the client and emitting happen
        // outside it, so a slot may call a lookup that takes the same mutex. The sender's video
        // source is not removed here; takeVideoSource does that.
        QMutexLocker lock(&m_maps.mutex);
        client = m_maps.clients.take(clientId);
    }
    if (!client)
        return;
    client->disconnect(this);
    delete client;
    Q_EMIT clientDisconnected(clientId);
}

// sender() is valid only while a slot runs for a signal, so call this from the slots connected to
// a Client.
Client* GoogleCastPrivate::signallingClient(const char* slot)
{
    return casting::signallingClient<Client>(sender(), slot);
}

// The client's signal carries no value; this slot and the two below read the current one and add
// the client id.
void GoogleCastPrivate::onClientSizeChanged()
{
    if (Client* client = signallingClient(Q_FUNC_INFO))
        Q_EMIT clientSizeChanged(client->clientId(), client->size());
}

void GoogleCastPrivate::onClientRotationChanged()
{
    if (Client* client = signallingClient(Q_FUNC_INFO))
        Q_EMIT clientRotationChanged(client->clientId(), client->rotation());
}

void GoogleCastPrivate::onClientSurfaceRenderingChanged()
{
    qDebug() << Q_FUNC_INFO;
    if (Client* client = signallingClient(Q_FUNC_INFO))
        Q_EMIT clientSurfaceRenderingChanged(client->clientId(), client->surfaceRendering());
}

bool GoogleCastPrivate::surfaceRendering(const QString& clientId)
{
    return m_maps.surfaceRendering(clientId, Q_FUNC_INFO);
}

APVideoSource* GoogleCastPrivate::videoSource(const QString& clientId)
{
    return m_maps.connectedVideoSource(clientId, m_sourceThread);
}

APVideoSource* GoogleCastPrivate::takeVideoSource(const QString& clientId)
{
    return m_maps.takeVideoSource(clientId);
}

} // namespace googlecast
