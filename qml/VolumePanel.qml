import QtQuick 2.15
import QtQuick.Controls 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// The volume popup: a vertical slider over the meeting's volume and a mute
// button. Its opener places it and closes it on a press outside itself.
Popup {
    id: volumePanel

    property url backgroundImageSource: Assets.selectorBackground
    property alias volumeState: volumeState.state
    // The button that opens the popup; a press on it is no press outside.
    property Item opener: null

    width: Utils.scale(Style.sliderBackgroundWidth)
    height: Utils.scale(Style.sliderBackgroundHeight)
    padding: 0
    x: opener ? opener.width : 0
    y: opener ? Math.round((opener.height - height) / 2) : 0
    closePolicy: Popup.CloseOnPressOutsideParent

    objectName: "pnlVolume"
    Accessible.role: Locator.role(Accessible.Pane)
    Accessible.name: Locator.name(objectName)

    // Its own copy of the volume states, so that the button's image follows
    // the same table.
    Item {
        id: volumeState
        state: VolumeStates.state
        states: [
            State { name: VolumeStates.volumeLow },
            State { name: VolumeStates.volumeHigh }
        ]
    }

    background: Image {
        objectName: "imgLeftBarVolumeSlider"
        Accessible.role: Locator.role(Accessible.Graphic)
        Accessible.name: Locator.name(objectName)
        source: volumePanel.backgroundImageSource
        sourceSize.width: width
        sourceSize.height: height
    }

    contentItem: Column {
        topPadding: Utils.scale(18)
        bottomPadding: Utils.scale(15)
        leftPadding: Utils.scale(4)
        spacing: Utils.scale(15)

        Slider {
            id: slider
            objectName: "sldLeftBarVolume"
            Accessible.role: Locator.role(Accessible.Slider)
            Accessible.name: Locator.name("sldLeftBarVolumeSlider")
            anchors.horizontalCenter: parent.horizontalCenter
            orientation: Qt.Vertical
            width: Utils.scale(16)
            height: Utils.scale(117)
            padding: 0
            from: 0.0
            to: 1.0
            value: Receiver.meeting.volume
            onValueChanged: {
                if (Receiver.meeting.volume !== value)
                    Receiver.meeting.volume = value
            }

            background: Rectangle {
                x: Math.round((slider.width - width) / 2)
                width: Utils.scale(4)
                height: slider.availableHeight
                radius: width / 2
                color: Style.volumePanelBackground
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: (1 - slider.visualPosition) * parent.height
                    radius: width / 2
                    color: Style.volumeBarColor
                }
            }

            handle: Rectangle {
                x: Math.round((slider.width - width) / 2)
                y: slider.visualPosition * (slider.availableHeight - height)
                width: Utils.scale(16)
                height: width
                radius: width / 2
                color: Style.primaryButtonDefaultColor
            }
        }

        IconButton {
            locator: "btnLeftBarMuteUnmuteVolume"
            anchors.horizontalCenter: parent.horizontalCenter
            defaultImage: VolumeStates.state === VolumeStates.volumeHigh ? Assets.iconVolumeHighSelected
                        : VolumeStates.state === VolumeStates.volumeLow ? Assets.iconVolumeLowSelected
                                                                        : Assets.iconVolumeOffSelected
            onClicked: Receiver.meeting.speakersEnabled = !Receiver.meeting.speakersEnabled
        }
    }
}
