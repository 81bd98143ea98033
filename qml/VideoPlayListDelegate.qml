import QtQuick 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "MediaText.js" as MediaText
import "Locator.js" as Locator

// A row of the Videos tab: a local file or a shared video link.
Item {
    id: row

    property var panel: null
    property int number: index + 1
    readonly property bool local: model.type === Media.TypeVideo
    readonly property string address: model.url !== undefined && model.url !== null ? String(model.url) : ""
    readonly property bool youtube: address.indexOf("youtube") >= 0
    readonly property bool vimeo: address.indexOf("vimeo") >= 0
    readonly property bool playing: model.status === Media.StatusPlaying
    readonly property bool shownPlaying: playing || model.status === Media.StatusPaused
    readonly property string sourceText: local ? "%1 · %2".arg(Assets.humanFileSize(model.filesize)).arg(MediaText.extension(model.name))
                                               : youtube ? Strings.videoPlayListYoutubeSource
                                                         : vimeo ? Strings.videoPlayListVimeoSource : ""

    width: ListView.view ? ListView.view.width - Utils.scale(12) : Utils.scale(470)
    height: Utils.scale(120)
    objectName: "pnlSharedItemVideos" + number
    Accessible.role: Locator.role(Accessible.Pane)
    Accessible.name: Locator.name(objectName)

    Image {
        id: thumbnail
        objectName: "imgSharedItemVideos" + row.number
        width: Utils.scale(Style.thumbnailIconWidth)
        height: parent.height
        fillMode: Image.PreserveAspectFit
        sourceSize.width: width
        source: row.shownPlaying ? Assets.iconVideoPlayListVideoPlayingThumbnail
                                 : row.local ? Assets.iconVideoPlayListVideoThumbnail
                                             : row.youtube ? Assets.iconVideoPlayListVideoYoutubeThumbnail
                                                           : row.vimeo ? Assets.iconVideoPlayListVideoVimeoThumbnail
                                                                       : Assets.iconVideoPlayListVideoThumbnail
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
            objectName: "txtSharedItemVideosDescription" + row.number
            width: parent.width
            textFormat: Text.PlainText
            text: model.name
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            color: Style.white
            font.family: Style.fontBold.name
            font.pixelSize: Utils.scaleFont(18)
            Accessible.role: Locator.role(Accessible.StaticText)
            Accessible.name: Locator.textName(objectName, text)
        }
        Row {
            spacing: Utils.scale(6)
            visible: row.sourceText !== ""
            Image {
                visible: !row.local && (row.youtube || row.vimeo)
                anchors.verticalCenter: parent.verticalCenter
                width: Utils.scale(Style.iconTinyWidth)
                fillMode: Image.PreserveAspectFit
                sourceSize.width: width
                source: row.youtube ? Assets.iconVideoPlayListYoutubeSource : Assets.iconVideoPlayListVimeoSource
            }
            Text {
                textFormat: Text.PlainText
                text: row.sourceText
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
            playText: Strings.videoPlayListPlayVideo
            playingText: Strings.videoPlayListVideoPlaying
            onPlay: row.panel.play(model.id, true)
            onRemove: row.panel.askRemove(Strings.videoPlayListRemoveDialogVideo, model.localUrl, model.id, model.name)
        }
    }
}
