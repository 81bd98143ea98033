import QtQuick 2.15
import QtTest 1.15
import Nuvel 1.0
import "qrc:/qml"

// The statistics overlays, the volume states and the whiteboard view on the
// program's real types: real sessions, the real meeting with its whiteboard
// session and media list, the real canvas.
TestCase {
    id: testCase
    name: "Views"
    width: 1600
    height: 900
    visible: true
    when: windowShown

    property var made: []

    function init() {
        States.stats = false
        States.fpsIndicators = false
        States.fullScreen = true
        States.wbTool = WhiteBoardManager.ToolPen
        States.wbColor = States.penBlack
        Receiver.settings.lobbyMode = false
        made = []
    }

    function cleanup() {
        for (var i = 0; i < made.length; ++i)
            fixture.dropSession(made[i])
        made = []
        Receiver.meeting.speakersEnabled = true
        Receiver.meeting.volume = 0.5
    }

    function session(node) {
        var s = fixture.makeSession(node)
        made.push(s)
        return s
    }

    Component {
        id: statsBlock
        SessionStats {}
    }

    Component {
        id: fpsLabel
        FpsIndicator {}
    }

    Component {
        id: statsPanel
        StatsPanel {}
    }

    Component {
        id: whiteBoard
        WhiteBoardPanel {
            width: 1600
            height: 900
        }
    }

    // Statistics

    function test_the_header_names_the_connection_data() {
        return [
            {tag: "local web client", node: {deviceType: "webapp", webSocket: true},
             header: "Ann | WebSocket | WebRTC | Mediaflux"},
            {tag: "cloud web client", node: {deviceType: "webapp", webSocket: false},
             header: "Ann | XMPP | WebRTC | Mediaflux"},
            {tag: "desktop, drawn on a surface", node: {deviceType: "desktop", webSocket: true}, surface: 1,
             header: "Ann | WebSocket | WebRTC | Surface"},
            {tag: "AirPlay", node: {deviceType: "airplay"}, header: "Ann | WebSocket | Airplay | Mediaflux"},
            {tag: "Miracast", node: {deviceType: "miracast"}, header: "Ann | WebSocket | Miracast | Mediaflux"},
            {tag: "Google Cast", node: {deviceType: "googleCast"}, header: "Ann | WebSocket | GoogleCast | Mediaflux"},
        ]
    }

    function test_the_header_names_the_connection(data) {
        States.stats = true
        var node = {uid: "a1", name: "Ann"}
        for (var key in data.node)
            node[key] = data.node[key]
        var s = session(node)
        if (data.surface)
            s.surfaceRendering = data.surface
        var block = createTemporaryObject(statsBlock, testCase, {session: s})
        compare(findChild(block, "txtSessionStatsHeader").text, data.header)
        verify(block.visible)
        verify(!findChild(block, "txtSessionStatsScreen").visible)
        States.stats = false
        verify(!block.visible)
    }

    function test_statistics_texts_and_names_show_as_written() {
        States.stats = true
        var name = '<a href="http://x/">x</a>'
        var s = session({uid: "a2", name: name, deviceType: "webapp", webSocket: true})
        s.setStats("rtt <b>5</b>", "")
        var block = createTemporaryObject(statsBlock, testCase, {session: s})
        var header = findChild(block, "txtSessionStatsHeader")
        compare(header.text, name + " | WebSocket | WebRTC | Mediaflux")
        compare(header.textFormat, Text.PlainText)
        var screen = findChild(block, "txtSessionStatsScreen")
        verify(screen.visible)
        compare(screen.text, "<b>Screen:</b> rtt &lt;b&gt;5&lt;/b&gt;")
        verify(!findChild(block, "txtSessionStatsAudio").visible)
        s.setStats("", "loss 0")
        verify(!screen.visible)
        compare(findChild(block, "txtSessionStatsAudio").text, "<b>AudioLoopback:</b> loss 0")
    }

    function test_frame_rate_and_latency_data() {
        return [
            {tag: "rates and latencies", frames: [[30, 40], [30, 50], [33, 60]],
             text: "[ videoOutput FPS: 31.00 Latency:50.00ms ]"},
            {tag: "no latency", frames: [[30, 0], [30, -1], [33, 0]], text: "[ videoOutput FPS: 31.00 ]"},
            {tag: "one frame", frames: [[25, 10]], text: "[ videoOutput FPS: 25.00 Latency:10.00ms ]"},
        ]
    }

    function test_frame_rate_and_latency(data) {
        var s = session({uid: "f1", name: "Ann", deviceType: "webapp"})
        var label = createTemporaryObject(fpsLabel, testCase, {videoOutput: s})
        s.frameStats(60, 10)
        verify(!label.visible)
        States.fpsIndicators = true
        for (var i = 0; i < data.frames.length; ++i)
            s.frameStats(data.frames[i][0], data.frames[i][1])
        verify(label.visible)
        compare(findChild(label, "txtFpsIndicator").text, data.text)
    }

    function test_the_301st_frame_resets() {
        States.fpsIndicators = true
        var s = session({uid: "f2", name: "Ann", deviceType: "webapp"})
        var label = createTemporaryObject(fpsLabel, testCase, {videoOutput: s})
        for (var i = 0; i < 300; ++i)
            s.frameStats(10, 0)
        compare(label.frameCount, 300)
        s.frameStats(40, 0)
        compare(label.frameCount, 0)
        s.frameStats(20, 0)
        compare(findChild(label, "txtFpsIndicator").text, "[ videoOutput FPS: 20.00 ]")
        // Another session starts afresh, hidden until its first statistics.
        var other = session({uid: "f3", name: "Bob", deviceType: "webapp"})
        label.videoOutput = other
        verify(!label.visible)
        compare(label.frameCount, 0)
        other.frameStats(5, 0)
        verify(label.visible)
    }

    function test_the_lobby_box() {
        States.stats = true
        Receiver.settings.lobbyMode = true
        var panel = createTemporaryObject(statsPanel, testCase)
        verify(findChild(panel, "pnlStatsLobby").visible)
        verify(!findChild(panel, "lstStats").visible)
        compare(findChild(panel, "lstStats").model, null)
        var lines = []
        for (var i = 0; i < 4; ++i)
            lines.push(findChild(panel, "txtStatsLobby" + i).text)
        compare(lines, ["<b>Lobby size: </b>" + Receiver.config.lobbyUserLimit(),
                        "<b>Current sessions connected: </b>" + Receiver.meeting.sessions.count,
                        "<b>XMPP clients: </b>" + Receiver.meeting.sessions.xmppSessions.numItems,
                        "<b>WebSocket clients: </b>" + Receiver.meeting.sessions.webSocketSessions.numItems])
        compare(Receiver.config.lobbyUserLimit(), 100)
        Receiver.settings.lobbyMode = false
        verify(!findChild(panel, "pnlStatsLobby").visible)
        verify(findChild(panel, "lstStats").visible)
        compare(findChild(panel, "lstStats").model, Receiver.meeting.sessions)
    }

    // Volume

    function test_volume_states_data() {
        return [
            {tag: "0.5", volume: 0.5, speakers: true, state: "volumeLowSate"},
            {tag: "0.51", volume: 0.51, speakers: true, state: "volumeHighState"},
            {tag: "1.0", volume: 1.0, speakers: true, state: "volumeHighState"},
            {tag: "0.01", volume: 0.01, speakers: true, state: "volumeLowSate"},
            {tag: "0.0", volume: 0.0, speakers: true, state: ""},
            {tag: "speakers off", volume: 0.8, speakers: false, state: ""},
        ]
    }

    function test_volume_states(data) {
        Receiver.meeting.speakersEnabled = data.speakers
        Receiver.meeting.volume = data.volume
        compare(VolumeStates.state, data.state)
    }

    Component {
        id: volumeHost
        Item {
            width: 100
            height: 90
            property alias popup: popup
            VolumePanel { id: popup; opener: parent }
        }
    }

    function test_the_popup_writes_the_volume() {
        Receiver.meeting.volume = 0.5
        var host = createTemporaryObject(volumeHost, testCase)
        host.popup.open()
        tryCompare(host.popup, "opened", true)
        var slider = findChild(host.popup.contentItem, "sldLeftBarVolume")
        fuzzyCompare(slider.value, 0.5, 1e-6)
        slider.value = 0.9
        fuzzyCompare(Receiver.meeting.volume, 0.9, 1e-6)
        compare(VolumeStates.state, "volumeHighState")
        var mute = findChild(host.popup.contentItem, "btnLeftBarMuteUnmuteVolume")
        verify(String(mute.defaultImage).endsWith(Assets.iconVolumeHighSelected.split("/").pop()))
        waitForRendering(host.popup.contentItem)
        mouseClick(mute)
        compare(Receiver.meeting.speakersEnabled, false)
        compare(VolumeStates.state, "")
        compare(host.popup.volumeState, "")
        verify(String(mute.defaultImage).endsWith(Assets.iconVolumeOffSelected.split("/").pop()))
    }

    // Whiteboard

    function makeBoard() {
        var board = Receiver.meeting.sessions.whiteboardSession
        verify(board)
        Receiver.meeting.setPresenter(-1)
        var panel = createTemporaryObject(whiteBoard, testCase)
        // The meeting settles its presenter through the real-time layer.
        tryCompare(Receiver.meeting, "presenter", board, 10000)
        waitForRendering(panel)
        return panel
    }

    function test_the_board_fits_the_area() {
        var panel = makeBoard()
        var canvas = panel.canvas
        compare(Receiver.meeting.sessions.whiteboardSession.size, Qt.size(1920, 1080))
        compare(canvas.width, 1920)
        compare(canvas.height, 1080)
        fuzzyCompare(canvas.scale, 1600 / 1920, 1e-6)
    }

    function test_a_stroke_lands_on_the_board() {
        var panel = makeBoard()
        var board = Receiver.meeting.sessions.whiteboardSession
        var canvas = panel.canvas
        var before = fixture.boardShapes(board)
        var origin = canvas.mapToGlobal(0, 0)
        canvas.penPressed(Qt.point(origin.x + 100, origin.y + 100))
        canvas.penMoved(Qt.point(origin.x + 200, origin.y + 150))
        canvas.penMoved(Qt.point(origin.x + 300, origin.y + 200))
        canvas.penReleased(Qt.point(origin.x + 300, origin.y + 200))
        tryVerify(function() { return fixture.boardShapes(board) === before + 1 }, 5000)
        wait(100)
        compare(fixture.boardShapes(board), before + 1)
        // Outside the board nothing is drawn.
        canvas.penPressed(Qt.point(origin.x - 10, origin.y + 100))
        canvas.penMoved(Qt.point(origin.x + 200, origin.y + 150))
        canvas.penReleased(Qt.point(origin.x + 200, origin.y + 150))
        wait(200)
        compare(fixture.boardShapes(board), before + 1)
        Receiver.meeting.clearWhiteboard()
    }

    Instantiator {
        id: listed
        model: Receiver.meeting.mediaList.files
        delegate: QtObject { readonly property string name: model.name }
    }

    function test_capture_shares_the_board() {
        makeBoard()
        var count = Receiver.meeting.mediaList.files.count
        States.whiteboardCapture()
        tryCompare(Receiver.meeting.mediaList.files, "count", count + 1, 10000)
        var name = listed.objectAt(listed.count - 1).name
        var pattern = new RegExp("^" + Qt.application.name + "-screenshot-\\d{4}-\\d{2}-\\d{2}-\\d{2}-\\d{2}-\\d{2}\\.png$")
        verify(pattern.test(name), name)
    }
}
