#pragma once

#include "casting/common/connectionregistry.h"
#include "casting/miracast/miracasttypes.h"
#include "libs/miracast/public/TolvaneApi.h"
#include "libs/miracast/public/TolvaneInterface.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

namespace miracast {

// The relay part: join, drop and PIN leave the library's threads only as these signals.
class QTolvaneInterface : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void clientJoined(QString deviceId, QString name, QString ip, miracast::ConnectionRef connectionInterface);
    // `connectionInterface` has expired by the time a queued receiver sees it.
    void clientDropped(QString deviceId, QString name, QString ip, miracast::ConnectionRef connectionInterface);
    void clientPasswordGenerated(QString clientId, QString deviceName, QString password);
};

// The host side of the Miracast library: owns the API object and, from each
// join to its drop, the source's connection object.
class CustomTolvaneInterface : public QTolvaneInterface, public orvanti::tolvane::sdk::TolvaneInterface {
    Q_OBJECT
public:
    explicit CustomTolvaneInterface(QObject* parent = nullptr);
    ~CustomTolvaneInterface() override;

    orvanti::tolvane::sdk::TolvaneConnectionInterface* CBClientJoin(const std::string& deviceId,
                                                                    const std::wstring& name,
                                                                    const std::string& ip) override;
    void CBClientDrop(orvanti::tolvane::sdk::TolvaneConnectionInterface* connection) override;
    void CBNotify(orvanti::tolvane::sdk::TolvaneIntefaceNotifyType_ type) override;

    orvanti::tolvane::sdk::TolvaneApi* api() const { return m_api.get(); }
    void setHardwareDecoding(bool value);
    bool hardwareDecoding() const { return m_hardwareDecoding; }

private:
    std::unique_ptr<orvanti::tolvane::sdk::TolvaneApi> m_api;
    std::atomic<bool> m_hardwareDecoding{true};
    casting::ConnectionRegistry<orvanti::tolvane::sdk::TolvaneConnectionInterface, CustomTolvaneConnectionInterface> m_connections;
};

} // namespace miracast
