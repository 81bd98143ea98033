import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml"

// The pairing code's countdown.
Item {
    width: 1200
    height: 900

    ModalBriscaPinDialog {
        id: pin
    }

    // What a code looks like shown as it is, in the code's own font.
    Text {
        id: literal
        visible: false
        textFormat: Text.PlainText
    }

    TestCase {
        name: "ModalBriscaPinDialog"
        when: windowShown

        function cleanup() {
            pin.closeDialog()
            tryCompare(pin, "visible", false)
        }

        function test_format_data() {
            return [
                { tag: "300", seconds: 299, text: "4:59" },
                { tag: "60", seconds: 60, text: "1:00" },
                { tag: "61", seconds: 61, text: "1:01" },
                { tag: "59", seconds: 59, text: "59" },
                { tag: "9", seconds: 9, text: "09" },
                { tag: "600", seconds: 600, text: "10:00" }
            ]
        }

        function test_format(data) {
            compare(pin.formatTime(data.seconds), data.text)
        }

        Component {
            id: fresh
            ModalBriscaPinDialog {}
        }

        function test_starts_one_second_down() {
            var unset = createTemporaryObject(fresh, parent)
            compare(unset.code, "####")
            compare(unset.time, "##:##")
            compare(unset.timeout, 300)
            pin.show("1234", 300)
            verify(pin.visible)
            compare(pin.code, "1234")
            compare(pin.time, "4:59")
        }

        function test_counts_down_from_a_minute() {
            pin.show("1234", 61)
            compare(pin.time, "1:00")
            tryCompare(pin, "time", "59", 3000)
        }

        // The second request arrives 900 ms in: the tick comes 100 ms later, not 1000.
        function test_a_second_request_keeps_the_timer() {
            pin.show("1111", 300)
            wait(900)
            pin.show("2222", 61)
            var replaced = Date.now()
            compare(pin.code, "2222")
            compare(pin.time, "1:00")
            tryCompare(pin, "time", "59", 3000)
            // A restarted timer could not tick before 1000 ms; the kept one is
            // due at 100 ms, late only by the machine's load.
            var tick = Date.now() - replaced
            verify(tick < 1000, "next tick after " + tick + " ms")
        }

        function test_closes_at_zero() {
            var shown = Date.now()
            pin.show("1", 3)
            compare(pin.time, "02")
            tryCompare(pin, "time", "01", 3000)
            tryCompare(pin, "visible", false, 6000)
            var open = Date.now() - shown
            verify(open >= 1800, "closed after " + open + " ms")
        }

        // A time-out of a second or less, or none at all, leaves no count to show.
        function test_no_time_left_data() {
            return [
                { tag: "1", timeout: 1, open: false },
                { tag: "0", timeout: 0, open: false },
                { tag: "-5", timeout: -5, open: false },
                { tag: "0.5", timeout: 0.5, open: false },
                { tag: "undefined", timeout: undefined, open: false },
                { tag: "0 while open", timeout: 0, open: true }
            ]
        }

        function test_no_time_left(data) {
            if (data.open) {
                pin.show("1111", 300)
                verify(pin.opened)
            }
            pin.show("1234", data.timeout)
            verify(!pin.opened, "opened with time-out " + data.timeout)
            tryCompare(pin, "visible", false, 1000)
            compare(pin.time, "00")
        }

        // The code is the service's text; markup in it is shown, not applied.
        function test_code_is_plain_text_data() {
            return [
                { tag: "line break", code: "12<br>34" },
                { tag: "bold", code: "<b>1234</b>" },
                { tag: "entity", code: "12&amp;34" },
                { tag: "image", code: "<img src=\"x.png\">1234" }
            ]
        }

        function test_code_is_plain_text(data) {
            pin.show(data.code, 300)
            var shown = findChild(pin.contentItem, "txtBriscaPinDialogCode")
            verify(shown)
            compare(shown.text, data.code)
            literal.font = shown.font
            literal.text = data.code
            compare(shown.lineCount, 1)
            compare(shown.contentWidth, literal.contentWidth)
        }

        function test_close_image() {
            pin.show("1234", 300)
            var close = findChild(pin.contentItem, "imgBriscaPinDialogClose")
            verify(close)
            mouseClick(close)
            tryCompare(pin, "visible", false)
            // Closed, the next request starts a fresh count.
            pin.show("5678", 61)
            compare(pin.time, "1:00")
            tryCompare(pin, "time", "59", 3000)
        }
    }
}
