import QtQuick 2.15
import QtQuick.Controls 2.15
import Screen 1.0
import "."
import "Locator.js" as Locator

// A button of the left bar: an icon over a text, with a bar while active.
AbstractButton {
    id: button

    property string locator: ""
    property url defaultImage
    property url activeImage: defaultImage
    property url disableImage: defaultImage
    property color color: Style.navigationButtonDefaultColor
    property color activeColor: Style.navigationButtonSelectedColor
    property color hoveredColor: Style.navigationButtonHoveredColor
    property color enabledTextColor: Style.white
    property color disabledTextColor: Style.grey
    property bool active: false
    property bool pressedState: true
    property bool showBar: true

    // The first state that holds wins.
    readonly property string look: !enabled ? "disabled"
                                            : down && pressedState ? "pressed"
                                                                      : active ? "active" : hovered ? "hovered" : "default"

    implicitWidth: Utils.scale(100)
    implicitHeight: Utils.scale(90)
    padding: 0
    hoverEnabled: !Utils.touchScreen()

    objectName: locator
    Accessible.role: Locator.role(Accessible.Button)
    Accessible.name: Locator.name(locator)

    background: Rectangle {
        color: button.look === "pressed" || button.look === "active" ? button.activeColor
                                                                      : button.look === "hovered" ? button.hoveredColor
                                                                                                  : button.color
        Rectangle {
            visible: button.active && button.showBar
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: Utils.scale(3)
            color: Style.primary
        }
    }

    contentItem: Item {
        Column {
            anchors.centerIn: parent
            spacing: Utils.scale(4)
            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Utils.scale(Style.iconWidth)
                fillMode: Image.PreserveAspectFit
                sourceSize.width: width
                source: button.look === "disabled" ? button.disableImage
                                                   : button.look === "active" ? button.activeImage : button.defaultImage
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, Utils.scale(90))
                text: button.text
                color: button.look === "active" ? button.enabledTextColor : button.disabledTextColor
                font.family: Style.fontExtraBold.name
                font.pixelSize: Utils.scaleFont(13)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
    }
}
