import QtQuick 2.15
import QtQuick.Controls 2.15
import Nuvel 1.0
import Screen 1.0
import "."

// The display page: full screen or a maximised window, at once.
Column {
    id: display

    readonly property alias fullScreenButton: fullScreenButton
    readonly property alias windowedButton: windowedButton

    spacing: Utils.scale(20)

    Text {
        text: Strings.screenMode
        color: display.enabled ? Style.white : Style.grey
        font.family: Style.fontSemiBold.name
        font.pixelSize: Utils.scaleFont(20)
    }

    Column {
        width: parent.width
        spacing: Utils.scale(2)

        ButtonGroup {
            id: modes
        }
        CustomRadioButton {
            id: fullScreenButton
            locator: "rdoFullScreen"
            width: parent.width
            ButtonGroup.group: modes
            text: Strings.fullScreen
            checked: Receiver.settings.fullScreen
            onClicked: Receiver.settings.fullScreen = true
        }
        CustomRadioButton {
            id: windowedButton
            locator: "rdoWindowed"
            width: parent.width
            ButtonGroup.group: modes
            text: Strings.windowed
            checked: !Receiver.settings.fullScreen
            onClicked: Receiver.settings.fullScreen = false
        }
    }
}
