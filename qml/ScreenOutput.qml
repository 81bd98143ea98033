import QtQuick 2.15
import Mediaflux 1.0

// One session's screen. The home panel makes one per added session; the
// presenter and split views borrow it, so no session ever has two surfaces.
Item {
    id: output

    property string uid: ""
    property QtObject presenter: null
    readonly property alias videoOut: videoOut
    property alias source: videoOut.source
    readonly property alias frameSize: videoOut.frameSize
    readonly property alias frameRotation: videoOut.frameRotation

    objectName: "screenOutput_" + uid

    // Set, not bound: a session being destroyed nulls `presenter` from inside
    // its destructor, where dropping the source would call back into it. The
    // source goes with its session, and the surface item hears of that.
    onPresenterChanged: {
        if (presenter)
            videoOut.source = presenter.getSource("screen")
    }

    QVQTSurfaceItem {
        id: videoOut
        anchors.fill: parent
        focus: false
        rotation: frameRotation
    }
}
