import QtQuick 2.15
import "qrc:/qml"

// The application closing.
Rectangle {
    color: Style.dark
    property var probes: [[100, 100, "#292d3d", 2]]

    LoadingPanel {
        anchors.fill: parent
        text: Strings.closingApplication
    }
}
