#pragma once

#include "casting/common/connectionregistry.h"
#include "casting/googlecast/googlecasttypes.h"
#include "libs/googlecast/public/RembrelApi.h"
#include "libs/googlecast/public/RembrelInterface.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

namespace googlecast {

// The relay part: join and drop leave the library's threads only as these signals.
class QRembrelInterface : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void clientConnected(QString deviceId, QString name, QString ip, googlecast::ConnectionRef connectionInterface);
    // `connectionInterface` has expired by the time a queued receiver sees it.
    void clientDisconnected(QString deviceId, QString name, QString ip,
                            googlecast::ConnectionRef connectionInterface);
};

// The host side of the Cast library: owns the API object and, from each join
// to its drop, the sender's connection object.
class CustomRembrelInterface : public QRembrelInterface, public orvanti::rembrel::sdk::RembrelInterface {
    Q_OBJECT
public:
    explicit CustomRembrelInterface(QObject* parent = nullptr);
    ~CustomRembrelInterface() override;

    orvanti::rembrel::sdk::RembrelConnectionInterface* CBClientJoin(const std::string& deviceId,
                                                                    const std::wstring& name,
                                                                    const std::string& ip) override;
    void CBClientDrop(orvanti::rembrel::sdk::RembrelConnectionInterface* connection) override;

    orvanti::rembrel::sdk::RembrelApi* api() const { return m_api.get(); }
    void setHardwareDecoding(bool value) { m_hardwareDecoding = value; }
    bool hardwareDecoding() const { return m_hardwareDecoding; }

private:
    std::unique_ptr<orvanti::rembrel::sdk::RembrelApi> m_api;
    std::atomic<bool> m_hardwareDecoding{true};
    casting::ConnectionRegistry<orvanti::rembrel::sdk::RembrelConnectionInterface, CustomRembrelConnectionInterface> m_connections;
};

} // namespace googlecast
