import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import Nuvel 1.0
import "qrc:/qml"

// The main panel in a grid state on the real meeting: the sessions a scene
// names join it (each showing a picture of its own colour), the first
// `inGrid` go into the grid, and `maximize` names one to fill the panel.
// Scenes share the program's root object, so each takes its sessions out again.
Rectangle {
    id: scene
    color: Style.dark

    // [uid, name, colour]
    property var sessions: []
    property int inGrid: 0
    property string maximize: ""
    property bool openBox: false
    // Off where a probe reads what lies under the picture.
    property bool pictures: true
    // [objectName, colour]: a probe 8 pixels inside the item's left edge, halfway down.
    property var probeItems: []
    property var probes: []
    property var joined: []

    function find(item, name) {
        if (item.objectName === name)
            return item
        for (var i = 0; i < item.children.length; ++i) {
            var found = find(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    function computeProbes() {
        var all = []
        for (var i = 0; i < probeItems.length; ++i) {
            var item = find(scene, probeItems[i][0]) || find(Overlay.overlay, probeItems[i][0])
            if (!item || !item.visible)
                continue
            var p = item.mapToItem(scene, 8, item.height / 2)
            all.push([Math.round(p.x), Math.round(p.y), probeItems[i][1], 3])
        }
        return all
    }

    Connections {
        target: scene.Window.window
        function onFrameSwapped() { scene.probes = scene.computeProbes() }
    }

    // No splash: the scene's state comes from the meeting's split view alone.
    Component.onCompleted: {
        States.state = States.homeState
        panel.active = true
        for (var i = 0; i < sessions.length; ++i)
            joined.push(grid.join(sessions[i][0], sessions[i][1]))
        Receiver.meeting.enableSplitView()
        for (var j = 0; j < inGrid; ++j)
            Receiver.meeting.addSplitView(sessions[j][0])
        if (maximize !== "")
            Receiver.meeting.setSplitViewMaximizedSession(maximize)
        feed.start()
    }
    Component.onDestruction: {
        Receiver.meeting.disableSplitView()
        for (var i = 0; i < sessions.length; ++i)
            Receiver.meeting.removeUser(sessions[i][0])
    }

    Timer {
        id: feed
        interval: 100
        repeat: true
        onTriggered: {
            for (var i = 0; i < scene.joined.length && scene.pictures; ++i)
                if (scene.joined[i])
                    scene.joined[i].fill(scene.sessions[i][2])
            if (scene.openBox && !boxOpened) {
                var bar = scene.find(scene, "pnlSplitViewBottomBar")
                if (bar) {
                    bar.inviteBox.open()
                    boxOpened = true
                }
            }
        }
        property bool boxOpened: false
    }

    Loader {
        id: panel
        anchors.fill: parent
        active: false
        sourceComponent: MainPanel {}
    }

    // The window-wide objects the views reach.
    ModalDialog {
        id: dialog
    }
    Toast {
        id: toast
    }
    SessionPanel {
        id: session
    }
}
