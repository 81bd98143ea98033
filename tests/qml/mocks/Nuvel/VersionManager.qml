import QtQml 2.15
import "Calls.js" as Calls

QtObject {
    property string lastVersion: "2.1.0"
    property string currentVersion: "2.0.0"
    property int buildNumber: 7
    property bool updateAvailable: false
    property bool forcedUpdate: false
    property bool downloading: false
    // QML numbers stand for the real 64-bit sizes.
    property double downloadSize: 0
    property double downloadBytesReceived: 0

    signal updateSuccess()

    function updateApp() { Calls.record("VersionManager.updateApp"); return true }
}
