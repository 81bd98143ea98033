import QtQuick 2.15
import QtQuick.Controls 2.15
import Screen 1.0
import "."
import "Locator.js" as Locator

// A row of a pop-up menu, sized to its text.
AbstractButton {
    id: button

    property string locator: ""
    readonly property alias metrics: textMetrics
    readonly property real calculatedWidth: Math.ceil(textMetrics.width) + 2 * Utils.scale(16)
    readonly property real calculatedHeight: Math.ceil(textMetrics.height) + 2 * Utils.scale(16)

    implicitWidth: calculatedWidth
    implicitHeight: calculatedHeight
    padding: 0
    hoverEnabled: !Utils.touchScreen()

    objectName: locator
    Accessible.role: Locator.role(Accessible.MenuItem)
    Accessible.name: Locator.name(locator)

    TextMetrics {
        id: textMetrics
        font: label.font
        text: button.text
    }

    background: Rectangle {
        color: button.down || button.hovered ? Style.dark : Style.transparent
    }

    contentItem: Text {
        id: label
        text: button.text
        color: Style.white
        font.family: Style.fontSemiBold.name
        font.pixelSize: Utils.scaleFont(14)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
