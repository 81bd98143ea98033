#pragma once

#include "casting/airplay/airplaytypes.h"
#include "casting/common/connectionregistry.h"
#include "libs/airplay/public/PelorusApi.h"
#include "libs/airplay/public/PelorusInterface.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

namespace airplay {

// The relay part: join and drop leave the library's threads only as these signals.
class QPelorusInterface : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void clientConnected(QString deviceId, QString name, QString ip, airplay::ConnectionRef connectionInterface);
    // `connectionInterface` has expired by the time a queued receiver sees it;
    // it still tells this connection apart from a newer one of the same id.
    void clientDisconnected(QString deviceId, QString name, QString ip, airplay::ConnectionRef connectionInterface);
};

// The host side of the library: owns the API object and, from each join to
// its drop, the sender's connection object.
class CustomPelorusInterface : public QPelorusInterface, public orvanti::pelorus::sdk::PelorusInterface {
    Q_OBJECT
public:
    explicit CustomPelorusInterface(QObject* parent = nullptr);
    ~CustomPelorusInterface() override;

    orvanti::pelorus::sdk::PelorusConnectionInterface* CBClientJoin(const std::string& deviceId,
                                                                    const std::wstring& name,
                                                                    const std::string& ip,
                                                                    const std::string& model) override;
    void CBClientDrop(orvanti::pelorus::sdk::PelorusConnectionInterface* connection) override;
    void CBUnAuthorizedClient(const std::string& deviceId, const std::wstring& name,
                              const std::string& ip) override;

    orvanti::pelorus::sdk::PelorusApi* api() const { return m_api.get(); }
    void setHardwareDecoding(bool value);
    bool hardwareDecoding() const { return m_hardwareDecoding; }

private:
    std::unique_ptr<orvanti::pelorus::sdk::PelorusApi> m_api;
    std::atomic<bool> m_hardwareDecoding{false};
    casting::ConnectionRegistry<orvanti::pelorus::sdk::PelorusConnectionInterface, CustomPelorusConnectionInterface>
        m_connections;
};

} // namespace airplay
