#pragma once

#include "app/core/appconfigurationmanager.h"
#include "app/core/argumentmanager.h"
#include "app/core/settingslockcontroller.h"
#include "app/core/settingsmanager.h"
#include "app/floatingwindowmanager.h"
#include "app/system/systemmanager.h"
#include "meeting/lifecycle/meeting.h"
#include "services/devicemanagement/briscamanager.h"
#include "services/versionmanager.h"

#include <QObject>
#include <QString>

#include <memory>

namespace nuvel {

class SentryController;

// The root object and QML singleton "Receiver": the interface reaches the
// application singletons through it, and it runs the program's own sequences
// (open after main.qml loaded, close, a new meeting), the presence status, the
// device choices and the reaction to address changes. It owns the meeting and
// the system manager, whose instance() functions return these objects, and
// destroys them before the application object goes; main() deletes it after
// the QML engine and the signalling thread. GUI thread only.
class Receiver : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString receiverName READ receiverName WRITE setReceiverName NOTIFY receiverNameChanged)
    Q_PROPERTY(nuvel::ArgumentManager* arguments READ arguments NOTIFY argumentsChanged)
    Q_PROPERTY(nuvel::VersionManager* version READ version NOTIFY versionChanged)
    Q_PROPERTY(nuvel::SystemManager* system READ system NOTIFY systemChanged)
    Q_PROPERTY(nuvel::SettingsManager* settings READ settings NOTIFY settingsChanged)
    Q_PROPERTY(nuvel::SettingsLockController* settingsLocker READ settingsLocker NOTIFY settingsLockerChanged)
    Q_PROPERTY(nuvel::Meeting* meeting READ meeting NOTIFY meetingChanged)
    Q_PROPERTY(nuvel::AppConfigurationManager* config READ config NOTIFY configChanged)
    Q_PROPERTY(nuvel::FloatingWindowManager* floatingWindow READ floatingWindow NOTIFY floatingWindowManagerChanged)
    Q_PROPERTY(bool isCreatingMeeting READ isCreatingMeeting NOTIFY isCreatingMeetingChanged)

public:
    // Made on the first call; also the provider of the QML singleton, which
    // never takes ownership of it.
    static Receiver* instance();
    // Deletes the instance, if there is one.
    static void destroyInstance();

    ~Receiver() override;

    QString receiverName() const { return m_receiverName; }
    void setReceiverName(const QString& name);
    ArgumentManager* arguments() const { return m_arguments; }
    VersionManager* version() const { return m_version; }
    SystemManager* system() const { return m_system.get(); }
    SettingsManager* settings() const { return m_settings; }
    SettingsLockController* settingsLocker() const { return m_settingsLocker; }
    Meeting* meeting() const { return m_meeting.get(); }
    AppConfigurationManager* config() const { return m_config; }
    FloatingWindowManager* floatingWindow() const { return m_floatingWindow; }
    bool isCreatingMeeting() const { return m_isCreatingMeeting; }
    QString presenceStatus() const { return m_presenceStatus; }

    // Not owned; main() hands it over once main.qml has loaded.
    void setSentryController(SentryController* controller);

    Q_INVOKABLE void open();
    Q_INVOKABLE void close();
    Q_INVOKABLE void resetMeeting();
    Q_INVOKABLE void setCameraDevice(const QString& device);
    Q_INVOKABLE void setInputDevice(const QString& device);
    Q_INVOKABLE void setOutputDevice(const QString& device);
    Q_INVOKABLE void enableVoIP(bool enable);

Q_SIGNALS:
    void receiverNameChanged();
    void argumentsChanged();
    void versionChanged();
    void systemChanged();
    void settingsChanged();
    void settingsLockerChanged();
    void meetingChanged();
    void configChanged();
    void floatingWindowManagerChanged();
    void isCreatingMeetingChanged();
    // The meeting closed while the application is closing: the interface quits.
    void closed();
    void failWhenInitializatingMiracastService();
    void failWhenStartingMiracastService();
    // The device-management service's pairing: the code to show for timeout
    // seconds, then the confirmation.
    void briscaAddDeviceRequest(QString code, qlonglong timeout);
    void briscaAddDeviceConfirmation();

public Q_SLOTS:
    void onClosed();
    void onMeetingStatusChanged();
    void onPresenceChanged(int sessions);
    void onResetMeetingRequest();
    void onCameraDevicesChanged();
    void onInputDevicesChanged();
    void onNewInputDevice(QString device);
    void onOutputDevicesChanged();
    void onNewOutputDevice(QString device);
    void onIPListChanged();
    void onProxyReadyChanged();
    void onCloudConnectionChanged();
    void onReceiverUpdating();
    void onForcedUpdateChanged();

private:
    Receiver();
    void setIsCreatingMeeting(bool value);
    void pushPresence();

    QString m_receiverName;
    ArgumentManager* const m_arguments;
    SettingsManager* const m_settings;
    SettingsLockController* m_settingsLocker = nullptr;
    VersionManager* m_version = nullptr;
    // Owned here; destroyed by the destructor in this order: the floating
    // window manager, the device-management handler, the meeting, the system manager.
    std::unique_ptr<SystemManager> m_system;
    AppConfigurationManager* m_config = nullptr;
    std::unique_ptr<Meeting> m_meeting;
    // Reads the meeting and the system manager: made after them, destroyed before them.
    std::unique_ptr<BriscaManager> m_brisca;
    FloatingWindowManager* m_floatingWindow = nullptr; // child
    SentryController* m_sentryController = nullptr;   // not owned
    QString m_presenceStatus = QStringLiteral("idle");
    bool m_pendingReset = false;
    bool m_closing = false;
    // closed was emitted; the interface quits once.
    bool m_closedSent = false;
    bool m_isCreatingMeeting = false;
};

} // namespace nuvel
