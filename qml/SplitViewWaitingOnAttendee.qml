import QtQuick 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// A grid session whose screen is off: who it is, and that it is awaited.
Column {
    id: waiting

    property string name: ""
    property string uid: ""

    spacing: Utils.scale(24)

    Image {
        objectName: "imgSplitViewWaitingOnAttendee"
        Accessible.role: Locator.role(Accessible.Graphic)
        Accessible.name: Locator.name(objectName)
        anchors.horizontalCenter: parent.horizontalCenter
        width: Utils.scale(Style.iconExtraLargeWidth)
        fillMode: Image.PreserveAspectFit
        sourceSize.width: width
        visible: !Receiver.settings.lobbyMode
        source: visible && waiting.uid !== "" ? Assets.getAvatarForId(waiting.uid) : ""
    }
    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: Utils.scale(16)
        Text {
            objectName: "txtSplitViewWaitingOnAttendeeName"
            Accessible.role: Locator.role(Accessible.StaticText)
            Accessible.name: Locator.textName(objectName, text)
            anchors.horizontalCenter: parent.horizontalCenter
            textFormat: Text.PlainText
            text: waiting.name
            color: Style.white
            font.family: Style.fontExtraBold.name
            font.pixelSize: Utils.scaleFont(24)
        }
        Text {
            objectName: "txtSplitViewWaitingOnAttendee"
            Accessible.role: Locator.role(Accessible.StaticText)
            Accessible.name: Locator.textName(objectName, text)
            anchors.horizontalCenter: parent.horizontalCenter
            text: Strings.splitViewWaitingOnAttendeeScreen
            color: Style.notSelectedClearTextColor
            font.family: Style.fontRegular.name
            font.pixelSize: Utils.scaleFont(18)
        }
    }
}
