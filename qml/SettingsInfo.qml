import QtQuick 2.15
import Screen 1.0
import "."
import "Locator.js" as Locator

// The frame of a page's info column: an information icon beside a title, then
// the paragraphs below it.
Column {
    id: info

    property string locator: ""
    property string title: ""
    property url icon: Assets.iconInfoPrimary
    property real paragraphSpacing: 20
    default property alias paragraphs: body.children

    spacing: Utils.scale(10)

    objectName: locator
    Accessible.role: Locator.role(Accessible.Pane)
    Accessible.name: Locator.name(locator)

    Row {
        width: parent.width
        spacing: Utils.scale(10)
        Image {
            id: iconImage
            width: Utils.scale(Style.settingsIconWidth)
            fillMode: Image.PreserveAspectFit
            sourceSize.width: width
            source: info.icon
        }
        Text {
            objectName: info.locator + "Title"
            width: parent.width - iconImage.width - parent.spacing
            text: info.title
            wrapMode: Text.WordWrap
            color: Style.white
            font.family: Style.fontBold.name
            font.pixelSize: Utils.scaleFont(18)
            Accessible.role: Locator.role(Accessible.StaticText)
            Accessible.name: Locator.textName(objectName, text)
        }
    }

    Column {
        id: body
        width: parent.width
        spacing: Utils.scale(info.paragraphSpacing)
    }
}
