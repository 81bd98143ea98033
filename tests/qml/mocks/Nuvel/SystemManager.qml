import QtQml 2.15
import "Calls.js" as Calls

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
    property var ipList: []
    property var outputDevices: []
    property var inputDevices: []
    property var cameraDevices: []

    function enableCamera(enable) { Calls.record("SystemManager.enableCamera", enable) }
    function openNetworkSettings() { Calls.record("SystemManager.openNetworkSettings") }
    function openWifiSettings() { Calls.record("SystemManager.openWifiSettings") }
}
