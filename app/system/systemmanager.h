#pragma once

#include "media/storageitemscontroller.h"
#include "services/proxyutils.h"

#include <QList>
#include <QNetworkInterface>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace networkstate {
class Monitor;
}

namespace nuvel {

class LocalAudio;
class LocalCamera;
class NativeEventFilter;

// Describes the machine to the program and to QML (Receiver.system): host name,
// usable IPv4 addresses and their interfaces, online and internet state, the
// device lists and the platform kind. A singleton of the GUI thread.
class SystemManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QStringList ipList READ ipList NOTIFY ipListChanged)
    Q_PROPERTY(SystemType type READ type NOTIFY typeChanged)
    Q_PROPERTY(DeviceType device READ device NOTIFY deviceChanged)
    Q_PROPERTY(WirelessMode wireless READ wireless NOTIFY wirelessChanged)
    Q_PROPERTY(bool online READ online NOTIFY onlineChanged)
    Q_PROPERTY(bool internet READ internet NOTIFY internetChanged)
    Q_PROPERTY(bool wifiAvailable READ wifiAvailable NOTIFY wifiAvailableChanged)
    Q_PROPERTY(QString inputDevice READ inputDevice WRITE setInputDevice NOTIFY inputDeviceChanged)
    Q_PROPERTY(QString outputDevice READ outputDevice WRITE setOutputDevice NOTIFY outputDeviceChanged)
    Q_PROPERTY(QStringList inputDevices READ inputDevices NOTIFY inputDevicesChanged)
    Q_PROPERTY(QStringList outputDevices READ outputDevices NOTIFY outputDevicesChanged)
    Q_PROPERTY(QString cameraDevice READ cameraDevice WRITE setCameraDevice NOTIFY cameraDeviceChanged)
    Q_PROPERTY(QStringList cameraDevices READ cameraDevices NOTIFY cameraDevicesChanged)
    Q_PROPERTY(ProxyUtils* proxy READ proxy NOTIFY onProxyChanged)
    Q_PROPERTY(nuvel::StorageItemsController* storageItemsController READ storageItemsController CONSTANT)

public:
    enum SystemType { Windows = 0, MacOS = 1, Android = 2, iOS = 3 };
    Q_ENUM(SystemType)
    enum WirelessMode { Disabled = 0, WiFi = 1, AccesPoint = 2 };
    Q_ENUM(WirelessMode)
    // Values 3 and 4 belong to display makers' own boards and are never set here.
    enum DeviceType { PC = 0, Generic = 1, RK3399 = 2 };
    Q_ENUM(DeviceType)

    // Made on the first call, which must come from the GUI thread before any
    // other thread asks (main() makes it before any QML runs); owned and
    // destroyed by the root object, which takes it before the event loop runs.
    static SystemManager* instance();
    ~SystemManager() override;

    // Network watcher, first IP list and the refresh timer. Called once by the root object.
    void init();
    // Installs the device and pen filter on the application; needs a window.
    void installNativeEventFilter();
    // The installed filter, or null; pen input for the whiteboard comes from it.
    NativeEventFilter* eventFilter() const { return m_eventFilter; }

    // Microphone, speaker and camera lists and the current devices, with the
    // stored choices applied.
    void initDevices();
    // Only while the receiver's own camera and microphone are enabled.
    void initInputDevices();
    // Only while the receiver's own camera and microphone are enabled; shows the chosen camera.
    void initCameraDevices();
    void stopCamera();

    // Re-reads the usable addresses; signals a changed set only when notify is true.
    void updateIpList(bool notify);
    // The interfaces that passed the last updateIpList. A copy: other threads
    // get their own list, never a reference into this object.
    QList<QNetworkInterface> interfaces() const { return m_interfaces; }

    QString name() const;
    void setName(const QString& name);
    QStringList ipList() const { return m_ipList; }
    SystemType type() const { return m_type; }
    DeviceType device() const { return m_device; }
    WirelessMode wireless() const { return m_wireless; }
    bool online() const;
    bool internet() const;
    bool wifiAvailable() const { return true; }
    QString inputDevice() const;
    void setInputDevice(const QString& device);
    QString outputDevice() const;
    void setOutputDevice(const QString& device);
    QStringList inputDevices() const { return m_inputDevices; }
    QStringList outputDevices() const { return m_outputDevices; }
    QString cameraDevice() const;
    // Selects the camera and shows its picture.
    void setCameraDevice(const QString& device);
    // Read from the camera handle each time, never cached.
    QStringList cameraDevices() const;
    ProxyUtils* proxy() { return &m_proxy; }
    StorageItemsController* storageItemsController() { return &m_storageItemsController; }

    // Through the platform helper; restart and shutdown block for at most logind's time-out.
    // Starts or stops the local camera picture.
    Q_INVOKABLE void enableCamera(bool enable);
    Q_INVOKABLE void restart();
    Q_INVOKABLE void shutdown();
    Q_INVOKABLE void openNetworkSettings();
    Q_INVOKABLE void openHotSpotSettings();
    Q_INVOKABLE void openWifiSettings();
    Q_INVOKABLE void openDisplaySettings();
    Q_INVOKABLE void openLocationSettings();

Q_SIGNALS:
    void nameChanged();
    void ipListChanged();
    void ipChanged();
    void typeChanged();
    void deviceChanged();
    void wirelessChanged();
    void onlineChanged();
    void internetChanged(bool internet);
    void wifiAvailableChanged();
    void inputDeviceChanged();
    void outputDeviceChanged();
    void inputDevicesChanged();
    void outputDevicesChanged();
    void cameraDeviceChanged();
    void cameraDevicesChanged();
    void newInputDevice(QString device);
    void newOutputDevice(QString device);
    void onProxyChanged();

public Q_SLOTS:
    void onUpdateNetworkTimeout();
    void onInternetChanged();
    void onDeviceNodeChanged();
    void onInputDevicesChanged();
    void onOutputDevicesChanged();

private:
    SystemManager();

    QString m_name;
    SystemType m_type = Windows;
    DeviceType m_device = PC;
    WirelessMode m_wireless = WiFi;
    ProxyUtils m_proxy;
    StorageItemsController m_storageItemsController;
    LocalCamera* m_camera;
    LocalAudio* m_audio;
    NativeEventFilter* m_eventFilter = nullptr; // owned once installed
    QTimer m_ipTimer;
    int m_ipTimerInterval = 5000;
    networkstate::Monitor* m_networkWatcher = nullptr; // child
    QStringList m_inputDevices;
    QStringList m_outputDevices;
    QStringList m_ipList;
    QList<QNetworkInterface> m_interfaces;
};

} // namespace nuvel
