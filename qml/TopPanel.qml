import QtQuick 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// The bar over the presenter and whiteboard views: who presents and how to
// join the meeting.
Rectangle {
    id: topPanel

    property QtObject presenter: Receiver.meeting.presenter
    property bool showVerticalDivider: true

    readonly property bool whiteboard: presenter !== null && presenter.type === Session.SessionTypeWhiteboard
    readonly property string presenterUid: presenter ? String(presenter.uid) : ""

    color: Style.transparent
    objectName: "pnlTopPanel"
    Accessible.role: Locator.role(Accessible.Pane)
    Accessible.name: Locator.name(objectName)

    Row {
        anchors.centerIn: parent
        spacing: Utils.scale(15)

        Image {
            objectName: "imgTopPanelPresenterAvatar"
            Accessible.role: Locator.role(Accessible.Graphic)
            Accessible.name: Locator.name(objectName)
            anchors.verticalCenter: parent.verticalCenter
            visible: topPanel.presenter !== null && !topPanel.whiteboard && !Receiver.settings.lobbyMode
            width: Utils.scale(Style.iconMediumWidth)
            fillMode: Image.PreserveAspectFit
            sourceSize.width: width
            source: visible && topPanel.presenterUid !== "" ? Assets.getAvatarForId(topPanel.presenterUid) : ""
        }

        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: Utils.scale(22)

            Text {
                objectName: "txtTopPanelPresenterName"
                anchors.verticalCenter: parent.verticalCenter
                // A remote name, never markup.
                textFormat: Text.PlainText
                text: topPanel.whiteboard ? Strings.whiteboard : topPanel.presenter ? topPanel.presenter.name : ""
                color: Style.selectedTextColor
                font.family: Style.fontExtraBold.name
                font.pixelSize: Utils.scaleFont(28)
                Accessible.role: Locator.role(Accessible.StaticText)
                Accessible.name: Locator.textName(objectName, text)
            }

            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                visible: topPanel.showVerticalDivider
                width: Utils.scale(1)
                height: Utils.scale(30)
                color: Style.separatorBarColor
            }

            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: Utils.scale(6)
                Text {
                    objectName: "txtTopPanelSessionIdTitle"
                    text: Strings.meetingID
                    color: Style.selectedTextColor
                    font.family: Style.fontRegular.name
                    font.pixelSize: Utils.scaleFont(28)
                    Accessible.role: Locator.role(Accessible.StaticText)
                    Accessible.name: Locator.textName(objectName, text)
                }
                Text {
                    objectName: "txtTopPanelSessionId"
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
                    objectName: "txtTopPanelPinTitle"
                    text: Strings.pin
                    color: Style.selectedTextColor
                    font.family: Style.fontRegular.name
                    font.pixelSize: Utils.scaleFont(28)
                    Accessible.role: Locator.role(Accessible.StaticText)
                    Accessible.name: Locator.textName(objectName, text)
                }
                Text {
                    objectName: "txtTopPanelPin"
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
