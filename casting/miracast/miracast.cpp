/*
 * Runs the Miracast service for the application and relays what the library reports about its
 * sources. The constructor starts a thread with a context object on it; library signals, client
 * state changes, stops and kicks are handled there one after the other. A relayed join creates a
 * Client and puts it in the shared maps, its state changes become this object's signals, and a
 * relayed drop takes it out and deletes it. Start and stop keep their order through a count of
 * stops still queued.
 */
#include "casting/miracast/miracast.h"

#include "casting/miracast/apvideosource.h"
#include "casting/miracast/client.h"
#include "casting/miracast/customtolvaneconnectioninterface.h"
#include "casting/miracast/customtolvaneinterface.h"

#include <QDebug>
#include <QPointer>
#include <QThread>

using namespace orvanti::tolvane::sdk;

namespace miracast {

MiraCast::MiraCast(QObject* parent)
    : QObject(parent)
{
    // The static makes the registration run once, however many objects are built. It must precede
    // the first queued emission, because Qt copies queued arguments through their meta type.
    static const bool registered = [] {
        qRegisterMetaType<miracast::ConnectionRef>("miracast::ConnectionRef");
        return true;
    }();
    Q_UNUSED(registered)
    qDebug() << Q_FUNC_INFO;
    m_thread = new QThread();
    m_thread->setObjectName(QStringLiteral("MiracastThread"));
    // Created without a parent, since Qt refuses to move an object that has one to another thread.
    m_context = new QObject();
    m_context->moveToThread(m_thread);
    m_thread->start(QThread::InheritPriority);

    m_interface = new CustomTolvaneInterface();
    // Emitted on the library's threads, so they run queued on the adapter's thread.
    connect(m_interface, &QTolvaneInterface::clientJoined, m_context,
            [this](QString id, QString name, QString ip, ConnectionRef connection) {
                onServiceClientJoined(id, name, ip, connection);
            });
    connect(m_interface, &QTolvaneInterface::clientDropped, m_context,
            [this](QString id, QString name, QString ip, ConnectionRef connection) {
                onServiceClientDropped(id, name, ip, connection);
            });
    connect(m_interface, &QTolvaneInterface::clientPasswordGenerated, m_context,
            [this](QString id, QString deviceName, QString password) {
                onServiceClientPasswordGenerated(id, deviceName, password);
            });
}

MiraCast::~MiraCast()
{
    qDebug() << Q_FUNC_INFO;
    // The stops and kicks queued there run first.
    QMetaObject::invokeMethod(m_context, [] {}, Qt::BlockingQueuedConnection);
    // No relay runs any more once the thread has ended.
    m_interface->disconnect(m_context);
    // The event loop has to end and the thread be waited for before the QThread is deleted:
    // destroying one that still runs ends the process.
    m_thread->quit();
    m_thread->wait();
    // A stop() has cleared m_started and its queued CloseServer has run by now, so this closes
    // only a server that was left running.
    if (m_started && m_interface->api())
        m_interface->api()->CloseServer();
    // Deletes the API object; connections still held are stopped.
    delete m_interface;
    m_interface = nullptr;
    QMap<QString, Client*> clients;
    QMap<QString, APVideoSource*> sources;
    {
        // The maps are emptied under the lock and their contents deleted after it, so no
        // destructor of a client or source runs with the mutex held.
        QMutexLocker lock(&m_maps.mutex);
        clients.swap(m_maps.clients);
        sources.swap(m_maps.sources);
    }
    qDeleteAll(clients);
    qDeleteAll(sources);
    delete m_context;
    delete m_thread;
}

void MiraCast::onAdapterThread(std::function<void()> call)
{
    // Queued even when the caller is already on the adapter's thread, as onServiceClientJoined is
    // when it kicks a client: the call then runs after the current handler has returned.
    QMetaObject::invokeMethod(m_context, std::move(call), Qt::QueuedConnection);
}

void MiraCast::start(const QString& deviceName)
{
    if (!m_interface || !m_interface->api()) {
        qWarning() << "Can't start Miracast service. API is not available.";
        return;
    }
    // The Miracast name stays when the receiver is renamed: the running sources stay too.
    if (m_started && deviceName == m_startedName) {
        qDebug() << "Miracast service already started with name:" << deviceName;
        return;
    }
    // Set before the library has answered, so a repeated start with the same name returns early
    // even while the first one is still queued. startService takes it back on failure.
    m_started = true;
    m_startedName = deviceName;
    // With stop() followed at once by start(), the count is 1 and the start is queued behind
    // CloseServer. Started directly, the new server would be closed by the older stop.
    if (m_pendingStops > 0)
        onAdapterThread([this, deviceName] { startService(deviceName); });
    else
        startService(deviceName);
}

// Runs on the caller's thread, or on the adapter's when a stop was pending, so its result signals
// can be emitted on either.
void MiraCast::startService(const QString& deviceName)
{
    qDebug() << "Starting Miracast service with name:" << deviceName;
    const int passwordResult = m_interface->api()->SetPasswordType(
        m_passwordFlag ? ENUM_INTERFACE_PASSWORD_PIN : ENUM_INTERFACE_PASSWORD_PUSH_BUTTON_OR_PIN);
    // A refused password mode is only logged; the service still starts.
    if (passwordResult != 0)
        qDebug() << "Unable to set password mode:- " << static_cast<unsigned>(passwordResult);
    const QByteArray name = deviceName.toUtf8();
    char address[] = "0.0.0.0";
    if (m_interface->api()->Init(m_interface, name.constData(), address, ENUM_WFD_MODE_SINK) != 0) {
        qWarning() << "Error: Miracast service not started";
        // Without this, another start with the same name would be taken for already running.
        m_started = false;
        Q_EMIT serviceNotStarted();
        return;
    }
    qDebug() << "Miracast service started";
    Q_EMIT serviceStarted();
}

void MiraCast::stop()
{
    if (!m_interface || !m_interface->api()) {
        qWarning() << "Can't stop Miracast service. API is not available.";
        return;
    }
    if (!m_started) {
        qWarning() << "Can't stop Miracast service. Service is not started.";
        return;
    }
    qDebug() << "Stopping Miracast service";
    // Cleared at once and not in the queued call: a second stop() then returns early, and a start
    // with the old name is not ignored.
    m_started = false;
    m_startedName.clear();
    // Ending each source joins its threads: not on the caller's (GUI) thread.
    ++m_pendingStops;
    onAdapterThread([this] {
        m_interface->api()->CloseServer();
        // Lowered only when the server is closed, so a start that reads 0 may call the library
        // directly.
        --m_pendingStops;
        qDebug() << "Miracast service stopped";
        Q_EMIT serviceStopped();
    });
}

void MiraCast::kickClient(const QString& clientId)
{
    qDebug() << Q_FUNC_INFO << clientId;
    // On the adapter's thread, after any stop queued before: the library's
    // server is never closed under a kick.
    const std::string id = clientId.toStdString();
    onAdapterThread([this, id] { (void)m_interface->api()->RemoveClient(id); });
}

void MiraCast::muteClient(const QString& clientId)
{
    qDebug() << Q_FUNC_INFO << clientId;
    m_maps.setMuted(clientId, true, Q_FUNC_INFO);
}

void MiraCast::unmuteClient(const QString& clientId)
{
    qDebug() << Q_FUNC_INFO << clientId;
    m_maps.setMuted(clientId, false, Q_FUNC_INFO);
}

void MiraCast::setSurfaceItem(const QString& clientId, QObject* surfaceItem)
{
    APVideoSource* source = m_maps.videoSource(clientId);
    if (!source) {
        qDebug() << Q_FUNC_INFO << "no video source for" << clientId;
        return;
    }
    // Drawn through the client's source, on the source's thread, before or
    // after its first picture alike.
    QPointer<APVideoSource> target(source);
    QPointer<QObject> item(surfaceItem);
    // Recorded now, because an item destroyed before the call runs also reads as null there. Such
    // a call does nothing, while a null passed by the caller detaches the source.
    const bool detach = !surfaceItem;
    QMetaObject::invokeMethod(source, [target, item, detach] {
        if (target && (item || detach))
            target->setRenderItem(item.data());
    });
}

bool MiraCast::surfaceRendering(const QString& clientId)
{
    return m_maps.surfaceRendering(clientId, Q_FUNC_INFO);
}

APVideoSource* MiraCast::videoSource(const QString& clientId)
{
    return m_maps.videoSource(clientId);
}

void MiraCast::removeVideoSource(const QString& clientId)
{
    qDebug() << Q_FUNC_INFO << clientId;
    // Out of the maps first, so no later lookup returns a source that is waiting for its deletion
    // on its own thread.
    if (APVideoSource* source = m_maps.takeVideoSource(clientId))
        source->deleteLater();
}

void MiraCast::setHardwareDecoding(bool value)
{
    if (m_interface)
        m_interface->setHardwareDecoding(value);
}

void MiraCast::onServiceClientJoined(QString clientId, QString name, QString ip, ConnectionRef connectionInterface)
{
    qDebug() << Q_FUNC_INFO << clientId << name << ip;
    // The shared pointer is kept to the end of the method, so the connection cannot vanish before
    // its stream is asked about below.
    auto connection = connectionInterface.lock();
    if (!connection) {
        // Dropped before this relay arrived: nothing to show.
        qDebug() << Q_FUNC_INFO << "connection already dropped:" << clientId;
        return;
    }
    // A second join under a listed id gets no Client of its own; the library is asked to remove
    // that id instead.
    if (m_maps.contains(clientId)) {
        qDebug() << "Client already in list:" << clientId;
        kickClient(clientId);
        return;
    }
    auto* client = new Client(clientId, name, ip, connectionInterface);
    // thread() is the thread this MiraCast object belongs to, where the video sources live, and
    // not the adapter's thread running this method.
    m_maps.insert(client, thread());
    // With the context as receiver, these handlers run on the adapter's thread whichever thread
    // the client emits from.
    connect(client, &Client::sizeChanged, m_context,
            [this, client] { Q_EMIT clientSizeChanged(client->clientId(), client->size()); });
    connect(client, &Client::rotationChanged, m_context,
            [this, client] { Q_EMIT clientRotationChanged(client->clientId(), client->rotation()); });
    connect(client, &Client::surfaceRenderingChanged, m_context, [this, client] {
        Q_EMIT clientSurfaceRenderingChanged(client->clientId(), client->surfaceRendering());
    });
    connect(client, &Client::stateChanged, m_context, [this, client] { onClientStateChanged(client); });
    // Set only after the connects above, or onClientStateChanged would miss the change and
    // clientConnecting would not go out.
    client->setState(Client::Connecting);
    // Its stream may have started before this relay came: its Client then
    // never saw the announcement.
    if (connection->streamAnnounced())
        client->setState(Client::Connected);
}

void MiraCast::onClientStateChanged(Client* client)
{
    qDebug() << Q_FUNC_INFO;
    if (!client) {
        qWarning() << Q_FUNC_INFO << "The object that emitted the signal is null";
        return;
    }
    // Copied first, since the Disconnected case deletes the client and still needs the id for its
    // signal.
    const QString id = client->clientId();
    switch (client->state()) {
    case Client::Connected:
        Q_EMIT clientConnected(id, client->name());
        break;
    case Client::Connecting:
        Q_EMIT clientConnecting(id, client->name());
        break;
    case Client::Disconnected:
        delete client;
        Q_EMIT clientDisconnected(id);
        break;
    }
}

void MiraCast::onServiceClientDropped(QString clientId, QString name, QString ip, ConnectionRef connectionInterface)
{
    qDebug() << Q_FUNC_INFO << clientId << name << ip;
    Client* client = m_maps.takeCurrent(clientId, connectionInterface);
    // This happens, for example, when the connection had expired before its join was relayed: no
    // Client was ever inserted.
    if (!client) {
        qDebug() << Q_FUNC_INFO << "Client not in list:" << clientId;
        return;
    }
    // Deleted, and announced as gone, by its state change.
    client->setState(Client::Disconnected);
}

void MiraCast::onServiceClientPasswordGenerated(QString clientId, QString deviceName, QString password)
{
    qDebug() << Q_FUNC_INFO;
    Q_EMIT clientPasswordGenerated(clientId, deviceName, password);
}

} // namespace miracast
