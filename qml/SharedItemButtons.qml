import QtQuick 2.15
import Screen 1.0
import "."

// The right half of a shared-items row: playing note, Play or Open, Remove.
Row {
    id: buttons

    property string rowLocator: ""
    property bool playing: false
    property bool ready: false
    property bool removeOnly: false
    property string playText: ""
    property string playingText: ""

    signal play()
    signal remove()

    spacing: 0
    readonly property real half: width / 2

    Item {
        visible: !buttons.removeOnly && buttons.playing
        width: buttons.half
        height: Utils.scale(40)
        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: Utils.scale(8)
            Spinner {
                objectName: buttons.rowLocator + "Spinner"
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: buttons.playingText
                color: Style.selectedTextColor
                font.family: Style.fontRegular.name
                font.pixelSize: Utils.scaleFont(15)
            }
        }
    }
    PrimaryButton {
        locator: buttons.rowLocator + "Play"
        visible: !buttons.removeOnly && !buttons.playing && buttons.ready
        width: buttons.half - Utils.scale(5)
        fitToText: false
        size: Style.buttonSmall
        text: buttons.playText
        onClicked: buttons.play()
    }
    Item {
        visible: !buttons.removeOnly && !buttons.playing && buttons.ready
        width: Utils.scale(10)
        height: 1
    }
    SecondaryButton {
        locator: buttons.rowLocator + "Remove"
        width: buttons.removeOnly ? buttons.width : buttons.half - Utils.scale(5)
        fitToText: false
        size: Style.buttonSmall
        text: Strings.videoPlayListRemoveVideo
        onClicked: buttons.remove()
    }
}
