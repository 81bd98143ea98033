import QtQuick 2.15
import "qrc:/qml"

// "Home": the left bar beside the main panel. A white backdrop shows the
// bar's translucent colour, and where it ends.
Rectangle {
    color: "#ffffff"
    // The bar's colour over white, exactly 100 pixels wide.
    property var probes: [[0, 540, "#3e4250", 3], [50, 540, "#3e4250", 3], [99, 540, "#3e4250", 3],
                          [100, 540, "#ffffff", 2], [1000, 540, "#ffffff", 2]]

    Component.onCompleted: States.state = States.homeState

    MainLayout {
        anchors.fill: parent
    }
}
