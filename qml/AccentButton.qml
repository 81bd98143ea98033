import QtQuick 2.15
import "."

CustomButton {
    defaultColor: Style.accentButtonDefaultColor
    pressedColor: Style.accentButtonPressedColor
    hoverColor: Style.accentButtonHoverColor
    defaultTextColor: Style.accentButtonTextColor
    pressedTextColor: Style.accentButtonTextColor
    hoverTextColor: Style.accentButtonTextColor
    borderWidth: Style.accentButtonBorderWidth
}
