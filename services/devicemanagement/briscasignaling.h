#pragma once

#include "signaling/signalinginterface.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace nuvel {

// The signalling object of the device-management commands: each received
// command becomes one typed signal for the command handler, and each answer
// the handler gives becomes one message for the XMPP messenger. Nothing is
// checked here: missing or mistyped keys arrive as empty texts, zero, false,
// an empty object or the epoch. GUI thread.
class BriscaSignaling : public SignalingInterface
{
    Q_OBJECT
public:
    explicit BriscaSignaling(QObject* parent = nullptr);

    // Each sender's from and to are already the answer's addresses.
    bool sendAddDeviceInfoResult(const QString& id, const QString& from, const QString& to, const QString& name,
                                 const QString& platform);
    bool sendAddDeviceConfirmationResult(const QString& id, const QString& from, const QString& to);
    bool sendForceUpdateResult(const QString& id, const QString& from, const QString& to);
    bool sendForceUpdateError(const QString& id, const QString& from, const QString& to);
    bool sendGetDeviceInfoResult(const QString& id, const QString& from, const QString& to,
                                 const QJsonObject& configuration);
    bool sendSetDeviceInfoResult(const QString& id, const QString& from, const QString& to);
    bool sendSetDeviceInfoError(const QString& id, const QString& from, const QString& to, const QJsonObject& error);
    // A reboot command is refused: an XMPP set must be answered.
    bool sendRebootError(const QString& id, const QString& from, const QString& to);

Q_SIGNALS:
    void addDeviceRequestReceived(QString id, QString from, QString to, int timeout, QString pinCode);
    void addDeviceConfirmationReceived(QString id, QString from, QString to, QString userName, QString accountName);
    void updateReceived(QString id, QString from, QString to, bool immediate, QDateTime when);
    void rebootReceived(QString id, QString from, QString to, bool immediate, QDateTime when);
    void getDeviceInfoReceived(QString id, QString from, QString to);
    void setDeviceInfoReceived(QString id, QString from, QString to, QJsonObject config);

protected:
    void briscaRebootCommandReceived(const QJsonObject& message) override;
    void briscaForceUpdateCommandReceived(const QJsonObject& message) override;
    void briscaGetDeviceInfoCommandReceived(const QJsonObject& message) override;
    void briscaSetDeviceInfoCommandReceived(const QJsonObject& message) override;
    void briscaAddDeviceRequestCommandReceived(const QJsonObject& message) override;
    void briscaAddDeviceConfirmationCommandReceived(const QJsonObject& message) override;

private:
    // Logs the sender's line, then sends subject with the addresses and keys.
    bool sendAnswer(const char* function, const char* subject, const QString& id, const QString& from,
                    const QString& to, QJsonObject keys = {});
};

} // namespace nuvel
