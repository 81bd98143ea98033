import QtQuick 2.15
import Nuvel 1.0
import Screen 1.0
import "qrc:/qml"
import "Probes.js" as Probes

// The floating window's content where the window stands on the 1920x1080
// screen, over a light desktop: top right, 24 from the top and, with the
// window's transparent margin, from the right edge.
Rectangle {
    color: Style.greyLight3

    readonly property int margin: Style.floatingWindowDropShadowSize
    property var probes: [[Math.round(box.x + box.width / 2), Math.round(box.y + 3), Probes.opaque(Style.floatingWindowBackgroundColor), 3],
                          [Math.round(box.x + box.width / 2), Math.round(box.y - 2), Probes.opaque(Style.greyLight3), 2],
                          [Math.round(box.x + box.width + margin + 12), Math.round(box.y + box.height / 2), Probes.opaque(Style.greyLight3), 2]]

    Component.onCompleted: Receiver.receiverName = "Meeting Room 4"

    FloatingWindowContent {
        id: box
        x: Utils.availableWidth() - width - margin - Style.floatingWindowMargin + margin
        y: Style.floatingWindowMargin + margin
    }
}
