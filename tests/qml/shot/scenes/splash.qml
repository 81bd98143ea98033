import QtQuick 2.15
import "qrc:/qml"

// The start-up splash: the logo centred on the dark window. At the default
// edition's 495 units the drawing spans 715 to 1205: the ring's stroke on its
// left, the tallest bar on its right, the window's dark just outside both.
Rectangle {
    color: Style.dark
    property var probes: [[100, 100, "#292d3d", 2], [1820, 980, "#292d3d", 2],
                          [727, 540, "#21d3fc", 3], [1195, 560, "#ffffff", 3],
                          [706, 540, "#292d3d", 3], [1214, 560, "#292d3d", 3]]

    SplashPanel {
        anchors.fill: parent
    }
}
