import QtQuick 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "MediaText.js" as MediaText
import "Locator.js" as Locator

// A row of the Other tab: documents, pictures, sound and archives.
Item {
    id: row

    property var panel: null
    property int number: index + 1
    readonly property string kind: model.type === Media.TypeAudio ? Strings.sharedItemsOthersListAudioFileType
                                 : model.type === Media.TypeZip ? Strings.sharedItemsOthersListZipFileType
                                 : model.type === Media.TypeImage ? Strings.sharedItemsOthersListImageFileType
                                 : model.type === Media.TypePDF ? Strings.sharedItemsOthersListPdfFileType
                                 : MediaText.extension(model.name) === "TXT" ? Strings.sharedItemsOthersListTextFileType
                                 : Strings.sharedItemsOthersListDocFileType

    width: ListView.view ? ListView.view.width - Utils.scale(12) : Utils.scale(470)
    height: Utils.scale(120)
    objectName: "pnlSharedItemOthers" + number
    Accessible.role: Locator.role(Accessible.Pane)
    Accessible.name: Locator.name(objectName)

    Image {
        id: thumbnail
        objectName: "imgSharedItemOthers" + row.number
        width: Utils.scale(Style.thumbnailIconWidth)
        height: parent.height
        fillMode: Image.PreserveAspectFit
        sourceSize.width: width
        source: model.type === Media.TypeAudio ? Assets.iconSharedOthersAudioThumbnail
              : model.type === Media.TypeZip ? Assets.iconSharedOthersZipThumbnail
              : model.type === Media.TypeImage ? Assets.iconSharedOthersImageThumbnail
              : Assets.iconSharedOthersFileThumbnail
        Accessible.role: Locator.role(Accessible.Graphic)
        Accessible.name: Locator.name(objectName)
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
            elide: Text.ElideRight
            color: Style.white
            font.family: Style.fontSemiBold.name
            font.pixelSize: Utils.scaleFont(18)
        }
        Text {
            objectName: row.objectName + "Kind"
            textFormat: Text.PlainText
            text: "%1 · %2".arg(Assets.humanFileSize(model.filesize)).arg(row.kind)
            color: Style.notSelectedTextColor
            font.family: Style.fontRegular.name
            font.pixelSize: Utils.scaleFont(15)
        }
        SharedItemButtons {
            width: parent.width
            rowLocator: row.objectName
            removeOnly: true
            onRemove: row.panel.askRemove(Strings.videoPlayListRemoveDialogOther, "", model.id, model.name)
        }
    }
}
