import QtQuick 2.15
import QtQuick.Controls 2.15
import Mediaflux 1.0
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// The shared video playing on the receiver's own player, with its controls,
// its title and who shared it.
Rectangle {
    id: videoPanel
    objectName: "pnlVideoPlayer"
    color: Style.presenterPanelBackgroundColor

    property string url: ""
    property string mediaId: ""
    property string title: ""
    property string owner: ""
    property string ownerId: ""

    readonly property QtObject player: Receiver.meeting && Receiver.meeting.sessions.localSession
                                       ? Receiver.meeting.sessions.localSession.player : null
    readonly property bool playing: player !== null && player.playerState === QTMediafluxPlayer.PLAYER_PLAYING

    Accessible.role: Locator.role(Accessible.Pane)
    Accessible.name: Locator.name(objectName)

    function play() {
        Receiver.meeting.mediaList.playMediaItem(mediaId)
        if (player)
            player.mediaPlay()
    }

    function pause() {
        Receiver.meeting.mediaList.pauseMediaItem(mediaId)
        if (player)
            player.mediaPause()
    }

    onUrlChanged: {
        if (player)
            player.source = url
    }

    onVisibleChanged: {
        if (visible)
            return
        if (player)
            player.mediaPause()
        volumePopup.close()
    }

    Connections {
        target: Receiver.meeting
        function onPlayVideoItem(mediaId, url, name, owner, ownerId) {
            if (url === "") {
                console.log("[Media player] Cannot open empty url")
                return
            }
            videoPanel.mediaId = mediaId
            videoPanel.title = name
            videoPanel.owner = owner
            videoPanel.ownerId = ownerId
            videoPanel.url = url
        }
        function onStopMedia() { videoPanel.url = "" }
        function onMediaRemoved(id) {
            if (id === videoPanel.mediaId)
                videoPanel.url = ""
        }
    }

    Column {
        anchors.fill: parent

        VideoTopPanel {
            id: topPanel
            width: parent.width
            height: visible ? Utils.scale(47) : 0
            visible: !States.fullScreen
            owner: videoPanel.owner
            ownerId: videoPanel.ownerId
        }

        Item {
            id: picture
            width: parent.width
            height: parent.height - topPanel.height

            QVQTSurfaceItem {
                objectName: "srfVideoPlayer"
                anchors.fill: parent
                source: videoPanel.player
            }

            Image {
                objectName: "imgVideoPlayOverlay"
                anchors.centerIn: parent
                visible: !videoPanel.playing
                source: Assets.iconPlayOverlayDefault
            }

            MeetingIdIndicator {
                anchors.left: parent.left
                anchors.leftMargin: Utils.scale(20)
                anchors.bottom: tools.top
                anchors.bottomMargin: Utils.scale(20)
                visible: States.showMeetingID && States.fullScreen
            }

            Rectangle {
                id: tools
                objectName: "pnlVideoTools"
                anchors.bottom: parent.bottom
                width: parent.width
                height: Utils.scale(80)
                color: Style.transparent

                Column {
                    anchors.fill: parent
                    // These three margins are plain pixels.
                    anchors.topMargin: 10
                    anchors.leftMargin: 25
                    anchors.rightMargin: 25
                    spacing: 3

                    Row {
                        id: toolRow
                        width: parent.width
                        spacing: Utils.scale(24)

                        IconButton {
                            id: playButton
                            locator: "VideoPlay"
                            visible: !videoPanel.playing
                            defaultImage: Assets.iconPlay
                            onClicked: videoPanel.play()
                        }
                        IconButton {
                            id: pauseButton
                            locator: "VideoPause"
                            visible: videoPanel.playing
                            defaultImage: Assets.iconPause
                            onClicked: videoPanel.pause()
                        }
                        IconButton {
                            id: volumeButton
                            locator: "VideoMute"
                            visible: Qt.platform.os !== "android"
                            readonly property bool high: VolumeStates.state === VolumeStates.volumeHigh
                            readonly property bool low: VolumeStates.state === VolumeStates.volumeLow
                            defaultImage: volumePopup.opened
                                          ? (high ? Assets.iconVolumeHighFocus : low ? Assets.iconVolumeLowFocus : Assets.iconVolumeOffFocus)
                                          : (high ? Assets.iconVolumeHighDefault : low ? Assets.iconVolumeLowDefault : Assets.iconVolumeOffDefault)
                            onClicked: {
                                if (volumePopup.opened)
                                    volumePopup.close()
                                else
                                    volumePopup.open()
                            }

                            VolumePanel {
                                id: volumePopup
                                opener: volumeButton
                                backgroundImageSource: Assets.selectorBackgroundAlt
                                x: -width
                                y: -height - Utils.scale(15)
                            }
                        }
                        IconButton {
                            id: fullScreenButton
                            locator: "VideoPlayerFullscreen"
                            defaultImage: States.fullScreen ? Assets.iconCollapseDefault : Assets.iconFullScreenDefault
                            onClicked: {
                                States.fullScreen = !States.fullScreen
                                Receiver.floatingWindow.autoMinimize = false
                            }
                        }
                        ProgressSlider {
                            id: progress
                            locator: "VideoProgress"
                            anchors.verticalCenter: parent.verticalCenter
                            width: toolRow.width - x - timeText.width - toolRow.spacing
                            player: videoPanel.player
                        }
                        Text {
                            id: timeText
                            objectName: "txtVideoProgressTime"
                            anchors.verticalCenter: parent.verticalCenter
                            textFormat: Text.StyledText
                            text: videoPanel.player ? "<b>%1</b> / %2".arg(videoPanel.player.currentTime).arg(videoPanel.player.totalTime)
                                                    : ""
                            color: Style.white
                            font.family: Style.fontLight.name
                            font.pixelSize: Utils.scaleFont(14)
                            Accessible.role: Locator.role(Accessible.StaticText)
                            Accessible.name: Locator.textName(objectName, text)
                        }
                    }

                    Text {
                        objectName: "txtVideoProgressTitle"
                        width: parent.width
                        leftPadding: 3
                        rightPadding: 3
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        // An attendee's file name, never markup.
                        textFormat: Text.PlainText
                        text: videoPanel.title
                        color: Style.white
                        font.family: Style.fontSemiBold.name
                        font.pixelSize: Utils.scaleFont(22)
                        Accessible.role: Locator.role(Accessible.StaticText)
                        Accessible.name: Locator.textName(objectName, text)
                    }
                }
            }
        }
    }
}
