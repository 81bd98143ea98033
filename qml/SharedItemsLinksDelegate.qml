import QtQuick 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "MediaText.js" as MediaText
import "Locator.js" as Locator

// A row of the Links tab.
Item {
    id: row

    property var panel: null
    property int number: index + 1
    readonly property bool playing: model.status === Media.StatusPlaying

    width: ListView.view ? ListView.view.width - Utils.scale(12) : Utils.scale(470)
    height: Utils.scale(120)
    objectName: "pnlSharedItemLinks" + number
    Accessible.role: Locator.role(Accessible.Pane)
    Accessible.name: Locator.name(objectName)

    Image {
        id: thumbnail
        objectName: "imgSharedItemLinks" + row.number
        width: Utils.scale(Style.thumbnailIconWidth)
        height: parent.height
        fillMode: Image.PreserveAspectFit
        sourceSize.width: width
        source: Assets.iconVideoPlayListWebThumbnail
        Accessible.role: Locator.role(Accessible.Graphic)
        Accessible.name: Locator.name(objectName)
        MouseArea {
            anchors.fill: parent
            onClicked: row.panel.play(model.id, false)
        }
    }

    Column {
        anchors.left: thumbnail.right
        anchors.leftMargin: Utils.scale(20)
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: Utils.scale(8)

        Text {
            width: parent.width
            textFormat: Text.PlainText
            text: model.name
            maximumLineCount: 2
            wrapMode: Text.WrapAnywhere
            elide: Text.ElideRight
            color: Style.white
            font.family: Style.fontBold.name
            font.pixelSize: Utils.scaleFont(18)
        }
        Row {
            spacing: Utils.scale(6)
            Image {
                anchors.verticalCenter: parent.verticalCenter
                width: Utils.scale(Style.iconTinyWidth)
                fillMode: Image.PreserveAspectFit
                sourceSize.width: width
                source: Assets.iconVideoPlayListWebThumbnail
            }
            Text {
                objectName: row.objectName + "Domain"
                textFormat: Text.PlainText
                text: MediaText.rootDomain(model.name)
                color: Style.notSelectedTextColor
                font.family: Style.fontRegular.name
                font.pixelSize: Utils.scaleFont(15)
            }
        }
        SharedItemButtons {
            width: parent.width
            rowLocator: row.objectName
            playing: row.playing
            ready: model.status === Media.StatusReady
            playText: Strings.sharedItemsLinksOpen
            playingText: Strings.sharedItemsLinkViewing
            onPlay: row.panel.play(model.id, true)
            onRemove: row.panel.askRemove(Strings.videoPlayListRemoveDialogLink, "", model.id, model.name)
        }
    }
}
