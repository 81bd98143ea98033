import QtQuick 2.15
import QtQuick.Controls 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// The floating window's content box: drag handle, icon, the receiver's name
// over the meeting identifier and the PIN, and the way back to the main window.
Rectangle {
    id: content

    readonly property string receiverName: Receiver.settings.name

    objectName: "pnlFloatingWindow"
    Accessible.role: Locator.role(Accessible.Pane)
    Accessible.name: Locator.name(objectName)
    // Whole pixels: the window around the box is sized and placed in them.
    width: Math.ceil(row.width)
    height: Math.ceil(row.height)
    radius: Utils.scale(Style.floatingWindowRadiusSize)
    color: Style.floatingWindowBackgroundColor

    Row {
        id: row
        leftPadding: Utils.scale(8)
        rightPadding: Utils.scale(16)
        height: column.height + Utils.scale(20)

        Image {
            anchors.verticalCenter: parent.verticalCenter
            width: Utils.scale(Style.floatingWindowDragIconWidth)
            fillMode: Image.PreserveAspectFit
            sourceSize.width: width
            source: Assets.floatingWindowDrag
        }
        Item { width: Utils.scale(4); height: 1 }
        Image {
            anchors.verticalCenter: parent.verticalCenter
            width: Utils.scale(Style.floatingWindowIconWidth)
            fillMode: Image.PreserveAspectFit
            sourceSize.width: width
            source: Assets.floatingWindowIcon
        }
        Item { width: Utils.scale(4); height: 1 }
        Column {
            id: column
            anchors.verticalCenter: parent.verticalCenter
            spacing: -Utils.scale(4)

            Text {
                objectName: "txtFloatingWindowName"
                text: content.receiverName
                textFormat: Text.PlainText
                color: Style.white
                font.family: Style.fontExtraBold.name
                font.pixelSize: Utils.scaleFont(20)
                Accessible.role: Locator.role(Accessible.StaticText)
                Accessible.name: Locator.textName(objectName, text)
            }
            Row {
                height: Utils.scale(60)
                spacing: Utils.scale(17)
                Text {
                    objectName: "txtFloatingWindowMeeting"
                    anchors.verticalCenter: parent.verticalCenter
                    text: Strings.meeting
                    color: Style.white
                    font.family: Style.fontExtraBold.name
                    font.pixelSize: Utils.scaleFont(28)
                    Accessible.role: Locator.role(Accessible.StaticText)
                    Accessible.name: Locator.textName(objectName, text)
                }
                Rectangle {
                    objectName: "imgFloatingWindowSeparator"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: Receiver.settings.pin
                    width: Utils.scale(1)
                    height: Utils.scale(32)
                    color: Style.white
                }
                Text {
                    objectName: "txtFloatingWindowPin"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: Receiver.settings.pin
                    text: Receiver.meeting.pin
                    color: Style.white
                    font.family: Style.fontExtraBold.name
                    font.pixelSize: Utils.scaleFont(28)
                    Accessible.role: Locator.role(Accessible.StaticText)
                    Accessible.name: Locator.textName(objectName, text)
                }
            }
        }
        Item { width: Utils.scale(24); height: 1 }
        AbstractButton {
            id: maximizeButton
            objectName: "btnFloatingWindowMaximize"
            Accessible.role: Locator.role(Accessible.Button)
            Accessible.name: Locator.name(objectName)
            anchors.verticalCenter: parent.verticalCenter
            width: Utils.scale(Style.iconLargeWidth)
            height: width
            hoverEnabled: !Utils.touchScreen()
            background: Rectangle {
                color: maximizeButton.hovered ? Style.floatingWindowMaximizeButtonColorHovered
                                              : Style.floatingWindowMaximizeButtonColorDefault
            }
            contentItem: Image {
                fillMode: Image.Pad
                sourceSize.width: Utils.scale(Style.iconWidth)
                source: Assets.iconFullScreenFocus
            }
            onClicked: {
                Receiver.floatingWindow.autoMinimize = false
                Receiver.floatingWindow.moveToFront()
            }
        }
    }
}
