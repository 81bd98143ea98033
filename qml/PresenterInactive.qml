import QtQuick 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// Shown while the presenter's screen is off.
Item {
    id: inactive

    property QtObject presenter: Receiver.meeting.presenter

    objectName: "pnlWaitingForAttendee"
    Accessible.role: Locator.role(Accessible.Pane)
    Accessible.name: Locator.name(objectName)

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width, Utils.scale(600))
        spacing: Utils.scale(40)

        Image {
            objectName: "imgWaitingForAttendee"
            Accessible.role: Locator.role(Accessible.Graphic)
            Accessible.name: Locator.name(objectName)
            anchors.horizontalCenter: parent.horizontalCenter
            width: Utils.scale(Style.presenterInactiveIconWidth)
            fillMode: Image.PreserveAspectFit
            sourceSize.width: width
            source: Assets.iconPresenterEmpty
        }
        Text {
            objectName: "txtWaitingforAttendeeName"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            // A remote name, never markup.
            textFormat: Text.PlainText
            text: Strings.presenterEmptyTitle.arg(inactive.presenter ? inactive.presenter.name : "")
            elide: Text.ElideRight
            color: Style.selectedTextColor
            font.family: Style.fontExtraBold.name
            font.pixelSize: Utils.scaleFont(32)
            Accessible.role: Locator.role(Accessible.StaticText)
            Accessible.name: Locator.textName(objectName, text)
        }
        Text {
            objectName: "txtWaitingforAttendeeText"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, Utils.scale(408))
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: Strings.presenterEmptySubtitle
            color: Style.selectedTextColor
            font.family: Style.fontRegular.name
            font.pixelSize: Utils.scaleFont(20)
            Accessible.role: Locator.role(Accessible.StaticText)
            Accessible.name: Locator.textName(objectName, text)
        }
    }
}
