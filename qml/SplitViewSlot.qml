import QtQuick 2.15
import QtQuick.Controls 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// The way into the grid from the home panel, in moderator mode.
AbstractButton {
    id: button

    width: parent ? parent.width : implicitWidth
    height: content.height + Utils.scale(32)
    padding: 0
    hoverEnabled: !Utils.touchScreen()
    focusPolicy: Qt.NoFocus
    objectName: "btnSplitViewSlot"
    Accessible.role: Locator.role(Accessible.Button)
    Accessible.name: Locator.name(objectName)

    onClicked: Receiver.meeting.enableSplitView()

    background: Rectangle {
        color: button.pressed ? Style.tertiaryButtonPressedColor
             : button.hovered ? Style.tertiaryButtonHoverColor : Style.dark_90
    }

    contentItem: Item {
        Row {
            id: content
            anchors.centerIn: parent
            spacing: Utils.scale(24)
            Image {
                objectName: "imgSplitViewIcon"
                Accessible.role: Locator.role(Accessible.Graphic)
                Accessible.name: Locator.name(objectName)
                anchors.verticalCenter: parent.verticalCenter
                width: Utils.scale(Style.iconMediumWidth)
                fillMode: Image.PreserveAspectFit
                sourceSize.width: width
                source: Assets.iconGrid
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    objectName: "txtSplitViewTitle"
                    Accessible.role: Locator.role(Accessible.StaticText)
                    Accessible.name: Locator.textName(objectName, text)
                    width: button.width - Utils.scale(150)
                    wrapMode: Text.WordWrap
                    text: Strings.splitViewTitle
                    color: Style.white
                    font.family: Style.fontExtraBold.name
                    font.pixelSize: Utils.scaleFont(24)
                }
                Text {
                    objectName: "txtSplitViewSubtitle"
                    Accessible.role: Locator.role(Accessible.StaticText)
                    Accessible.name: Locator.textName(objectName, text)
                    width: button.width - Utils.scale(150)
                    wrapMode: Text.WordWrap
                    text: Strings.lobbySplitViewSubtitle
                    color: Style.notSelectedTextColor
                    font.family: Style.fontSemiBold.name
                    font.pixelSize: Utils.scaleFont(15)
                }
            }
            Image {
                objectName: "imgSplitViewArrow"
                Accessible.role: Locator.role(Accessible.Graphic)
                Accessible.name: Locator.name(objectName)
                anchors.verticalCenter: parent.verticalCenter
                width: Utils.scale(Style.iconWidth)
                fillMode: Image.PreserveAspectFit
                sourceSize.width: width
                source: Assets.iconChevronRightDefault
            }
        }
    }
}
