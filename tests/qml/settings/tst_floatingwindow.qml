import QtQuick 2.15
import QtTest 1.15
import Nuvel 1.0
import Screen 1.0
import "qrc:/qml"

// The floating window on the rig's 1920x1080 screen, placed and dragged as X
// sees it (xwininfo, xdotool), over the real settings and meeting.
TestCase {
    id: testCase
    name: "FloatingWindow"
    when: windowShown

    property var floating: null
    property string storedName: ""
    property bool storedPin: false

    Component {
        id: floatingComponent
        FloatingWindow {}
    }

    function initTestCase() {
        storedName = Receiver.settings.name
        storedPin = Receiver.settings.pin
    }

    function init() {
        floating = createTemporaryObject(floatingComponent, testCase)
        verify(floating)
        floating.visible = true
        waitForRendering(floating.contentItem)
        tryVerify(function() { return geometry().x === floating.x })
    }

    function cleanup() {
        Receiver.receiverName = storedName
        Receiver.settings.pin = storedPin
    }

    // The window's place on the screen, as X reports it.
    function geometry() {
        var text = fixture.runTool("xwininfo", ["-id", fixture.windowId(floating)])
        var x = /Absolute upper-left X:\s+(-?\d+)/.exec(text)
        var y = /Absolute upper-left Y:\s+(-?\d+)/.exec(text)
        return {x: x ? parseInt(x[1]) : NaN, y: y ? parseInt(y[1]) : NaN}
    }

    function drag(fromX, fromY, toX, toY) {
        fixture.runTool("xdotool", ["mousemove", String(fromX), String(fromY), "mousedown", "1"])
        var steps = 12
        for (var i = 1; i <= steps; ++i) {
            fixture.runTool("xdotool", ["mousemove", String(Math.round(fromX + (toX - fromX) * i / steps)),
                                        String(Math.round(fromY + (toY - fromY) * i / steps))])
            wait(30)
        }
        fixture.runTool("xdotool", ["mouseup", "1"])
    }

    function test_it_starts_at_the_top_right() {
        compare(Utils.availableWidth(), 1920)
        var box = floating.contentBox
        var place = geometry()
        compare(place.x, 1920 - box.width - Style.floatingWindowDropShadowSize - 24)
        compare(place.y, 24)
        compare(floating.width, box.width + 2 * Style.floatingWindowDropShadowSize)
    }

    function test_a_drag_past_an_edge_stops_at_it_data() {
        return [{tag: "right", dx: 1, dy: 0}, {tag: "bottom", dx: 0, dy: 1}, {tag: "bottom right", dx: 1, dy: 1}]
    }

    function test_a_drag_past_an_edge_stops_at_it(data) {
        var box = floating.contentBox
        var start = geometry()
        // Pressed on the drag handle's side of the content box.
        var pressX = start.x + box.x + 4
        var pressY = start.y + box.y + 4
        drag(pressX, pressY, data.dx ? 1919 : pressX, data.dy ? 1079 : pressY)
        var rightEdge = 1920 - box.width - box.x
        var bottomEdge = 1080 - box.height - box.y
        tryVerify(function() { return geometry().x === (data.dx ? rightEdge : start.x) }, 5000,
                  "x " + geometry().x + ", wanted " + (data.dx ? rightEdge : start.x))
        tryVerify(function() { return geometry().y === (data.dy ? bottomEdge : start.y) }, 5000,
                  "y " + geometry().y + ", wanted " + (data.dy ? bottomEdge : start.y))
        // The content box's edge is the screen's edge.
        var place = geometry()
        if (data.dx)
            compare(place.x + box.x + box.width, 1920)
        if (data.dy)
            compare(place.y + box.y + box.height, 1080)
    }

    function test_renaming_the_receiver_shows_the_new_name_at_once() {
        Receiver.receiverName = "Floating Room"
        compare(findChild(floating.contentItem, "txtFloatingWindowName").text, "Floating Room")
    }

    function test_without_the_pin_setting_only_the_meeting_shows() {
        Receiver.settings.pin = true
        verify(findChild(floating.contentItem, "txtFloatingWindowPin").visible)
        verify(findChild(floating.contentItem, "imgFloatingWindowSeparator").visible)
        Receiver.settings.pin = false
        verify(findChild(floating.contentItem, "txtFloatingWindowMeeting").visible)
        compare(findChild(floating.contentItem, "txtFloatingWindowMeeting").text, Strings.meeting)
        verify(!findChild(floating.contentItem, "txtFloatingWindowPin").visible)
        verify(!findChild(floating.contentItem, "imgFloatingWindowSeparator").visible)
    }
}
