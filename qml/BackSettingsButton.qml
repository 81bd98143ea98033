import QtQuick 2.15
import QtQuick.Controls 2.15
import Screen 1.0
import "."
import "Locator.js" as Locator

// The way back to the previous settings page.
Button {
    id: button

    property string locator: ""

    implicitHeight: Utils.scale(44)
    leftPadding: Utils.scale(15)
    rightPadding: Utils.scale(15)
    topPadding: 0
    bottomPadding: 0
    hoverEnabled: !Utils.touchScreen()

    objectName: locator
    Accessible.role: Locator.role(Accessible.Button)
    Accessible.name: Locator.name(locator)

    background: Rectangle {
        color: button.down ? Style.settingsBackButtonPressedBackgroundColor
                              : button.hovered ? Style.settingsBackButtonHoveredBackgroundColor
                                               : Style.settingsBackButtonEnabledBackgroundColor
    }

    contentItem: Row {
        spacing: Utils.scale(10)
        Image {
            anchors.verticalCenter: parent.verticalCenter
            width: Utils.scale(Style.iconWidth)
            fillMode: Image.PreserveAspectFit
            sourceSize.width: width
            source: Assets.iconArrowLeftFocus
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            color: Style.white
            font.family: Style.fontBold.name
            font.pixelSize: Utils.scaleFont(18)
        }
    }
}
