#pragma once

#include "casting/common/castclient.h"
#include "casting/miracast/miracasttypes.h"

#include <QMetaObject>

namespace miracast {

class APVideoSource;

// One Miracast source on the adapter's thread: passes its decoded pictures to
// its video source and follows its connection state. The connection is
// reached through a weak pointer, locked per use, since the library's drop may
// end it at any time.
class Client : public casting::CastClient {
    Q_OBJECT
public:
    enum ClientState {
        Connecting = 1,
        Connected = 3,
        Disconnected = 5,
    };
    Q_ENUM(ClientState)

    Client(const QString& clientId, const QString& name, const QString& ip, const ConnectionRef& connectionInterface,
           QObject* parent = nullptr);
    ~Client() override;

    // Any thread. Once this returns, no picture is handed to the source it replaced.
    void setVideoSource(APVideoSource* source);
    void setState(ClientState state);
    ClientState state() const { return m_state; }
    ConnectionRef connectionInterface() const { return m_connection; }

Q_SIGNALS:
    void stateChanged();

public Q_SLOTS:
    void onVideoInitReceived();
    void onAudioInitReceived();
    void onVideoInitDone(void* decoder);

protected:
    void applyMuted(bool muted) override;

private:
    ClientState m_state = Disconnected;
    ConnectionRef m_connection;
    QMetaObject::Connection m_frameConnection;
};

} // namespace miracast
