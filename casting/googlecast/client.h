#pragma once

#include "casting/common/castclient.h"
#include "casting/googlecast/googlecasttypes.h"

#include <QMetaObject>

namespace googlecast {

class APVideoSource;

// One connected Cast sender on the service thread: passes the pictures its
// library decoder produces to its video source. The connection is reached
// through a weak pointer, locked per use, since the library's drop may end it
// at any time.
class Client : public casting::CastClient {
    Q_OBJECT
public:
    Client(const QString& clientId, const QString& name, const QString& ip, const ConnectionRef& connectionInterface,
           QObject* parent = nullptr);
    ~Client() override;

    // Any thread. Once this returns, no picture is handed to the source it replaced.
    void setVideoSource(APVideoSource* source);
    ConnectionRef connectionInterface() const { return m_connection; }

Q_SIGNALS:
    void videoFrameReady(std::shared_ptr<mediaflux::VideoDataFrame> videoFrame, int rotation);

protected:
    void applyMuted(bool muted) override;

private:
    ConnectionRef m_connection;
    QMetaObject::Connection m_frameConnection;
};

} // namespace googlecast
