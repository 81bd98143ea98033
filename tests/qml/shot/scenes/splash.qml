import QtQuick 2.15
import "qrc:/qml"

// The start-up splash: the logo centred on the dark window.
Rectangle {
    color: Style.dark
    property var probes: [[100, 100, "#292d3d", 2], [1820, 980, "#292d3d", 2]]

    SplashPanel {
        anchors.fill: parent
    }
}
