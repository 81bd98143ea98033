import QtQuick 2.15
import Nuvel 1.0
import "qrc:/qml"

// An optional update offered: Install, Not now and the count-down.
Rectangle {
    color: Style.dark
    property var probes: [[100, 100, "#292d3d", 2]]

    Component.onCompleted: {
        Receiver.version.forcedUpdate = false
        Receiver.version.updateAvailable = true
    }

    UpdatePanel {
        anchors.fill: parent
    }
}
