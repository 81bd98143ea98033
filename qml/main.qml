import QtQuick 2.15
import QtQuick.Window 2.15
import Mediaflux 1.0
import Nuvel 1.0
import "."

Window {
    id: mainWindow
    visible: true
    visibility: Window.FullScreen
    color: "#101820"
    title: Qt.application.name

    property bool closingReceiver: false

    // Shown by the floating window manager while the main window is out of the way.
    Window {
        id: floatingWindow
        objectName: "floatingWindow"
        transientParent: null
        flags: Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
        width: 320
        height: 96
        visible: false
        color: "#101820"

        Column {
            anchors.centerIn: parent
            Text {
                color: "white"
                text: Receiver.receiverName
            }
            Text {
                color: "white"
                text: Receiver.meeting.id + (Receiver.meeting.pin ? "  " + Strings.pin + " " + Receiver.meeting.pin : "")
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: Receiver.floatingWindow.moveToFront()
        }
    }

    Component.onCompleted: {
        Receiver.floatingWindow.mainWindow = mainWindow
        Receiver.floatingWindow.floatingWindow = floatingWindow
        Receiver.open()
        Receiver.resetMeeting()
    }

    // The window stays until the meeting has closed in order; then the application quits.
    onClosing: function(close) {
        close.accepted = false
        if (closingReceiver)
            return
        closingReceiver = true
        Receiver.floatingWindow.mainWindow = null
        Receiver.floatingWindow.floatingWindow = null
        Receiver.close()
    }

    Connections {
        target: Receiver
        function onClosed() { Qt.quit() }
    }

    // One surface per added session, shown while its session presents.
    Item {
        id: surfaceOutputList
        anchors.fill: parent
    }

    Component {
        id: screenOutput
        QVQTSurfaceItem {
            property string uid
            property var session: null
            property bool makePresenter: false
            anchors.fill: parent
            visible: session !== null && Receiver.meeting.presenter === session
            onNativeSurfaceChanged: {
                if (!session)
                    return
                session.setSurfaceItem(this)
                if (makePresenter) {
                    Receiver.meeting.mediaList.stopPlayingAllMedia()
                    Receiver.meeting.setPresenter(session)
                }
            }
        }
    }

    Connections {
        target: Receiver.meeting
        function onSessionAdded(session, uid, makePresenter) {
            if (uid === "")
                return
            if (makePresenter)
                Receiver.floatingWindow.moveToFront()
            screenOutput.createObject(surfaceOutputList, {
                uid: uid, session: session, makePresenter: makePresenter, source: session.getSource("screen")
            })
        }
        // The presenter draws on its own output, whichever kind of session it is.
        function onPresenterChanged() {
            var presenter = Receiver.meeting.presenter
            if (!presenter)
                return
            for (var i = 0; i < surfaceOutputList.children.length; ++i) {
                var output = surfaceOutputList.children[i]
                if (output.session === presenter) {
                    presenter.setSurfaceItem(output)
                    return
                }
            }
        }
        function onSessionRemoved(uid) {
            if (uid === "")
                return
            for (var i = 0; i < surfaceOutputList.children.length; ++i) {
                var output = surfaceOutputList.children[i]
                if (output.uid === uid) {
                    output.destroy()
                    return
                }
            }
        }
    }
}
