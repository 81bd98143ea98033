#pragma once

#include "app/core/appdatainterface.h"

#include <QObject>
#include <QString>

#include <memory>

namespace nuvel {

// Creates the adapter of the configuration file named by the environment record.
class AppDataFactory
{
public:
    static std::unique_ptr<AppDataInterface> CreateAppData();
};

// The deployment's description of the receiver, read once from the enciphered
// configuration file; every accessor falls back to its built-in default. Created
// on the GUI thread at start; read afterwards from the GUI and signalling threads.
class AppConfigurationManager : public QObject
{
    Q_OBJECT
public:
    static AppConfigurationManager* instance();
    // Over a given adapter (none: every accessor returns its default).
    explicit AppConfigurationManager(std::unique_ptr<AppDataInterface> data);
    ~AppConfigurationManager() override;

    void fillDefaults();

    Q_INVOKABLE QString appId() const;
    Q_INVOKABLE QString appName() const;
    Q_INVOKABLE QString branding() const;
    Q_INVOKABLE QString releaseFlavour() const;
    Q_INVOKABLE QString releaseChannel() const;
    Q_INVOKABLE bool box() const;
    // Whether the system's own touch keyboard opens by itself, so the program's
    // virtual keyboard is not used.
    bool keyboardAutoInvoke() const;
    QString fullScreenMode() const;
    Q_INVOKABLE QString hostname() const;
    Q_INVOKABLE QString serialNumber() const;
    Q_INVOKABLE QString contactUrl() const;
    Q_INVOKABLE QString joinmarquelUrl() const;
    QString apcheckUrl() const;
    QString netcheckUrl() const;
    int netcheckTimeout() const;
    QString restAuthHost() const;
    // Base64 of the 64-byte key cloud user tokens are signed with, and the
    // issuer they must name; deployment values, empty by default (every token
    // is refused). The key is never logged.
    QString restAuthKey() const;
    QString restAuthIssuer() const;
    QString restStunTurnHost() const;
    QString restUpdateHost() const;
    QString restVersion() const;
    // Key of the update request's client token, shared with the update server:
    // a deployment value with no built-in default; empty means not provisioned.
    // Never logged.
    QString restClientTokenKey() const;
    QString resolveDomain() const;
    QString resolveRegisterType() const;
    QString stunTurnClientCategory() const;
    QString stunTurnSharedKey() const;
    // STUN server handed out when the credentials service gives none.
    QString stunTurnFallback() const;
    // IPv4 address whose route names the receiver's outgoing address; never contacted.
    QString routeProbeAddress() const;
    QString xmppHost() const;
    QString xmppDomain() const;
    int xmppPort() const;
    QString xmppNode() const;
    QString xmppResource() const;
    QString xmppPassword() const;
    // The meetings service's address is this prefix followed by the XMPP domain.
    QString xmppMeetingsPrefix() const;
    // JID of the device-management service; empty: no device-management IQ is taken.
    QString xmppDeviceManager() const;
    // Hosts of the IQ families' namespace URIs; they must equal the cloud service's.
    QString xmppMediaNamespaceHost() const;
    QString xmppCommandsNamespaceHost() const;
    QString xmppMarquelNamespaceHost() const;
    // PEM file of the CAs the XMPP server's certificate must chain to; empty: the system store.
    QString xmppCaFile() const;
    // Most uids one XMPP account (all its resources) may hold in a meeting's
    // table of remote clients: joins and capability requests alike.
    int xmppMaxUidsPerAccount() const;
    // Largest signalling message taken in, in bytes.
    int signalingMaxMessageSize() const;
    // Largest message one local WebSocket client may send, in bytes, and the
    // most local WebSocket connections served at once.
    int localServerMaxMessageBytes() const;
    int localServerMaxConnections() const;
    // Connections not yet admitted: TLS handshakes and registrations in total, and per peer address.
    int localServerMaxPending() const;
    int localServerMaxPendingPerAddress() const;
    // Largest PAC file body that is downloaded.
    int proxyMaxPacBytes() const;
    // The "pk" value of the local network advertisement; never logged.
    QString resolvePk() const;
    // Most clients a meeting admits, and most a lobby meeting admits. The
    // attendee list shows one place per admitted client.
    Q_INVOKABLE int userLimit() const;
    Q_INVOKABLE int lobbyUserLimit() const;
    // Most media items a meeting lists; a list message of that many stays under
    // the largest signalling message.
    int mediaMaxItems() const;
    // Folder of the machine-wide user settings store.
    QString settingsFolder() const;
    // Command lines of the platform's network and hotspot settings pages and of
    // the Wi-Fi helper: an absolute program path and its arguments; empty when
    // the deployment has none.
    QString networkSettingsCommand() const;
    QString hotspotSettingsCommand() const;
    QString wifiHelperCommand() const;
    // Collector of the usage analytics (scheme and host); empty: analytics is off.
    QString analyticsCollector() const;

    Q_INVOKABLE QString environment() const;
    Q_INVOKABLE bool isMSI() const;
    Q_INVOKABLE bool isKELM() const;
    Q_INVOKABLE bool isLumaro() const;
    Q_INVOKABLE bool isTARVO() const;
    Q_INVOKABLE bool isStandalone() const;
    Q_INVOKABLE bool isVanilla() const;
    Q_INVOKABLE bool isReleaseBuild() const;
    // Project address of the crash-report service; never logged.
    QString crashReportDsn() const;
    // The serial some devices report in place of a real one; empty: none.
    QString crashReportPlaceholderSerial() const;

    // Configuration booleans: empty, "0" and "false" (any case) are false.
    static bool toBool(const QString& text);

private:
    QString text(const char* key, const QString& defaultValue) const;
    int number(const char* key, int defaultValue) const;

    std::unique_ptr<AppDataInterface> m_data;
};

} // namespace nuvel
