import QtQuick 2.15
import QtQuick.Controls 2.15
import Screen 1.0
import "."
import "Locator.js" as Locator

// An icon with an optional caption below it.
AbstractButton {
    id: button

    property string locator: ""
    property url defaultImage
    property url hoverImage: defaultImage
    property int iconWidth: Style.iconWidth
    property color bgColorDefault: Style.transparent
    property color bgColorPressed: Style.transparent
    property color bgColorHovered: Style.transparent
    property color textColor: Style.white

    // Disabled and checked show the default look.
    readonly property bool highlighted: enabled && !checked && (pressed || hovered)

    hoverEnabled: !Utils.touchScreen()
    padding: 0
    implicitWidth: Math.max(iconImage.width, caption.visible ? caption.implicitWidth : 0)
    implicitHeight: iconImage.height + (caption.visible ? caption.implicitHeight : 0)

    objectName: locator
    Accessible.role: Locator.role(Accessible.Button)
    Accessible.name: Locator.name(locator)

    background: Rectangle {
        radius: Utils.scale(6)
        color: !button.highlighted ? button.bgColorDefault
                                   : button.pressed ? button.bgColorPressed : button.bgColorHovered
    }

    contentItem: Column {
        Image {
            id: iconImage
            anchors.horizontalCenter: parent.horizontalCenter
            width: Utils.scale(button.iconWidth)
            fillMode: Image.PreserveAspectFit
            sourceSize.width: width
            source: button.highlighted ? button.hoverImage : button.defaultImage
        }
        Text {
            id: caption
            width: parent.width
            visible: text !== ""
            text: button.text
            color: button.textColor
            font.family: Style.fontSemiBold.name
            font.pixelSize: Utils.scaleFont(10)
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
