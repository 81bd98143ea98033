import QtQuick 2.15
import QtQuick.Controls 2.15
import Screen 1.0
import "."
import "Locator.js" as Locator

// A key of the PIN pad: a digit or an image on a square that shrinks while pressed.
AbstractButton {
    id: button

    property string locator: ""
    property url buttonImg
    property color enabledColor: Style.digitButtonEnabledColor
    property color hoverColor: Style.digitButtonHoverColor
    property color pressedColor: Style.digitButtonPressedColor

    implicitWidth: Utils.scale(80)
    implicitHeight: Utils.scale(80)
    padding: 0
    hoverEnabled: !Utils.touchScreen()

    objectName: locator
    Accessible.role: Locator.role(Accessible.Button)
    Accessible.name: Locator.name(locator)

    background: Item {
        Rectangle {
            objectName: "square"
            anchors.centerIn: parent
            width: Utils.scale(button.down ? 70 : 80)
            height: width
            color: !button.enabled ? Style.digitButtonDisabledColor
                                   : button.down ? button.pressedColor
                                                    : button.hovered ? button.hoverColor
                                                                     : button.enabledColor
        }
    }

    contentItem: Item {
        Text {
            anchors.centerIn: parent
            visible: button.buttonImg.toString() === ""
            text: button.text
            color: Style.white
            font.family: Style.fontBold.name
            font.pixelSize: Utils.scaleFont(28)
        }
        Image {
            anchors.centerIn: parent
            visible: button.buttonImg.toString() !== ""
            width: Utils.scale(Style.iconWidth)
            fillMode: Image.PreserveAspectFit
            sourceSize.width: width
            source: button.buttonImg
        }
    }
}
