import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml"

// The layout-debugging keys; the meeting identifier only in full-screen views.
TestCase {
    id: testCase
    name: "ShortCuts"
    when: windowShown

    ShortCuts {}

    readonly property int keys: Qt.ControlModifier | Qt.ShiftModifier

    function test_flags_toggle() {
        var flags = [[Qt.Key_H, "helpers"], [Qt.Key_F, "fpsIndicators"], [Qt.Key_S, "stats"]]
        for (var i = 0; i < flags.length; ++i) {
            var before = States[flags[i][1]]
            keyClick(flags[i][0], keys)
            compare(States[flags[i][1]], !before, flags[i][1])
            keyClick(flags[i][0], keys)
            compare(States[flags[i][1]], before, flags[i][1])
        }
    }

    function test_meeting_id_data() {
        return [
            {tag: "presenter, full screen", state: "Presenter", fullScreen: true, toggles: true},
            {tag: "whiteboard, full screen", state: "WhiteBoard", fullScreen: true, toggles: true},
            {tag: "video, full screen", state: "VideoPlayer", fullScreen: true, toggles: true},
            {tag: "web page, full screen", state: "WebBrowser", fullScreen: true, toggles: true},
            {tag: "presenter with the left bar", state: "Presenter", fullScreen: false, toggles: false},
            {tag: "home", state: "Home", fullScreen: false, toggles: false},
            {tag: "split view", state: "SplitViewForTwo", fullScreen: true, toggles: false},
        ]
    }

    function test_meeting_id(row) {
        States.state = row.state
        States.fullScreen = row.fullScreen
        States.showMeetingID = true
        keyClick(Qt.Key_M, keys)
        compare(States.showMeetingID, !row.toggles)
    }
}
