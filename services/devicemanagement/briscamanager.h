#pragma once

#include "services/devicemanagement/briscapendingcommands.h"
#include "services/devicemanagement/briscasignaling.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace nuvel {

class Meeting;
class ProxyUtils;
class SettingsLockController;
class SettingsManager;
class SystemManager;
class VersionManager;
struct DeviceConfiguration;

// Carries out the device-management service's commands: pairing, reading and
// changing the device settings, forced updates; reboots are refused. Each
// command kind has at most one command in progress; a second one of a kind in
// progress gets that kind's error at once, and nothing ever waits in a nested
// event loop. A settings change applies its keys at once and answers when the
// proxy apply it started reports. GUI thread.
class BriscaManager : public QObject
{
    Q_OBJECT
public:
    // What the handler reads and changes; none of it owned.
    struct Services
    {
        SettingsManager* settings = nullptr;
        SystemManager* system = nullptr;
        SettingsLockController* settingsLock = nullptr;
        VersionManager* version = nullptr;
        Meeting* meeting = nullptr;
        // What the handler's proxy settings try a proxy with; the program
        // uses the configured network check address.
        QString proxyTestUrl;
    };

    // Over the program's singletons and the network check address.
    explicit BriscaManager(QObject* parent = nullptr);
    explicit BriscaManager(const Services& services, QObject* parent = nullptr);
    ~BriscaManager() override;

Q_SIGNALS:
    // The pairing code to show, valid for timeout seconds.
    void addDeviceRequest(QString code, qlonglong timeout);
    void addDeviceConfirmation();

public Q_SLOTS:
    void onAddDeviceRequest(const QString& id, const QString& from, const QString& to, qlonglong timeout,
                            const QString& code);
    void onAddDeviceConfirmation(const QString& id, const QString& from, const QString& to, const QString& userName,
                                 const QString& accountName);
    void onGetDeviceInfoRequest(const QString& id, const QString& from, const QString& to);
    void onSetDeviceInfoRequest(const QString& id, const QString& from, const QString& to, const QJsonObject& config);
    void onUpdateReceived(const QString& id, const QString& from, const QString& to, bool immediate,
                          const QDateTime& when);
    void onRebootReceived(const QString& id, const QString& from, const QString& to, bool immediate,
                          const QDateTime& when);
    void onForceUpdateError();
    void onForceUpdateSuccess();
    void onProxyFeedback(const QString& error);
    void onProxyAuthenticationRequired();
    void onProxyAuthenticationIncorrect();

private:
    using Kind = BriscaPendingCommands::Kind;

    // The settings change in progress.
    struct SettingsChange
    {
        QJsonObject errors;
        // Its proxy apply has not reported yet.
        bool awaitingProxy = false;
        // Every key but the proxy outcome is done.
        bool keysApplied = false;
    };

    // Records a command answered within its own slot and gives its answer's addresses.
    std::optional<BriscaPendingCommands::Answer> passThrough(Kind kind, const QString& id, const QString& from,
                                                             const QString& to);
    DeviceConfiguration currentConfiguration() const;
    // The errors object refusing every setting that config names.
    static QJsonObject refusedKeys(const QJsonObject& config, const QString& reason);
    void applySettings(const QJsonObject& config);
    void startProxyChange(const QJsonObject& requested);
    void addProxyErrors(const QString& error);
    // The outcome of the proxy apply; empty when it worked.
    void onProxyOutcome(const QString& error);
    void finishSettingsChange();

    const QString m_settingsLockedText = QStringLiteral("Settings cannot be changed with attendants connected");
    const QString m_proxyIncorrectText = QStringLiteral("proxy authentication incorrect");
    const QString m_proxyRequiredText = QStringLiteral("Proxy authentication required");

    BriscaSignaling m_signaling;
    const Services m_services;
    // The handler's own proxy settings: a remote change never touches the page's edits.
    std::unique_ptr<ProxyUtils> m_proxy;
    BriscaPendingCommands m_pending;
    std::optional<SettingsChange> m_change;
};

} // namespace nuvel
