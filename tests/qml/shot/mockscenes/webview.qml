import QtQuick 2.15
import QtQuick.Window 2.15
import Nuvel 1.0
import "qrc:/qml"

// The web view with its top bar and tools, on a blank page.
Rectangle {
    id: scene
    color: Style.dark

    property var probes: [[20, scene.height - 20, Style.webPanelToolsBackgroundColor.toString(), 3],
                          [Math.round(scene.width / 2), 20, Style.presenterPanelBackgroundColor.toString(), 3]]

    Component.onCompleted: {
        Receiver.meeting.id = "0167772165"
        Receiver.meeting.pin = "4321"
        Receiver.settings.pin = true
        States.fullScreen = false
    }

    Loader {
        anchors.fill: parent
        source: "qrc:/qml/WebPanel.qml"
    }
}
