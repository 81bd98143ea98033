import QtQuick 2.15
import QtQuick.Controls 2.15
import Screen 1.0
import "."
import "Locator.js" as Locator

// An icon and a text; pressed and hovered light up, checked keeps the default look.
AbstractButton {
    id: button

    property string locator: ""
    property url imageDefault
    property url imageFocus: imageDefault

    readonly property bool lit: !checked && (down || hovered)

    padding: 0
    focusPolicy: Qt.NoFocus
    hoverEnabled: !Utils.touchScreen()

    objectName: locator
    Accessible.role: Locator.role(Accessible.Button)
    Accessible.name: Locator.name(locator)

    contentItem: Row {
        spacing: Utils.scale(10)
        Image {
            anchors.verticalCenter: parent.verticalCenter
            width: Utils.scale(Style.iconWidth)
            fillMode: Image.PreserveAspectFit
            sourceSize.width: width
            source: button.lit ? button.imageFocus : button.imageDefault
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            color: button.lit ? Style.white : Style.greyLight1
            font.family: Style.fontBold.name
            font.pixelSize: Utils.scaleFont(18)
        }
    }
}
