pragma Singleton
import QtQml 2.15
import "Calls.js" as Calls

// The root object as the views see it; fixtures set what a view reads.
QtObject {
    property string receiverName: "Meeting Room"
    property Meeting meeting: Meeting {}
    property VersionManager version: VersionManager {}
    property SystemManager system: SystemManager {}
    property SettingsManager settings: SettingsManager {}
    property AppConfigurationManager config: AppConfigurationManager {}
    property ArgumentManager arguments: ArgumentManager {}
    property FloatingWindowManager floatingWindow: FloatingWindowManager {}
    property SettingsLockController settingsLocker: SettingsLockController {}
    property bool isCreatingMeeting: false

    signal closed()
    // QML numbers stand for the real 64-bit time-out.
    signal briscaAddDeviceRequest(string code, real timeout)
    signal briscaAddDeviceConfirmation()

    function open() { Calls.record("Receiver.open") }
    function close() { Calls.record("Receiver.close") }
    function resetMeeting() { Calls.record("Receiver.resetMeeting") }
    function enableVoIP(enable) {
        Calls.record("Receiver.enableVoIP", enable)
        settings.cameraEnable = enable
    }
    function setOutputDevice(device) { Calls.record("Receiver.setOutputDevice", device) }
    function setInputDevice(device) { Calls.record("Receiver.setInputDevice", device) }
    function setCameraDevice(device) { Calls.record("Receiver.setCameraDevice", device) }
}
