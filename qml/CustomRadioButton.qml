import QtQuick 2.15
import QtQuick.Controls 2.15
import Screen 1.0
import "."
import "Locator.js" as Locator

RadioButton {
    id: button

    property string locator: ""

    implicitWidth: Utils.scale(Style.settingsContentElementWidth)
    implicitHeight: Utils.scale(44)
    leftPadding: Utils.scale(15)
    topPadding: 0
    bottomPadding: 0
    spacing: Utils.scale(20)
    hoverEnabled: !Utils.touchScreen()

    objectName: locator
    Accessible.role: Locator.role(Accessible.RadioButton)
    Accessible.name: Locator.name(locator)

    background: Rectangle {
        color: !button.enabled ? Style.customRadioButtonDisabledColor
                               : button.down ? Style.customRadioButtonPressedColor
                                                : button.hovered ? Style.customRadioButtonHoverColor
                                                                 : Style.customRadioButtonEnabledColor
    }

    indicator: Image {
        x: button.leftPadding
        anchors.verticalCenter: parent.verticalCenter
        width: Utils.scale(Style.iconWidth)
        fillMode: Image.PreserveAspectFit
        sourceSize.width: width
        source: button.checked ? Assets.radioButtonFocus : Assets.radioButtonDefault
    }

    contentItem: Text {
        leftPadding: button.indicator.width + button.spacing
        verticalAlignment: Text.AlignVCenter
        text: button.text
        color: Style.white
        opacity: button.enabled ? 1 : 0.3
        font.family: Style.fontBold.name
        font.pixelSize: Utils.scaleFont(18)
    }
}
