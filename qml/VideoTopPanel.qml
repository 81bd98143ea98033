import QtQuick 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// The bar over the video view: who shared the video and how to join the meeting.
Rectangle {
    id: topPanel

    property string owner: ""
    property string ownerId: ""

    color: Style.transparent
    objectName: "pnlVideoTopPanel"
    Accessible.role: Locator.role(Accessible.Pane)
    Accessible.name: Locator.name(objectName)

    Row {
        anchors.centerIn: parent
        spacing: Utils.scale(15)

        Image {
            objectName: "imgVideoTopPanelOwnerAvatar"
            anchors.verticalCenter: parent.verticalCenter
            visible: topPanel.owner !== "" && !Receiver.settings.lobbyMode
            width: Utils.scale(Style.iconMediumWidth)
            fillMode: Image.PreserveAspectFit
            sourceSize.width: width
            source: visible && topPanel.ownerId !== "" ? Assets.getAvatarForId(topPanel.ownerId) : ""
            Accessible.role: Locator.role(Accessible.Graphic)
            Accessible.name: Locator.name(objectName)
        }

        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: Utils.scale(22)

            Text {
                objectName: "txtVideoTopPanelOwner"
                anchors.verticalCenter: parent.verticalCenter
                // A remote name, never markup.
                textFormat: Text.PlainText
                text: topPanel.owner
                color: Style.selectedTextColor
                font.family: Style.fontExtraBold.name
                font.pixelSize: Utils.scaleFont(28)
                Accessible.role: Locator.role(Accessible.StaticText)
                Accessible.name: Locator.textName(objectName, text)
            }

            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: Utils.scale(1)
                height: Utils.scale(30)
                color: Style.separatorBarColor
            }

            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: Utils.scale(6)
                Text {
                    objectName: "txtVideoTopPanelSessionIdTitle"
                    text: Strings.meetingID
                    color: Style.selectedTextColor
                    font.family: Style.fontRegular.name
                    font.pixelSize: Utils.scaleFont(28)
                    Accessible.role: Locator.role(Accessible.StaticText)
                    Accessible.name: Locator.textName(objectName, text)
                }
                Text {
                    objectName: "txtVideoTopPanelSessionIdValue"
                    text: Strings.meeting
                    color: Style.selectedTextColor
                    font.family: Style.fontExtraBold.name
                    font.pixelSize: Utils.scaleFont(28)
                    Accessible.role: Locator.role(Accessible.StaticText)
                    Accessible.name: Locator.textName(objectName, text)
                }
            }

            Row {
                anchors.verticalCenter: parent.verticalCenter
                visible: Receiver.settings.pin
                spacing: Utils.scale(6)
                Text {
                    objectName: "txtVideoTopPanelPinTitle"
                    text: Strings.pin
                    color: Style.selectedTextColor
                    font.family: Style.fontRegular.name
                    font.pixelSize: Utils.scaleFont(28)
                    Accessible.role: Locator.role(Accessible.StaticText)
                    Accessible.name: Locator.textName(objectName, text)
                }
                Text {
                    objectName: "txtVideoTopPanelPinValue"
                    text: Receiver.meeting.pin
                    color: Style.selectedTextColor
                    font.family: Style.fontExtraBold.name
                    font.pixelSize: Utils.scaleFont(28)
                    Accessible.role: Locator.role(Accessible.StaticText)
                    Accessible.name: Locator.textName(objectName, text)
                }
            }
        }
    }
}
