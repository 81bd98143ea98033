import QtQuick 2.15
import Nuvel 1.0
import Screen 1.0
import "."

// The tools of the left bar: microphone and camera, the volume, and the
// drawing tools of the presenter and whiteboard views.
Column {
    id: toolsArea

    readonly property bool drawing: States.state === States.presenterState || States.state === States.whiteBoardState
    readonly property bool audioVideo: Receiver.settings.cameraEnable && States.state !== States.videoPlayerState
    readonly property bool volume: States.state === States.presenterState || States.state === States.webBrowserState
    // Nothing to show: the left bar leaves the area out, with its gap.
    readonly property bool empty: !audioVideo && !volume && !drawing
    readonly property alias volumePanel: volumePanel

    objectName: "pnlLeftBarTools"

    AudioVideoTools {
        width: parent.width
        visible: toolsArea.audioVideo
    }

    Item {
        width: parent.width
        height: separator.height
        visible: toolsArea.audioVideo
        SeparatorLeftPanel {
            id: separator
            x: Utils.scale(15)
            width: parent.width - 2 * Utils.scale(15)
        }
    }

    ToolButton {
        id: volumeButton
        locator: "LeftBarVolume"
        width: parent.width
        text: Strings.volume
        visible: toolsArea.volume
        enabled: String(Receiver.system.outputDevice) !== ""
        defaultImage: VolumeStates.state === VolumeStates.volumeHigh ? Assets.iconVolumeHighDefault
                    : VolumeStates.state === VolumeStates.volumeLow ? Assets.iconVolumeLowDefault
                                                                    : Assets.iconVolumeOffDefault
        activeImage: VolumeStates.state === VolumeStates.volumeHigh ? Assets.iconVolumeHighSelected
                   : VolumeStates.state === VolumeStates.volumeLow ? Assets.iconVolumeLowSelected
                                                                   : Assets.iconVolumeOffSelected
        disableImage: Assets.iconVolumeInactive
        active: volumePanel.opened
        onClicked: {
            if (volumePanel.opened)
                volumePanel.close()
            else
                volumePanel.open()
        }
        onVisibleChanged: {
            if (!visible)
                volumePanel.close()
        }

        VolumePanel {
            id: volumePanel
            opener: volumeButton
        }
    }

    SeparatorLeftPanel {
        visible: toolsArea.drawing
    }

    DrawTools {
        width: parent.width
        visible: toolsArea.drawing
    }
}
