import QtQuick 2.15
import QtQuick.Window 2.15
import Nuvel 1.0
import Mediaflux 1.0

Window {
    id: mainWindow
    visible: true
    visibility: Window.FullScreen
    color: "#101820"
    title: Qt.application.name

    property bool closingReceiver: false
    // The session whose picture the surface shows.
    property var shownPresenter: null

    QVQTSurfaceItem {
        id: presenterSurface
        objectName: "presenterSurface"
        anchors.fill: parent
    }

    Connections {
        target: Receiver.meeting
        function onPresenterChanged() {
            var presenter = Receiver.meeting.presenter
            if (shownPresenter && shownPresenter !== presenter)
                shownPresenter.setSurfaceItem(null)
            shownPresenter = presenter
            if (presenter)
                presenter.setSurfaceItem(presenterSurface)
        }
    }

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
                text: Receiver.meeting.id + (Receiver.meeting.pin ? "  PIN " + Receiver.meeting.pin : "")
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
}
