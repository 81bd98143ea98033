import QtQuick 2.15
import Nuvel 1.0
import "qrc:/qml"
import "../scenes/Probes.js" as Probes

// A forced update 45 % downloaded: the bar fills to 45 % of its track.
Rectangle {
    id: scene
    color: Style.dark

    readonly property Item track: panel.findTrack(panel)
    // Mapping is not a binding by itself: the geometry read here makes it one.
    readonly property point origin: track && track.width + track.y + track.parent.y + track.parent.parent.y >= 0
                                    ? track.mapToItem(scene, 0, track.height / 2) : Qt.point(0, 0)
    // Just inside and just beyond the fill's end, and the track's start.
    property var probes: track ? [[Math.round(origin.x + 2), Math.round(origin.y), Probes.opaque(Style.progressBarForegroundColor), 3],
                                  [Math.round(origin.x + track.width * 0.44), Math.round(origin.y),
                                   Probes.opaque(Style.progressBarForegroundColor), 3],
                                  [Math.round(origin.x + track.width * 0.46), Math.round(origin.y),
                                   Probes.opaque(Style.progressBarBackgroundColor), 3]]
                               : []

    Component.onCompleted: {
        Receiver.version.forcedUpdate = true
        Receiver.version.updateAvailable = true
        Receiver.version.downloading = true
        Receiver.version.downloadSize = 200 * 1024 * 1024
        Receiver.version.downloadBytesReceived = 90 * 1024 * 1024
    }

    UpdatePanel {
        id: panel
        anchors.fill: parent

        function findTrack(item) {
            if (item.objectName === "updateProgressTrack")
                return item
            for (var i = 0; i < item.children.length; ++i) {
                var found = findTrack(item.children[i])
                if (found)
                    return found
            }
            return null
        }
    }
}
