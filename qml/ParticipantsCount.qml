import QtQuick 2.15
import Nuvel 1.0
import Screen 1.0
import "."

Row {
    spacing: Utils.scale(8)
    Image {
        anchors.verticalCenter: parent.verticalCenter
        width: Utils.scale(Style.iconWidth)
        fillMode: Image.PreserveAspectFit
        sourceSize.width: width
        source: Assets.participantsIcon
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: Strings.lobbyParticipants
        color: Style.white
        font.family: Style.fontExtraBold.name
        font.pixelSize: Utils.scaleFont(24)
    }
    Text {
        objectName: "txtParticipantsCount"
        anchors.verticalCenter: parent.verticalCenter
        text: "(%1)".arg(Receiver.meeting.sessions.count)
        color: Style.white
        font.family: Style.fontLight.name
        font.pixelSize: Utils.scaleFont(24)
    }
}
