import QtQuick 2.15
import QtQuick.Controls 2.15
import Screen 1.0
import "."
import "Locator.js" as Locator

// Underlined text; hovered and pressed drop the underline.
AbstractButton {
    id: button

    property string locator: ""
    property color defaultColor: Style.white
    property color hoverColor: Style.greyLight2
    property color pressedColor: Style.greyLight1

    padding: 0
    hoverEnabled: !Utils.touchScreen()

    objectName: locator
    Accessible.role: Locator.role(Accessible.Link)
    Accessible.name: Locator.name(locator)

    contentItem: Text {
        text: button.text
        color: button.down ? button.pressedColor : button.hovered ? button.hoverColor : button.defaultColor
        font.family: Style.fontRegular.name
        font.pixelSize: Utils.scaleFont(14)
        font.underline: !button.down && !button.hovered
    }
}
