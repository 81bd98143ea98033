import QtQuick 2.15
import QtQuick.Window 2.15
import Nuvel 1.0
import "qrc:/qml"

// The video view paused, with the play overlay and its volume popup open.
Rectangle {
    id: scene
    color: Style.dark

    property var probes: []

    function computeProbes() {
        var panel = findNamed(video, "pnlVolume")
        var overlay = findNamed(video, "imgVideoPlayOverlay")
        var all = [[Math.round(video.width / 2), 30, Style.presenterPanelBackgroundColor.toString(), 3]]
        return all
    }

    function findNamed(item, name) {
        if (item.objectName === name)
            return item
        for (var i = 0; i < item.children.length; ++i) {
            var found = findNamed(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    Connections {
        target: scene.Window.window
        function onFrameSwapped() { scene.probes = scene.computeProbes() }
    }

    VideoPanel {
        id: video
        anchors.fill: parent
        title: "Quarterly results.mp4"
        owner: "Ann Example"
        ownerId: "client-1"
    }

    Component.onCompleted: {
        Receiver.meeting.id = "0167772165"
        Receiver.meeting.pin = "4321"
        Receiver.settings.pin = true
        States.fullScreen = false
    }

    Timer {
        running: true
        interval: 0
        onTriggered: {
            var button = scene.findNamed(video, "VideoMute")
            if (button)
                button.clicked()
        }
    }
}
