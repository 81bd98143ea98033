import QtQml 2.15

QtObject {
    enum SystemType {
        Windows,
        MacOS,
        Android
    }

    enum DeviceType {
        PC,
        Generic,
        RK3399
    }

    property int type: SystemManager.Windows
    property int device: SystemManager.PC
    property bool wifiAvailable: true
    property bool online: true
    property bool internet: true
    property string inputDevice: ""
    property string outputDevice: ""
    property string cameraDevice: ""
    property ProxyUtils proxy: ProxyUtils {}
}
