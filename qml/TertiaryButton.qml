import QtQuick 2.15
import "."

CustomButton {
    defaultColor: Style.tertiaryButtonDefaultColor
    pressedColor: Style.tertiaryButtonPressedColor
    hoverColor: Style.tertiaryButtonHoverColor
    defaultTextColor: Style.tertiaryButtonTextColor
    pressedTextColor: Style.tertiaryButtonTextColor
    hoverTextColor: Style.tertiaryButtonTextColor
    borderWidth: Style.tertiaryButtonBorderWidth
}
