import QtQuick 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// How to join: the title, then the meeting identifier and, when asked for, the PIN.
Column {
    id: row

    property string title: ""
    property real maximumWidth: parent ? parent.width : Utils.scale(Style.onlineInstructionMaximumWidth)

    spacing: Utils.scale(37)

    Text {
        objectName: "txtHomeJoinTitle"
        width: Math.min(implicitWidth, row.maximumWidth)
        elide: Text.ElideRight
        text: row.title
        color: Style.white
        font.family: Style.fontLight.name
        font.pixelSize: Utils.scaleFont(48)
        Accessible.role: Locator.role(Accessible.StaticText)
        Accessible.name: Locator.textName(objectName, text)
    }

    Row {
        spacing: Utils.scale(37)
        Text {
            objectName: "txtHomeMeetingId"
            anchors.verticalCenter: parent.verticalCenter
            text: Strings.meeting
            color: Style.primary
            font.family: Style.fontExtraBold.name
            font.pixelSize: Utils.scaleFont(104)
            Accessible.role: Locator.role(Accessible.StaticText)
            Accessible.name: Locator.textName(objectName, text)
        }
        Rectangle {
            objectName: "sepHomePin"
            anchors.verticalCenter: parent.verticalCenter
            visible: Receiver.settings.pin
            width: Utils.scale(1)
            height: Utils.scale(112)
            color: Style.separatorBarColor
        }
        Text {
            objectName: "txtHomePin"
            anchors.verticalCenter: parent.verticalCenter
            visible: Receiver.settings.pin
            text: Receiver.meeting.pin
            color: Style.primary
            font.family: Style.fontExtraBold.name
            font.pixelSize: Utils.scaleFont(104)
        }
    }
}
