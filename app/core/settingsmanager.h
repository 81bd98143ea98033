#pragma once

#include "platform/dataprotector.h"

#include <QObject>
#include <QSettings>
#include <QString>

#include <memory>

namespace nuvel {

class AppConfigurationManager;

// The user's preferences in the machine-wide settings store (an INI file in the
// configured settings folder). READ accessors return a cache filled at
// construction; every change is written and flushed at once and announced only
// when the stored value changed. Lobby mode overrides several preferences in the
// values read, never in the store. Created and written on the GUI thread.
class SettingsManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(bool fileSharing READ fileSharing WRITE setFileSharing NOTIFY fileSharingChanged)
    Q_PROPERTY(bool cloudConnection READ cloudConnection WRITE setCloudConnection NOTIFY cloudConnectionChanged)
    Q_PROPERTY(bool localmeeting READ localmeeting WRITE setLocalmeeting NOTIFY localmeetingChanged)
    Q_PROPERTY(bool airplay READ airplay WRITE setAirplay NOTIFY airplayChanged)
    Q_PROPERTY(bool googleCast READ googleCast WRITE setGoogleCast NOTIFY googleCastChanged)
    Q_PROPERTY(bool miracast READ miracast WRITE setMiracast NOTIFY miracastChanged)
    Q_PROPERTY(bool pin READ pin WRITE setPin NOTIFY pinChanged)
    Q_PROPERTY(QString background READ background WRITE setBackground NOTIFY backgroundChanged)
    Q_PROPERTY(QString customLogo READ customLogo NOTIFY customLogoChanged)
    Q_PROPERTY(QString playoutDevice READ playoutDevice WRITE setPlayoutDevice NOTIFY playoutDeviceChanged)
    Q_PROPERTY(QString recordingDevice READ recordingDevice WRITE setRecordingDevice NOTIFY recordingDeviceChanged)
    Q_PROPERTY(QString cameraDevice READ cameraDevice WRITE setCameraDevice NOTIFY cameraDeviceChanged)
    Q_PROPERTY(bool cameraEnable READ cameraEnable WRITE setCameraEnable NOTIFY cameraEnableChanged)
    Q_PROPERTY(int proxyType READ proxyType WRITE setProxyType NOTIFY proxyTypeChanged)
    Q_PROPERTY(QString proxyIp READ proxyIp WRITE setProxyIp NOTIFY proxyIpChanged)
    Q_PROPERTY(QString proxyPort READ proxyPort WRITE setProxyPort NOTIFY proxyPortChanged)
    Q_PROPERTY(QString proxyUser READ proxyUser WRITE setProxyUser NOTIFY proxyUserChanged)
    Q_PROPERTY(QString proxyPassword READ proxyPassword WRITE setProxyPassword NOTIFY proxyPasswordChanged)
    Q_PROPERTY(QString proxyPAC READ proxyPAC WRITE setProxyPAC NOTIFY proxyPACChanged)
    Q_PROPERTY(bool fullScreen READ fullScreen WRITE setFullScreen NOTIFY fullScreenChanged)
    Q_PROPERTY(bool moderatorMode READ moderatorMode WRITE setModeratorMode NOTIFY moderatorModeChanged)
    Q_PROPERTY(bool lobbyMode READ lobbyMode WRITE setLobbyMode NOTIFY lobbyModeChanged)
    Q_PROPERTY(bool whiteboard READ whiteboard WRITE setWhiteboard NOTIFY whiteboardChanged)
    Q_PROPERTY(bool floatingID READ floatingID WRITE setFloatingID NOTIFY floatingIDChanged)

public:
    static SettingsManager* instance();
    // The store lives in the settings folder of the configuration (LUMARO_SETTINGS_DIR
    // overrides it); the proxy password is protected with the machine key file.
    SettingsManager(const AppConfigurationManager& configuration, const QString& machineKeyPath);
    ~SettingsManager() override;

    // The path of the store's file.
    QString fileName() const;

    // The stored name; a receiver without one is named after the machine (its
    // host name, else the configured one, else the application name), which is
    // stored and announced at this first read.
    QString name();
    bool fileSharing() const { return m_fileSharing; }
    // The folder that holds the store's file.
    QString storeFolderPath() const;
    bool cloudConnection() const { return m_lobbyMode || m_cloudConnection; }
    bool localmeeting() const { return !m_lobbyMode && m_localmeeting; }
    bool airplay() const { return !m_lobbyMode && m_airplay; }
    bool googleCast() const { return !m_lobbyMode && m_googleCast; }
    bool miracast() const { return !m_lobbyMode && m_miracast; }
    bool pin() const { return m_pin; }
    QString background() const { return m_background; }
    QString customLogo() const { return m_customLogo; }
    QString playoutDevice() const { return m_playoutDevice; }
    QString recordingDevice() const { return m_recordingDevice; }
    QString cameraDevice() const { return m_cameraDevice; }
    bool cameraEnable() const { return m_cameraEnable; }
    int proxyType() const { return m_proxyType; }
    QString proxyIp() const { return m_proxyIp; }
    QString proxyPort() const { return m_proxyPort; }
    QString proxyUser() const { return m_proxyUser; }
    // The clear text; the store holds it protected.
    QString proxyPassword() const { return m_proxyPassword; }
    QString proxyPAC() const { return m_proxyPAC; }
    bool fullScreen() const { return m_fullScreen; }
    bool moderatorMode() const { return m_lobbyMode || m_moderatorMode; }
    bool lobbyMode() const { return m_lobbyMode; }
    bool whiteboard() const { return !m_lobbyMode && m_whiteboard; }
    bool floatingID() const { return !m_lobbyMode && !m_moderatorMode && m_floatingID; }

    QString applicationLanguage() const { return m_applicationLanguage; }
    void setApplicationLanguage(const QString& language);

public Q_SLOTS:
    void setName(const QString& name);
    void setFileSharing(bool enabled);
    void setCloudConnection(bool enabled);
    void setLocalmeeting(bool enabled);
    void setAirplay(bool enabled);
    void setGoogleCast(bool enabled);
    void setMiracast(bool enabled);
    void setPin(bool enabled);
    void setBackground(const QString& background);
    void setPlayoutDevice(const QString& device);
    void setRecordingDevice(const QString& device);
    void setCameraDevice(const QString& device);
    void setCameraEnable(bool enabled);
    void setProxyType(int type);
    void setProxyIp(const QString& ip);
    void setProxyPort(const QString& port);
    void setProxyUser(const QString& user);
    void setProxyPassword(const QString& password);
    void setProxyPAC(const QString& pac);
    void setFullScreen(bool enabled);
    void setModeratorMode(bool enabled);
    void setLobbyMode(bool enabled);
    void setWhiteboard(bool enabled);
    void setFloatingID(bool enabled);

Q_SIGNALS:
    void nameChanged();
    void fileSharingChanged();
    void cloudConnectionChanged();
    void localmeetingChanged();
    void airplayChanged();
    void googleCastChanged();
    void miracastChanged();
    void pinChanged();
    void backgroundChanged();
    void customLogoChanged();
    void playoutDeviceChanged();
    void recordingDeviceChanged();
    void cameraDeviceChanged();
    void cameraEnableChanged();
    void proxyTypeChanged();
    void proxyIpChanged();
    void proxyPortChanged();
    void proxyUserChanged();
    void proxyPasswordChanged();
    void proxyPACChanged();
    void fullScreenChanged();
    void moderatorModeChanged();
    void lobbyModeChanged();
    void whiteboardChanged();
    void floatingIDChanged();

private:
    // Updates the cache and the store when the value differs; true when it did.
    template <typename T>
    bool update(T& cached, const T& value, const char* key);
    void store(const QString& key, const QVariant& value);
    QString readProxyPassword();

    std::unique_ptr<QSettings> m_settings;
    platform::DataProtector m_protector;
    // Outlives the manager; its host name is read when the machine has none.
    const AppConfigurationManager& m_configuration;

    QString m_name;
    bool m_fileSharing = false;
    bool m_cloudConnection = true;
    bool m_localmeeting = false;
    bool m_airplay = true;
    bool m_googleCast = true;
    bool m_miracast = false;
    bool m_pin = false;
    QString m_background;
    QString m_customLogo;
    QString m_playoutDevice;
    QString m_recordingDevice;
    QString m_cameraDevice;
    bool m_cameraEnable = false;
    int m_proxyType = 0;
    QString m_proxyIp;
    QString m_proxyPort;
    QString m_proxyUser;
    QString m_proxyPassword;
    QString m_proxyPAC;
    bool m_fullScreen = true;
    bool m_moderatorMode = false;
    bool m_lobbyMode = false;
    bool m_whiteboard = false;
    bool m_floatingID = false;
    QString m_applicationLanguage;
};

} // namespace nuvel
