import QtQuick 2.15
import QtTest 1.15
import Screen 1.0
import "qrc:/qml"

// The digit's square while pressed, hovered or not; the spinner turns only while shown.
Item {
    id: root
    width: 400
    height: 300

    DigitButton {
        id: digit
        x: 50
        y: 50
        text: "7"
    }
    Spinner {
        id: spinner
        x: 250
        y: 50
    }

    TestCase {
        name: "DigitButtonAndSpinner"
        when: windowShown

        function square() {
            return findChild(digit, "square")
        }

        function test_digit_square_data() {
            return [{ tag: "not hovered", hover: false }, { tag: "hovered", hover: true }]
        }

        function test_digit_square(data) {
            mouseMove(root, 5, 5)
            if (data.hover)
                mouseMove(digit, 40, 40)
            compare(square().width, Utils.scale(80))
            mousePress(digit, 40, 40)
            compare(square().width, Utils.scale(70))
            compare(square().height, Utils.scale(70))
            mouseRelease(digit, 40, 40)
            compare(square().width, Utils.scale(80))
            compare(digit.width, Utils.scale(80))
        }

        function test_spinner_turns_while_visible() {
            spinner.visible = true
            tryCompare(spinner, "turning", true)
            var image = spinner.children[0]
            var start = image.rotation
            tryVerify(function() { return image.rotation !== start }, 3000)
            spinner.visible = false
            compare(spinner.turning, false)
            spinner.visible = true
            compare(spinner.turning, true)
        }
    }
}
