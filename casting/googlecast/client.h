#pragma once

#include "casting/common/castclient.h"
#include "casting/googlecast/googlecasttypes.h"

namespace googlecast {

class APVideoSource;

// One connected Cast sender on the service thread: passes the pictures its
// library decoder produces to its video source; see casting::CastClient.
class Client : public casting::ConnectedClient<CustomRembrelConnectionInterface> {
    Q_OBJECT
public:
    Client(const QString& clientId, const QString& name, const QString& ip, const ConnectionRef& connectionInterface,
           QObject* parent = nullptr);
    ~Client() override;

Q_SIGNALS:
    void videoFrameReady(std::shared_ptr<mediaflux::VideoDataFrame> videoFrame, int rotation);

protected:
    void pictureDelivered(const std::shared_ptr<mediaflux::VideoDataFrame>& frame, int rotation) override;
};

} // namespace googlecast
