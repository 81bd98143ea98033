import QtQuick 2.15
import Nuvel 1.0
import Screen 1.0
import "."

// The receiver's own microphone and camera.
Column {
    id: audioVideoTools

    readonly property QtObject localSession: Receiver.meeting.sessions.localSession

    ToolButton {
        locator: "LeftBarMic"
        width: parent.width
        text: Strings.mic
        activeColor: Style.transparent
        defaultImage: Assets.iconMicDefault
        activeImage: Assets.iconMicFocus
        disableImage: Assets.iconMicInactive
        enabled: String(Receiver.system.inputDevice) !== ""
        active: audioVideoTools.localSession !== null && audioVideoTools.localSession.inputEnabled === true
        onClicked: Receiver.meeting.setMicStatus(!(audioVideoTools.localSession && audioVideoTools.localSession.inputEnabled))
    }

    ToolButton {
        locator: "LeftBarCamera"
        width: parent.width
        text: Strings.camera
        activeColor: Style.transparent
        defaultImage: Assets.iconCameraDefault
        activeImage: Assets.iconCameraFocus
        disableImage: Assets.iconCameraInactive
        enabled: String(Receiver.system.cameraDevice) !== ""
        active: audioVideoTools.localSession !== null && audioVideoTools.localSession.camEnabled === true
        onClicked: Receiver.meeting.setCameraStatus(!(audioVideoTools.localSession && audioVideoTools.localSession.camEnabled))
    }
}
