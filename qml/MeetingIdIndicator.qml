import QtQuick 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// The receiver's name and how to join, over the full-screen views.
Item {
    id: indicator

    property color backgroundColor: Style.meetingIdIndicatorBackground

    implicitWidth: content.implicitWidth + 2 * Utils.scale(20)
    implicitHeight: content.implicitHeight + 2 * Utils.scale(10)
    objectName: "pnlMeetingIdIndicator"
    Accessible.role: Locator.role(Accessible.Pane)
    Accessible.name: Locator.name(objectName)

    Rectangle {
        anchors.fill: parent
        color: indicator.backgroundColor
        opacity: Style.opacity8
    }

    Column {
        id: content
        anchors.centerIn: parent
        Text {
            text: Receiver.settings.name
            textFormat: Text.PlainText
            color: Style.white
            font.family: Style.fontSemiBold.name
            font.pixelSize: Utils.scaleFont(24)
        }
        Row {
            spacing: Utils.scale(17)
            Text {
                text: Strings.meetingID
                color: Style.white
                font.family: Style.fontRegular.name
                font.pixelSize: Utils.scaleFont(28)
            }
            Text {
                objectName: "txtIndicatorMeetingId"
                text: Strings.meeting
                color: Style.white
                font.family: Style.fontExtraBold.name
                font.pixelSize: Utils.scaleFont(28)
            }
            VerticalSeparator {
                objectName: "sepIndicatorPin"
                visible: Receiver.settings.pin
            }
            Text {
                objectName: "txtIndicatorPinTitle"
                visible: Receiver.settings.pin
                text: Strings.pin
                color: Style.white
                font.family: Style.fontRegular.name
                font.pixelSize: Utils.scaleFont(28)
            }
            Text {
                objectName: "txtIndicatorPin"
                visible: Receiver.settings.pin
                text: Receiver.meeting.pin
                color: Style.white
                font.family: Style.fontExtraBold.name
                font.pixelSize: Utils.scaleFont(28)
            }
        }
    }
}
