import QtQml 2.15
import "Calls.js" as Calls

QtObject {
    property bool fullScreen: true
    property string customLogo: ""
    property string background: ""
    property bool moderatorMode: false
    property bool lobbyMode: false
    property bool whiteboard: true
    property string name: "Meeting Room"
    property bool pin: true
    property bool airplay: true
    property bool googleCast: true
    property bool miracast: true
    property bool localmeeting: false
    property bool cloudConnection: true
    property bool floatingID: false
    property bool cameraEnable: false
    property string playoutDevice: ""
    property string recordingDevice: ""
    property string cameraDevice: ""

    // What the pages store, in order with the other calls.
    onAirplayChanged: Calls.record("SettingsManager.airplay", airplay)
    onGoogleCastChanged: Calls.record("SettingsManager.googleCast", googleCast)
    onMiracastChanged: Calls.record("SettingsManager.miracast", miracast)
    onCloudConnectionChanged: Calls.record("SettingsManager.cloudConnection", cloudConnection)
    onLobbyModeChanged: Calls.record("SettingsManager.lobbyMode", lobbyMode)
    onModeratorModeChanged: Calls.record("SettingsManager.moderatorMode", moderatorMode)
    onFloatingIDChanged: Calls.record("SettingsManager.floatingID", floatingID)
    onWhiteboardChanged: Calls.record("SettingsManager.whiteboard", whiteboard)
}
