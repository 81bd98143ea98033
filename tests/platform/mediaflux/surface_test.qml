import QtQuick 2.15
import Mediaflux 1.0

Rectangle {
    id: root
    property int surfaceSignals: 0
    width: 200
    height: 200
    color: "black"

    QVQTSurfaceItem {
        objectName: "surface"
        anchors.fill: parent
        source: videoSource
        rotation: frameRotation
        onNativeSurfaceChanged: root.surfaceSignals++
    }
}
