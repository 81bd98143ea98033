import QtQml 2.15

QtObject {
    enum SystemType {
        Windows,
        MacOS,
        Android
    }

    property int type: SystemManager.Windows
    property bool online: true
    property bool internet: true
    property ProxyUtils proxy: ProxyUtils {}
}
