import QtQuick 2.15
import QtTest 1.15
import Screen 1.0
import "qrc:/qml"

// The button's colours after sequences of enable, hover, press, release and
// disable, with a mouse, or on a touch screen (LUMARO_TOUCH=1) where presses
// are touches and hover never shows.
Item {
    id: root
    width: 600
    height: 400

    Component {
        id: buttonComponent
        PrimaryButton {
            x: 100
            y: 100
            text: "Ok"
        }
    }

    TestCase {
        name: "CustomButton"
        when: windowShown

        readonly property bool touch: Utils.touchScreen()
        property var button: null

        readonly property var looks: ({
            "default": [Style.primaryButtonDefaultColor, Style.primaryButtonDefaultColor, Style.primaryButtonDefaultTextColor],
            "hover": [Style.primaryButtonHoverColor, Style.primaryButtonHoverColor, Style.primaryButtonHoverTextColor],
            "pressed": [Style.primaryButtonPressedColor, Style.primaryButtonPressedColor, Style.primaryButtonPressedTextColor],
            "disabled": [Style.disabledButtonDefaultColor, Style.disabledButtonDefaultColor, Style.disabledButtonTextColor]
        })

        function init() {
            mouseMove(root, 5, 5)
            button = createTemporaryObject(buttonComponent, root)
            verify(button)
        }

        function step(action) {
            var cx = button.width / 2
            var cy = button.height / 2
            if (action === "hover") {
                mouseMove(button, cx, cy)
            } else if (action === "leave") {
                mouseMove(root, 5, 5)
            } else if (action === "press") {
                if (touch)
                    touchEvent(button).press(0, button, cx, cy).commit()
                else
                    mousePress(button, cx, cy)
            } else if (action === "release") {
                if (touch)
                    touchEvent(button).release(0, button, cx, cy).commit()
                else
                    mouseRelease(button, cx, cy)
            } else if (action === "disable") {
                button.enabled = false
            } else if (action === "enable") {
                button.enabled = true
            }
        }

        function shows(look) {
            var colours = looks[look]
            return Qt.colorEqual(button.currentColor, colours[0]) && Qt.colorEqual(button.currentBorderColor, colours[1])
                    && Qt.colorEqual(button.currentTextColor, colours[2])
        }

        function lookOf() {
            for (var look in looks) {
                if (shows(look))
                    return look
            }
            return "other: " + button.currentColor + " " + button.currentBorderColor + " " + button.currentTextColor
        }

        // Each row: the steps, then the look with a mouse and on a touch screen.
        function test_events_data() {
            return [
                { tag: "nothing", steps: [], mouse: "default", touchScreen: "default" },
                { tag: "hover", steps: ["hover"], mouse: "hover", touchScreen: "default" },
                { tag: "hover, leave", steps: ["hover", "leave"], mouse: "default", touchScreen: "default" },
                { tag: "press while hovered", steps: ["hover", "press"], mouse: "pressed", touchScreen: "pressed" },
                { tag: "release while hovered", steps: ["hover", "press", "release"], mouse: "hover", touchScreen: "default" },
                { tag: "release, leave", steps: ["hover", "press", "release", "leave"], mouse: "default", touchScreen: "default" },
                { tag: "disable while hovered", steps: ["hover", "disable"], mouse: "disabled", touchScreen: "disabled" },
                { tag: "disable while pressed", steps: ["hover", "press", "disable"], mouse: "disabled", touchScreen: "disabled" },
                { tag: "hover while disabled", steps: ["disable", "hover"], mouse: "disabled", touchScreen: "disabled" },
                { tag: "enable again", steps: ["disable", "enable"], mouse: "default", touchScreen: "default" }
            ]
        }

        function test_events(data) {
            for (var i = 0; i < data.steps.length; ++i)
                step(data.steps[i])
            compare(lookOf(), touch ? data.touchScreen : data.mouse)
            if (button.pressed)
                step("release")
        }

        function test_hover_only_without_a_touch_screen() {
            compare(button.hoverEnabled, !touch)
        }

        function test_made_disabled() {
            var disabled = createTemporaryObject(buttonComponent, root, { enabled: false })
            verify(Qt.colorEqual(disabled.currentColor, Style.disabledButtonDefaultColor))
            verify(Qt.colorEqual(disabled.currentTextColor, Style.disabledButtonTextColor))
        }

        // With its text, or at the size's own width without it.
        function test_size() {
            var fitted = button.calculatedWidth
            verify(fitted > 2 * Utils.scale(Style.horizontalMarginSize(Style.buttonMedium)))
            compare(button.implicitWidth, fitted)
            button.fitToText = false
            compare(button.implicitWidth, Utils.scale(Style.buttonWidth(Style.buttonMedium)))
            compare(button.implicitHeight, Utils.scale(Style.buttonHeight(Style.buttonMedium)))
        }
    }
}
