import QtQuick 2.15
import QtQuick.Controls 2.15
import Screen 1.0
import "."
import "Locator.js" as Locator

// Leaves the grid; the page that holds it decides whether to ask first.
AbstractButton {
    id: button

    property string locator: "ExitSplitViewButton"

    height: Utils.scale(48)
    width: content.width + Utils.scale(32)
    padding: 0
    hoverEnabled: !Utils.touchScreen()
    focusPolicy: Qt.NoFocus
    objectName: locator
    Accessible.role: Locator.role(Accessible.Button)
    Accessible.name: Locator.name(locator)

    background: Rectangle {
        radius: Utils.scale(Style.splitViewButtonRadiusBig)
        color: button.pressed ? Style.tertiaryButtonPressedColor
             : button.hovered ? Style.tertiaryButtonHoverColor : Style.tertiaryButtonDefaultColor
    }

    contentItem: Item {
        Row {
            id: content
            anchors.centerIn: parent
            spacing: Utils.scale(8)
            Image {
                objectName: "imgExitSplitViewButtonArrow"
                Accessible.role: Locator.role(Accessible.Graphic)
                Accessible.name: Locator.name(objectName)
                anchors.verticalCenter: parent.verticalCenter
                width: Utils.scale(Style.iconWidth)
                fillMode: Image.PreserveAspectFit
                sourceSize.width: width
                source: Assets.iconArrowLeftFocus
            }
            Text {
                objectName: "txtExitSplitViewButton"
                Accessible.role: Locator.role(Accessible.StaticText)
                Accessible.name: Locator.textName(objectName, text)
                anchors.verticalCenter: parent.verticalCenter
                text: Strings.exitSplitView
                color: Style.white
                font.family: Style.fontExtraBold.name
                font.pixelSize: Utils.scaleFont(18)
            }
        }
    }
}
