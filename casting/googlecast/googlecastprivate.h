#pragma once

#include "casting/common/clientmaps.h"
#include "casting/googlecast/googlecasttypes.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include <atomic>
#include <memory>

class QThread;
class QTimer;

namespace googlecast {

class APVideoSource;
class Client;
class CustomRembrelInterface;

// The Google Cast service on its own thread: starts, stops, pauses, resumes
// and renames the library's server, keeps one Client per sender and one video
// source per sender id. The mutex guards the maps only: the library's calls
// are made without it, since RemoveClient and CloseServer report their drops
// on this thread before they return.
class GoogleCastPrivate : public QObject {
    Q_OBJECT
public:
    // Video sources are made on `sourceThread` (the GUI thread, where QML uses
    // them). Those still mapped when this object goes are handed to `sourcesLeft`.
    GoogleCastPrivate(QThread* sourceThread, std::shared_ptr<QList<APVideoSource*>> sourcesLeft,
                      QObject* parent = nullptr);
    ~GoogleCastPrivate() override;

    int status() const { return m_status.load(); }
    // True from a start whose Init failed until the next accepted start; read
    // together with a Stopped status, it tells a failed start from a stop.
    bool lastStartFailed() const { return m_startFailed.load(); }
    CustomRembrelInterface* interfaceObject() const { return m_interface; }

    // Any thread, under the mutex.
    bool surfaceRendering(const QString& clientId);
    // Made for a connected client whose source a dropped connection's session
    // took (a drop and rejoin the GUI thread heard of late).
    APVideoSource* videoSource(const QString& clientId);
    // Detaches the source from its client; the caller then deletes it on the source's thread.
    APVideoSource* takeVideoSource(const QString& clientId);

Q_SIGNALS:
    void start(QString deviceName);
    void stop();
    void pause();
    void resume();
    void changeName(QString deviceName);
    void kickClient(QString clientId);
    void muteClient(QString clientId);
    void unmuteClient(QString clientId);
    void setSurfaceItem(QString clientId, QObject* surfaceItem);
    void setHardwareDecoding(bool useHardware);
    void setStatus(googlecast::Status newStatus);

    void deviceNameChanged();
    void deviceNameNotChanged();
    void statusChanged();
    void clientConnected(QString clientId, QString clientName);
    void clientDisconnected(QString clientId);
    void clientSizeChanged(QString clientId, QSize Size);
    void clientRotationChanged(QString clientId, int rotation);
    void clientSurfaceRenderingChanged(QString clientId, bool value);

public Q_SLOTS:
    void onStart(QString deviceName);
    void onStop();
    void onPause();
    void onResume();
    void onChangeName(QString deviceName);
    void onKickClient(QString clientId);
    void onMuteClient(QString clientId);
    void onUnmuteClient(QString clientId);
    void onSetSurfaceItem(QString clientId, QObject* surfaceItem);
    void onSetHardwareDecoding(bool useHardware);
    void onSetStatus(googlecast::Status newStatus);
    void onClientConnected(QString clientId, QString name, QString ip, googlecast::ConnectionRef connectionInterface);
    void onClientDisconnected(QString clientId, QString name, QString ip,
                              googlecast::ConnectionRef connectionInterface);
    void onClientSizeChanged();
    void onClientRotationChanged();
    void onClientSurfaceRenderingChanged();

private:
    void storeStatus(Status status);
    // The drop's end: the client goes and the meeting hears of it.
    void endHeldDrop(const QString& clientId);
    void stopSequence();
    Client* signallingClient(const char* slot);

    CustomRembrelInterface* m_interface = nullptr; // owned
    // Clients owned, no parent; sources owned, living on m_sourceThread.
    casting::ClientMaps<Client, APVideoSource> m_maps;
    std::atomic<int> m_status{Stopped};
    std::atomic<bool> m_startFailed{false};
    QThread* m_sourceThread;
    std::shared_ptr<QList<APVideoSource*>> m_sourcesLeft;
    // A renegotiating sender drops its client and joins again at once: a drop
    // is held this long, its Client and last picture kept, so that a join of
    // the same id continues the meeting's session.
    static constexpr int kDropHoldMs = 1000;
    // Held drops by client id; timers owned.
    QMap<QString, QTimer*> m_heldDrops;
    // The surface item each sender was last given, for its next connection.
    QMap<QString, QPointer<QObject>> m_surfaceItems;
};

} // namespace googlecast
