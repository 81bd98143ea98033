import QtQuick 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// The name tag over a grid picture.
Rectangle {
    id: tag

    property string name: ""
    property string uid: ""

    height: Utils.scale(48)
    width: content.width + Utils.scale(24)
    color: Style.splitViewOverElementBackground

    Row {
        id: content
        anchors.centerIn: parent
        spacing: Utils.scale(12)

        Image {
            objectName: "iconSplitViewPresentingIcon"
            Accessible.role: Locator.role(Accessible.Graphic)
            Accessible.name: Locator.name(objectName)
            anchors.verticalCenter: parent.verticalCenter
            width: Utils.scale(Style.iconMediumWidth)
            fillMode: Image.PreserveAspectFit
            sourceSize.width: width
            visible: !Receiver.settings.lobbyMode
            source: visible && tag.uid !== "" ? Assets.getAvatarForId(tag.uid) : ""
        }
        Text {
            objectName: "txtSplitViewPresentingAttendeeName"
            Accessible.role: Locator.role(Accessible.StaticText)
            Accessible.name: Locator.textName(objectName, text)
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: tag.name
            color: Style.white
            font.family: Style.fontExtraBold.name
            font.pixelSize: Utils.scaleFont(18)
        }
    }
}
