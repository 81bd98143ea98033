import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml"

// The slider against a recording player: the player's times and its stop move
// the handle without a seek; only the user's moves seek.
Item {
    id: root
    width: 800
    height: 200

    QtObject {
        id: recorder
        property real duration: 12000000
        property var seeks: []
        signal timeChanged(var elapsedUs)
        signal playerStopped()
        signal somethingElse()
        function mediaSeek(position) {
            seeks.push(position)
        }
    }

    ProgressSlider {
        id: slider
        x: 100
        y: 80
        width: 600
        player: recorder
    }

    TestCase {
        name: "ProgressSliderGuard"
        when: windowShown

        function init() {
            recorder.timeChanged(0)
            recorder.seeks = []
        }

        function test_upper_bound_in_milliseconds() {
            compare(slider.to, 12000)
        }

        function test_player_values_never_seek_data() {
            return [
                { tag: "time", act: function() { recorder.timeChanged(4500000) }, value: 4500 },
                { tag: "stop", act: function() { recorder.timeChanged(4500000); recorder.playerStopped() }, value: 0 },
                { tag: "unknown signal", act: function() { recorder.timeChanged(2000000); recorder.somethingElse() }, value: 2000 }
            ]
        }

        function test_player_values_never_seek(data) {
            data.act()
            compare(slider.value, data.value)
            compare(recorder.seeks, [])
            compare(slider.updating, false)
        }

        function test_user_moves_seek() {
            slider.value = 6000
            compare(recorder.seeks, [6000])
            // A click on the track at three quarters.
            mouseClick(slider, slider.leftPadding + slider.availableWidth * 0.75, slider.height / 2)
            compare(recorder.seeks.length, 2)
            verify(Math.abs(recorder.seeks[1] - 9000) <= 100, "seek " + recorder.seeks[1])
        }

        function test_held_handle_ignores_times() {
            var handleX = slider.leftPadding + slider.visualPosition * (slider.availableWidth - slider.handle.width)
                    + slider.handle.width / 2
            mousePress(slider, handleX, slider.height / 2)
            verify(slider.pressed)
            var held = slider.value
            var seeks = recorder.seeks.length
            recorder.timeChanged(8000000)
            compare(slider.value, held)
            mouseRelease(slider, handleX, slider.height / 2)
            compare(recorder.seeks.length, seeks)
            recorder.timeChanged(8000000)
            compare(slider.value, 8000)
        }
    }
}
