import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml"

Item {
    width: 800
    height: 600

    Toast {
        id: toast
    }

    TestCase {
        name: "Toast"
        when: windowShown

        function cleanup() {
            toast.show("")
        }

        function test_a_second_message_replaces_the_first_at_once() {
            toast.show("One")
            tryCompare(toast, "opacity", 1, 2000)
            toast.show("Two")
            compare(toast.text, "Two")
            verify(toast.visible)
            // The second fades in anew.
            verify(toast.opacity < 1)
            tryCompare(toast, "opacity", 1, 2000)
        }

        function test_an_empty_text_closes_and_shows_nothing() {
            toast.show("One")
            verify(toast.visible)
            toast.show("")
            compare(toast.visible, false)
            compare(toast.text, "One")
            wait(400)
            compare(toast.visible, false)
        }

        function test_gone_after_fade_in_display_and_fade_out() {
            var shown = Date.now()
            toast.show("Short")
            wait(3000)
            verify(toast.visible, "still shown after 3000 ms")
            tryCompare(toast, "visible", false, 3 * 3600)
            var gone = Date.now() - shown
            verify(gone >= 3500, "gone after " + gone + " ms")
            compare(toast.opacity, 0)
        }
    }
}
