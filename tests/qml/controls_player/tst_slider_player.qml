import QtQuick 2.15
import QtTest 1.15
import Nuvel 1.0
import "qrc:/qml"

// The slider over the receiver's own player playing a 12 s clip into the pulse rig.
Item {
    id: root
    width: 800
    height: 200

    Component {
        id: sliderComponent
        ProgressSlider {
            x: 100
            y: 80
            width: 600
        }
    }

    TestCase {
        name: "ProgressSliderPlayer"
        when: windowShown

        // A paused seek lands on a picture: within one frame at 25 a second.
        readonly property real frameUs: 40000
        property var player: null
        property string clip: ""

        function initTestCase() {
            fixture.createLocalSession()
            player = Receiver.meeting.sessions.localSession.player
            verify(player)
            clip = fixture.makeClip()
            verify(clip !== "")
        }

        function handleCentre(slider) {
            return slider.leftPadding + slider.visualPosition * (slider.availableWidth - slider.handle.width)
                    + slider.handle.width / 2
        }

        function test_follows_and_drives_the_player() {
            var slider = createTemporaryObject(sliderComponent, root)
            compare(slider.player, player)
            player.source = clip
            tryCompare(player, "playerState", QTMediafluxPlayer.PLAYER_PLAYING, 30000)
            // The container's duration: 12 s within a frame.
            tryVerify(function() { return Math.abs(slider.to - 12000) * 1000 <= frameUs }, 10000, "to " + slider.to)
            compare(slider.to, player.duration / 1000)
            // The playing clip moves the handle.
            tryVerify(function() { return slider.value > 0 }, 10000)

            // A move of the handle seeks the paused player there.
            player.mediaPause()
            slider.value = 6000
            tryVerify(function() { return Math.abs(player.elapsedTime() - 6000000) <= frameUs }, 10000,
                      "at " + player.elapsedTime())

            // While the handle is held, the playing clip's times leave it where it is.
            mousePress(slider, handleCentre(slider), slider.height / 2)
            verify(slider.pressed)
            var held = slider.value
            player.mediaPlay()
            tryVerify(function() { return player.elapsedTime() > 6000000 + 1000000 }, 10000)
            compare(slider.value, held)
            mouseRelease(slider, handleCentre(slider), slider.height / 2)
            tryVerify(function() { return slider.value > held + 500 }, 10000)

            // Stopped, the handle goes back to the start.
            player.mediaStop()
            tryCompare(slider, "value", 0, 10000)
        }
    }
}
