/*
 * Gives the application one object for Cast receiving while the work runs on a service thread.
 * Commands are passed on by emitting the service object's signals, and its reports come back as
 * signals of this class. Queries and the video source calls go straight to the service object on
 * the caller's thread.
 */
#include "casting/googlecast/googlecast.h"

#include "casting/googlecast/apvideosource.h"
#include "casting/googlecast/googlecastprivate.h"

#include <QDebug>

namespace googlecast {

// m_private is read out of m_host, so the host has to be constructed first.
GoogleCast::GoogleCast(QObject* parent)
    : QObject(parent)
    , m_host(thread(), QStringLiteral("GoogleCastServiceThread"))
    , m_private(m_host.service())
{
    qDebug() << Q_FUNC_INFO;
    // The service object lives on another thread, so what it emits there is queued and arrives
    // through this object's event loop, after the fact.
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
    // m_private is not deleted here: the host's destructor schedules that on the service thread
    // and then blocks until the thread has ended.
    qDebug() << Q_FUNC_INFO;
}

// Returns without a result, as it only emits; the outcome is to be read from statusChanged and
// lastStartFailed.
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
    // The item travels as a bare pointer and stays the caller's.
    if (m_private)
        Q_EMIT m_private->setSurfaceItem(clientId, surfaceItem);
}

void GoogleCast::setHardwareDecoding(bool useHardware)
{
    if (m_private)
        Q_EMIT m_private->setHardwareDecoding(useHardware);
}

// Unlike the commands above this acts at once instead of emitting. The source is deleted later,
// from its own thread's event loop, so a call still running on it can finish. An id without a
// source changes nothing.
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
    // Answers directly, with 0 when there is no service object.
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
    // The pointer must not be kept beyond removeVideoSource for the same id, which schedules the
    // source for deletion.
    return m_private ? m_private->videoSource(clientId) : nullptr;
}

} // namespace googlecast
