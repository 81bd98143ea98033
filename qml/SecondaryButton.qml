import QtQuick 2.15
import "."

CustomButton {
    defaultColor: Style.secondaryButtonDefaultColor
    pressedColor: Style.secondaryButtonPressedColor
    hoverColor: Style.secondaryButtonHoverColor
    defaultBorderColor: Style.secondaryButtonDefaultBorderColor
    pressedBorderColor: Style.secondaryButtonPressedBorderColor
    hoverBorderColor: Style.secondaryButtonHoverBorderColor
    defaultTextColor: Style.secondaryButtonDefaultTextColor
    pressedTextColor: Style.secondaryButtonPressedTextColor
    hoverTextColor: Style.secondaryButtonHoverTextColor
    borderWidth: Style.secondaryButtonBorderWidth
}
