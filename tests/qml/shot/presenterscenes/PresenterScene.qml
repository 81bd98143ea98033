import QtQuick 2.15
import QtQuick.Window 2.15
import Nuvel 1.0
import "qrc:/qml"

// The main window's layout in "Presenter" or "WhiteBoard" with the bar shown,
// over a mock presenter a scene describes. The scenes share one mock root
// object, so each sets every input it shows.
Rectangle {
    id: scene
    color: Style.dark

    property int presenterType: Session.SessionTypeWebApp
    property bool screenEnabled: true
    property bool lobby: false
    property bool stats: false
    property bool fps: false
    property bool penPopup: false
    // [objectName, colour, inset]: a probe `inset` (8 unless given) pixels inside
    // the item's left edge, halfway down.
    property var probeItems: []
    property var fixedProbes: []
    property var probes: []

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
        var all = fixedProbes.slice()
        for (var i = 0; i < probeItems.length; ++i) {
            var item = find(scene, probeItems[i][0])
            if (!item || !item.visible)
                continue
            var p = item.mapToItem(scene, probeItems[i].length > 2 ? probeItems[i][2] : 8, item.height / 2)
            all.push([Math.round(p.x), Math.round(p.y), probeItems[i][1], 3])
        }
        return all
    }

    Connections {
        target: scene.Window.window
        function onFrameSwapped() { scene.probes = scene.computeProbes() }
    }

    Session {
        id: presenter
        uid: "u1"
        name: scene.presenterType === Session.SessionTypeWhiteboard ? "Whiteboard" : "Ann Smith"
        type: scene.presenterType
        screenEnabled: scene.screenEnabled
        size: Qt.size(1920, 1080)
    }

    Component.onCompleted: {
        Receiver.version.forcedUpdate = false
        Receiver.version.updateAvailable = false
        Receiver.isCreatingMeeting = false
        Receiver.meeting.id = "0167772165"
        Receiver.meeting.pin = "4321"
        Receiver.meeting.status = Meeting.MeetingPresenting
        Receiver.system.online = true
        Receiver.system.outputDevice = "speakers"
        Receiver.settings.lobbyMode = scene.lobby
        Receiver.settings.pin = true
        Receiver.settings.name = "Meeting Room 2"
        Receiver.meeting.presenter = presenter
        States.stats = scene.stats
        States.fpsIndicators = scene.fps
        // The bar and the left bar show.
        States.fullScreen = false
        if (scene.fps)
            presenter.frameStats(30, 40)
    }

    MainLayout {
        id: layout
        anchors.fill: parent
    }

    // Pop-ups open once the scene stands in its window.
    Timer {
        running: scene.penPopup
        interval: 0
        onTriggered: {
            // The pen button stands in the drawing tools, which hold its popup.
            scene.find(layout, "LeftBarPen").parent.penPanel.open()
        }
    }

    ModalDialog {
        id: dialog
    }
    Toast {
        id: toast
    }
}
