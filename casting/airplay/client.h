#pragma once

#include "casting/airplay/airplaytypes.h"
#include "casting/common/castclient.h"

namespace airplay {

class APVideoSource;

// One connected sender on the service thread; see casting::CastClient. AirPlay
// also relays its connection's type and media progress.
class Client : public casting::ConnectedClient<CustomPelorusConnectionInterface> {
    Q_OBJECT
public:
    Client(const QString& clientId, const QString& name, const QString& ip, const ConnectionRef& connectionInterface,
           QObject* parent = nullptr);

    // Without a connection it only logs.
    void setMuted(bool value);
    void setSurfaceRendering(bool value);

Q_SIGNALS:
    void connectionTypeChanged(bool isMirror);
    void mediaProgress(int progress);
};

} // namespace airplay
