#include "casting/googlecast/googlecast.h"

#include "casting/googlecast/apvideosource.h"
#include "casting/googlecast/googlecastprivate.h"

#include <QDebug>
#include <QThread>

namespace googlecast {

GoogleCast::GoogleCast(QObject* parent)
    : QObject(parent)
    , m_sourcesLeft(std::make_shared<QList<APVideoSource*>>())
{
    qDebug() << Q_FUNC_INFO;
    m_thread = new QThread();
    m_thread->setObjectName(QStringLiteral("GoogleCastServiceThread"));
    m_private = new GoogleCastPrivate(thread(), m_sourcesLeft);
    m_private->moveToThread(m_thread);
    m_thread->start(QThread::InheritPriority);

    connect(m_private, &GoogleCastPrivate::clientConnected, this, &GoogleCast::clientConnected);
    connect(m_private, &GoogleCastPrivate::clientDisconnected, this, &GoogleCast::clientDisconnected);
    connect(m_private, &GoogleCastPrivate::deviceNameChanged, this, &GoogleCast::deviceNameChanged);
    connect(m_private, &GoogleCastPrivate::deviceNameNotChanged, this, &GoogleCast::deviceNameNotChanged);
    connect(m_private, &GoogleCastPrivate::statusChanged, this, &GoogleCast::statusChanged);
    connect(m_private, &GoogleCastPrivate::clientSizeChanged, this, &GoogleCast::clientSizeChanged);
    connect(m_private, &GoogleCastPrivate::clientRotationChanged, this, &GoogleCast::clientRotationChanged);
    connect(m_private, &GoogleCastPrivate::clientSurfaceRenderingChanged, this,
            &GoogleCast::clientSurfaceRenderingChanged);
}

GoogleCast::~GoogleCast()
{
    qDebug() << Q_FUNC_INFO;
    // The service object closes the library and deletes its clients on its
    // own thread; once that thread has ended, the sources it left are ours.
    m_private->deleteLater();
    m_private = nullptr;
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    qDeleteAll(*m_sourcesLeft);
    m_sourcesLeft->clear();
}

void GoogleCast::start(const QString& deviceName)
{
    if (m_private)
        Q_EMIT m_private->start(deviceName);
}

void GoogleCast::stop()
{
    if (m_private)
        Q_EMIT m_private->stop();
}

void GoogleCast::kickClient(const QString& clientId)
{
    if (m_private)
        Q_EMIT m_private->kickClient(clientId);
}

void GoogleCast::muteClient(const QString& clientId)
{
    if (m_private)
        Q_EMIT m_private->muteClient(clientId);
}

void GoogleCast::unmuteClient(const QString& clientId)
{
    if (m_private)
        Q_EMIT m_private->unmuteClient(clientId);
}

void GoogleCast::setSurfaceItem(const QString& clientId, QObject* surfaceItem)
{
    if (m_private)
        Q_EMIT m_private->setSurfaceItem(clientId, surfaceItem);
}

void GoogleCast::setHardwareDecoding(bool useHardware)
{
    if (m_private)
        Q_EMIT m_private->setHardwareDecoding(useHardware);
}

void GoogleCast::removeVideoSource(const QString& clientId)
{
    if (!m_private)
        return;
    qDebug() << Q_FUNC_INFO << clientId;
    // Taken now, before a session of the same id that is made next asks for
    // its own; detached under the client's hand-over lock.
    if (APVideoSource* source = m_private->takeVideoSource(clientId))
        source->deleteLater();
}

int GoogleCast::status()
{
    return m_private ? m_private->status() : 0;
}

bool GoogleCast::lastStartFailed()
{
    return m_private && m_private->lastStartFailed();
}

bool GoogleCast::surfaceRendering(const QString& clientId)
{
    return m_private ? m_private->surfaceRendering(clientId) : false;
}

APVideoSource* GoogleCast::videoSource(const QString& clientId)
{
    return m_private ? m_private->videoSource(clientId) : nullptr;
}

} // namespace googlecast
