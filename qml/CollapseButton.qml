import QtQuick 2.15
import QtQuick.Controls 2.15
import Nuvel 1.0
import Screen 1.0
import "Locator.js" as Locator

// MENU: brings the left bar back over a full-screen view, or hides it again.
Button {
    id: collapseButton

    width: Utils.scale(30)
    height: Utils.scale(75)
    anchors.bottom: parent ? parent.bottom : undefined
    anchors.bottomMargin: Utils.scale(48)
    padding: 0
    hoverEnabled: !Utils.touchScreen()
    opacity: pressed || hovered ? 1 : 0.6
    objectName: "btnCollapse"
    Accessible.role: Locator.role(Accessible.Button)
    Accessible.name: Locator.name(objectName)

    onClicked: {
        States.fullScreen = !States.fullScreen
        Receiver.floatingWindow.autoMinimize = false
    }

    background: Rectangle {
        color: collapseButton.pressed ? Style.primary : Style.collapseButtonBackgroundColor
    }

    contentItem: Item {
        Text {
            anchors.centerIn: parent
            rotation: -90
            text: Strings.menu
            color: Style.white
            font.family: Style.fontExtraBold.name
            font.weight: Font.ExtraBold
            font.pixelSize: Utils.scaleFont(11)
            font.letterSpacing: 0.6
        }
    }
}
