import QtQuick 2.15
import QtQuick.Window 2.15
import Nuvel 1.0
import "qrc:/qml"

// The main window's layout in "Home" over the window's colour, with the
// meeting's state a scene gives. The scenes share one mock root object, so
// each sets every input it shows.
Rectangle {
    id: scene
    color: Style.dark

    property string meetingId: "0167772165"
    property int status: Meeting.MeetingIdle
    property bool online: true
    property bool internet: true
    property bool lobby: false
    // Attendee rows: [uid, name, status].
    property var rows: []
    // [objectName, colour]: a probe 8 pixels inside the item's left edge, halfway down.
    property var probeItems: []
    // Fixed probes, [x, y, colour, tolerance].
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
            var p = item.mapToItem(scene, 8, item.height / 2)
            all.push([Math.round(p.x), Math.round(p.y), probeItems[i][1], 3])
        }
        return all
    }

    // Geometry settles while the first frames are drawn; the probes follow it.
    Connections {
        target: scene.Window.window
        function onFrameSwapped() { scene.probes = scene.computeProbes() }
    }

    ListModel {
        id: attendeeRows
    }

    Component.onCompleted: {
        Receiver.version.forcedUpdate = false
        Receiver.version.updateAvailable = false
        Receiver.version.downloading = false
        Receiver.isCreatingMeeting = false
        Receiver.meeting.presenter = null
        Receiver.meeting.id = meetingId
        Receiver.meeting.pin = "4321"
        Receiver.meeting.status = status
        Receiver.system.online = online
        Receiver.system.internet = internet
        Receiver.settings.lobbyMode = lobby
        Receiver.settings.pin = true
        Receiver.settings.name = "Meeting Room 2"
        for (var i = 0; i < rows.length; ++i)
            attendeeRows.append({uid: rows[i][0], name: rows[i][1], status: rows[i][2],
                                 teacherStatus: Session.TeacherStatusNone})
        Receiver.meeting.sessions.count = rows.length
        States.state = States.homeState
        var list = find(scene, "pnlAttendeesNotEmpty")
        if (list)
            list.sessionsModel = attendeeRows
    }

    MainLayout {
        id: layout
        anchors.fill: parent
    }

    // The window-wide objects the home panel reaches.
    ModalDialog {
        id: dialog
    }
    Toast {
        id: toast
    }
}
