import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml"

// Closes itself 2000 ms after opening; a second show while open changes nothing.
Item {
    width: 800
    height: 600

    SuccessPopup {
        id: popup
    }

    TestCase {
        name: "SuccessPopup"
        when: windowShown

        function test_closes_after_two_seconds_and_ignores_a_second_show() {
            fixture.markLog()
            var opened = Date.now()
            popup.show("First", "Sub")
            verify(popup.visible)
            wait(500)
            popup.show("Second", "")
            compare(fixture.logCount("SuccessPopup already opened Second"), 1)
            compare(popup.title, "First")
            compare(popup.subtitle, "Sub")
            tryCompare(popup, "visible", false, 6000)
            var shown = Date.now() - opened
            verify(shown >= 1900, "closed after " + shown + " ms")
            // Closed, it takes the next one.
            popup.show("Third")
            verify(popup.visible)
            compare(popup.title, "Third")
            compare(popup.subtitle, "")
            tryCompare(popup, "visible", false, 6000)
        }
    }
}
