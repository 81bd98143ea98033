import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Screen 1.0
import "."
import "Locator.js" as Locator

// The base of the coloured buttons. Colours are assigned on the enable, hover
// and press events, never bound, so the order of the events decides what shows.
Button {
    id: button

    property string locator: ""

    property color defaultColor: Style.primaryButtonDefaultColor
    property color pressedColor: Style.primaryButtonPressedColor
    property color hoverColor: Style.primaryButtonHoverColor
    property color disabledColor: Style.disabledButtonDefaultColor
    property color defaultBorderColor: defaultColor
    property color pressedBorderColor: pressedColor
    property color hoverBorderColor: hoverColor
    property color disabledBorderColor: Style.disabledButtonDefaultColor
    property color defaultTextColor: Style.primaryButtonDefaultTextColor
    property color pressedTextColor: Style.primaryButtonPressedTextColor
    property color hoverTextColor: Style.primaryButtonHoverTextColor
    property color disabledTextColor: Style.disabledButtonTextColor
    property int borderWidth: Style.primaryButtonBorderWidth
    property int size: Style.buttonMedium
    property FontLoader customFont: Style.fontExtraBold
    property real radius: Utils.scale(Style.buttonRadius(size))
    property real horizontalMarginSize: Utils.scale(Style.horizontalMarginSize(size))
    property real verticalMarginSize: Utils.scale(Style.verticalMarginSize(size))
    property bool fitToText: true

    readonly property real calculatedWidth: fitToText ? Math.ceil(metrics.width) + 2 * horizontalMarginSize
                                                      : Utils.scale(Style.buttonWidth(size))
    readonly property real calculatedHeight: fitToText ? Math.ceil(metrics.height) + 2 * verticalMarginSize
                                                       : Utils.scale(Style.buttonHeight(size))

    // The colours shown now; only applyColours() writes them.
    property color currentColor
    property color currentBorderColor
    property color currentTextColor

    implicitWidth: calculatedWidth
    implicitHeight: calculatedHeight
    Layout.maximumWidth: calculatedWidth
    Layout.maximumHeight: calculatedHeight
    padding: 0
    hoverEnabled: !Utils.touchScreen()

    objectName: locator
    Accessible.role: Locator.role(Accessible.Button)
    Accessible.name: Locator.name(locator)

    function setColours(fill, border, text) {
        currentColor = fill
        currentBorderColor = border
        currentTextColor = text
    }
    function showHover() { setColours(hoverColor, hoverBorderColor, hoverTextColor) }
    function showPressed() { setColours(pressedColor, pressedBorderColor, pressedTextColor) }
    function showDefault() { setColours(defaultColor, defaultBorderColor, defaultTextColor) }

    // The state first named wins: hover before press on enable and hover events.
    function applyHoverFirst() {
        if (!enabled)
            setColours(disabledColor, disabledBorderColor, disabledTextColor)
        else if (hovered)
            showHover()
        else if (pressed)
            showPressed()
        else
            showDefault()
    }

    onEnabledChanged: applyHoverFirst()
    onHoveredChanged: {
        if (enabled)
            applyHoverFirst()
    }
    onPressedChanged: {
        if (!enabled)
            return
        if (pressed)
            showPressed()
        else if (hovered)
            showHover()
        else
            showDefault()
    }
    // A button made disabled starts with the disabled colours.
    Component.onCompleted: applyHoverFirst()

    TextMetrics {
        id: metrics
        font: label.font
        text: button.text
    }

    contentItem: Text {
        id: label
        text: button.text
        font.family: button.customFont.name
        font.pixelSize: Utils.scaleFont(Style.pixelSize(button.size))
        color: button.currentTextColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        color: button.currentColor
        border.color: button.currentBorderColor
        border.width: button.borderWidth
        radius: button.radius
    }
}
