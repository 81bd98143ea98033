import QtQml 2.15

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
    property bool cameraEnable: false
    property bool cloudConnection: true
    property bool floatingID: false
    property string playoutDevice: ""
    property string recordingDevice: ""
    property string cameraDevice: ""
}
