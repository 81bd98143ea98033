#pragma once

#include "casting/common/connectionref.h"

#include <QDebug>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QThread>

namespace casting {

// An adapter's senders by client id: one Client each and one video source per
// id (which outlives its Client), under one mutex that any thread takes for a
// lookup. The lookups never call the library or emit while they hold it.
template <class Client, class Source>
class ClientMaps {
public:
    QMutex mutex;
    QMap<QString, Client*> clients; // guarded by mutex
    QMap<QString, Source*> sources; // guarded by mutex

    bool contains(const QString& clientId)
    {
        QMutexLocker lock(&mutex);
        return clients.contains(clientId);
    }
    // Maps `client` with its id's source (made on `sourceThread` when there is
    // none); returns the client it replaced, for the caller to delete.
    Client* insert(Client* client, QThread* sourceThread)
    {
        QMutexLocker lock(&mutex);
        const QString clientId = client->clientId();
        client->setVideoSource(sourceForLocked(clientId, sourceThread));
        Client* replaced = clients.value(clientId, nullptr);
        clients.insert(clientId, client);
        return replaced;
    }
    // True when the id's client is on `connection`: a drop of an older
    // connection of the same id leaves the newer client.
    template <class Ref>
    bool isCurrent(const QString& clientId, const Ref& connection)
    {
        QMutexLocker lock(&mutex);
        Client* mapped = clients.value(clientId, nullptr);
        return mapped && sameConnection(mapped->connectionInterface(), connection);
    }
    // The id's client when it is on `connection`, unmapped; else null.
    template <class Ref>
    Client* takeCurrent(const QString& clientId, const Ref& connection)
    {
        QMutexLocker lock(&mutex);
        Client* mapped = clients.value(clientId, nullptr);
        if (!mapped || !sameConnection(mapped->connectionInterface(), connection))
            return nullptr;
        clients.remove(clientId);
        return mapped;
    }
    // The service goes: its clients are deleted, its sources handed to
    // `sourcesLeft` for their own thread to delete.
    void release(QList<Source*>& sourcesLeft)
    {
        QMap<QString, Client*> gone;
        {
            QMutexLocker lock(&mutex);
            gone.swap(clients);
            for (Source* source : qAsConst(sources))
                sourcesLeft.append(source);
            sources.clear();
        }
        qDeleteAll(gone);
    }
    void setMuted(const QString& clientId, bool muted, const char* who)
    {
        QMutexLocker lock(&mutex);
        Client* client = clients.value(clientId, nullptr);
        if (!client) {
            qDebug() << who << "Client not found:" << clientId;
            return;
        }
        client->setMuted(muted);
    }
    void setSurfaceItem(const QString& clientId, QObject* surfaceItem, const char* who)
    {
        QMutexLocker lock(&mutex);
        Client* client = clients.value(clientId, nullptr);
        auto connection = client ? client->connectionInterface().lock() : nullptr;
        if (!connection) {
            qDebug() << who << "Client not found:" << clientId;
            return;
        }
        connection->setSurfaceItem(surfaceItem);
    }
    bool surfaceRendering(const QString& clientId, const char* who)
    {
        QMutexLocker lock(&mutex);
        Client* client = clients.value(clientId, nullptr);
        if (!client || client->connectionInterface().expired()) {
            qDebug() << who << "Client not found:" << clientId;
            return false;
        }
        return client->surfaceRendering();
    }
    Source* videoSource(const QString& clientId)
    {
        QMutexLocker lock(&mutex);
        return sources.value(clientId, nullptr);
    }
    // The client's source, made on `sourceThread` when it has none; under mutex.
    Source* sourceForLocked(const QString& clientId, QThread* sourceThread)
    {
        Source*& source = sources[clientId];
        if (!source) {
            source = new Source();
            source->setClientId(clientId);
            source->moveToThread(sourceThread);
        }
        return source;
    }
    // Also made for a connected client whose source the session of a dropped
    // connection took (a drop and rejoin the GUI thread heard of late).
    Source* connectedVideoSource(const QString& clientId, QThread* sourceThread)
    {
        QMutexLocker lock(&mutex);
        Source* source = sources.value(clientId, nullptr);
        Client* client = clients.value(clientId, nullptr);
        if (source || !client || client->connectionInterface().expired())
            return source;
        source = sourceForLocked(clientId, sourceThread);
        client->setVideoSource(source);
        return source;
    }
    // Detached under the client's hand-over lock, so no picture can still
    // reach it; the caller deletes it on its own thread.
    Source* takeVideoSource(const QString& clientId)
    {
        QMutexLocker lock(&mutex);
        if (Client* client = clients.value(clientId, nullptr))
            client->setVideoSource(nullptr);
        return sources.take(clientId);
    }
};

// The Client whose signal runs the calling slot, or null with a warning.
template <class Client>
Client* signallingClient(QObject* sender, const char* slot)
{
    auto* client = qobject_cast<Client*>(sender);
    if (!client)
        qWarning() << slot << "The object that emitted the signal is null";
    return client;
}

} // namespace casting
