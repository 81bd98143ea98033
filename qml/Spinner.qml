import QtQuick 2.15
import Screen 1.0
import "."
import "Locator.js" as Locator

// A busy indicator that turns only while it is shown.
Item {
    id: spinner

    property string locator: ""
    property bool running: visible
    readonly property bool turning: turn.running

    implicitWidth: Utils.scale(Style.spinnerWidth)
    implicitHeight: Utils.scale(Style.spinnerHeight)

    objectName: locator
    Accessible.role: Locator.role(Accessible.Indicator)
    Accessible.name: Locator.name(locator)

    Image {
        id: image
        anchors.fill: parent
        fillMode: Image.PreserveAspectFit
        sourceSize.width: width
        source: Assets.spinner

        NumberAnimation on rotation {
            id: turn
            from: 0
            to: 360
            duration: 500
            loops: Animation.Infinite
            running: spinner.visible && spinner.running
        }
    }
}
