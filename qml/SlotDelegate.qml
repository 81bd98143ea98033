import QtQuick 2.15
import Screen 1.0
import "."

// An empty place of the attendee list; places count down from the bottom.
Rectangle {
    id: slot

    property int slotIndex: 0
    property int maxUsers: 0
    property bool lobbyMode: false

    readonly property string placeText: "%1/%2".arg(maxUsers - slotIndex).arg(maxUsers)

    width: Utils.scale(Style.attendeeListWidth)
    height: Utils.scale(Style.attendeeListUserHeight)
    color: Style.attendeeEmptyDefaultColor
    objectName: "slotAttendee" + placeText

    Text {
        anchors.right: parent.right
        anchors.rightMargin: Utils.scale(20)
        anchors.verticalCenter: parent.verticalCenter
        visible: !slot.lobbyMode
        text: slot.placeText
        color: Style.grey
        font.family: Style.fontRegular.name
        font.pixelSize: Utils.scaleFont(18)
    }
}
