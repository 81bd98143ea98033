#pragma once

#include "casting/common/castclient.h"
#include "casting/miracast/miracasttypes.h"

namespace miracast {

class APVideoSource;

// One Miracast source on the adapter's thread: passes its decoded pictures to
// its video source and follows its connection state; see casting::CastClient.
class Client : public casting::ConnectedClient<CustomTolvaneConnectionInterface> {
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

    void setState(ClientState state);
    ClientState state() const { return m_state; }

Q_SIGNALS:
    void stateChanged();

public Q_SLOTS:
    void onVideoInitReceived();
    void onAudioInitReceived();
    void onVideoInitDone(void* decoder);

private:
    ClientState m_state = Disconnected;
};

} // namespace miracast
