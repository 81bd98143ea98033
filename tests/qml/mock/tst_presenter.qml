import QtQuick 2.15
import QtTest 1.15
import Nuvel 1.0
import "qrc:/qml"
import "../mocks/Nuvel/Calls.js" as Calls

// The presenter view in the main window over the mock meeting, handed real
// sessions whose screens are real video sources fed frames: the canvas
// geometry, the clearing of annotation, back control's mouse and key table,
// the tool rule, the outputs it adopts and removes, pen forwarding on the real
// canvas, the toasts and the left bar's tools.
TestCase {
    id: testCase
    name: "Presenter"
    when: windowShown

    property var window: null
    property var made: []

    function init() {
        Receiver.meeting.sessionsFiltered = fixture.resetSessions()
        Receiver.meeting.sessions.count = 0
        Receiver.meeting.presenter = null
        Receiver.meeting.id = "ABCDEFGH"
        Receiver.meeting.pin = "4321"
        Receiver.settings.lobbyMode = false
        Receiver.settings.moderatorMode = false
        Receiver.settings.pin = true
        Receiver.settings.cameraEnable = false
        Receiver.isCreatingMeeting = false
        Receiver.system.online = true
        Receiver.system.outputDevice = "rig_sink"
        Receiver.version.updateAvailable = false
        Receiver.version.forcedUpdate = false
        States.stats = false
        States.fpsIndicators = false
        States.wbColor = States.penBlack
        States.state = States.welcomeState
        Receiver.meeting.status = Meeting.MeetingCreating
        var component = Qt.createComponent("qrc:/qml/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        window = createTemporaryObject(component, testCase)
        verify(window)
        Receiver.meeting.status = Meeting.MeetingIdle
        tryCompare(States, "state", "Home")
        waitForRendering(window.contentItem)
        made = []
        Calls.clear()
    }

    function cleanup() {
        var dialog = findChild(window, "pnlModalDialog")
        if (dialog && dialog.visible)
            dialog.close()
        for (var i = 0; i < made.length; ++i) {
            Receiver.meeting.sessionRemoved(made[i].uid)
            fixture.dropSession(made[i])
        }
        made = []
    }

    function panel() { return findChild(window, "pnlPresenter") }
    function view() { return findChild(window, "pnlPresenterPicture") }

    // A real session of that kind, its output made by the home panel.
    function session(uid, deviceType, width, height, extra) {
        var node = {uid: uid, name: "Name " + uid, deviceType: deviceType, width: width, height: height}
        for (var key in extra)
            node[key] = extra[key]
        var s = fixture.makeSession(node)
        made.push(s)
        Receiver.meeting.sessionAdded(s, uid, false)
        tryVerify(function() { return s.getSurfaceItem() !== null })
        return s
    }

    // The meeting's presenter as the view reads it.
    function present(s) {
        States.state = States.presenterState
        panel().presenter = s
    }

    function sized(width, height) {
        var p = panel()
        p.anchors.fill = undefined
        p.width = width
        p.height = height
    }

    // Geometry

    function test_canvas_geometry_data() {
        return [
            {tag: "AirPlay 1920x1080 in 1600x900", type: "airplay", screen: [0, 0], frame: [1920, 1080, 0],
             area: [1600, 900], canvas: [1920, 1080], scale: 1600 / 1920, shown: true},
            {tag: "AirPlay turned", type: "airplay", screen: [0, 0], frame: [1920, 1080, 90],
             area: [1600, 900], canvas: [1080, 1920], scale: 0.46875, shown: true},
            {tag: "Google Cast upside down", type: "googleCast", screen: [0, 0], frame: [1280, 720, 180],
             area: [1600, 900], canvas: [1280, 720], scale: 1.25, shown: true},
            {tag: "web client 2880x1800 sending 1440x900", type: "webapp", screen: [2880, 1800],
             frame: [1440, 900, 0], area: [1440, 900], canvas: [2880, 1800], scale: 0.5, shown: true},
            {tag: "no frame yet", type: "airplay", screen: [0, 0], frame: null,
             area: [1600, 900], canvas: [0, 0], scale: 1.0, shown: false},
            {tag: "a screen of no size", type: "webapp", screen: [0, 0], frame: [1440, 900, 0],
             area: [1440, 900], canvas: [0, 0], scale: 0.0, shown: true},
        ]
    }

    function test_canvas_geometry(data) {
        sized(data.area[0], data.area[1])
        var s = session("g1", data.type, data.screen[0], data.screen[1])
        present(s)
        if (data.frame)
            s.feed(data.frame[0], data.frame[1], data.frame[2])
        var v = view()
        tryVerify(function() { return !data.frame || v.frameSize.width === data.frame[0] })
        // The stack lays its new child out on its next polish.
        tryCompare(v.currentScreenOutput, "width", data.area[0])
        var canvas = findChild(window, "presenterCanvas")
        fuzzyCompare(canvas.scale, data.scale, 1e-6)
        compare(canvas.width, data.canvas[0])
        compare(canvas.height, data.canvas[1])
        compare(canvas.visible, data.shown)
        var area = v.backControlArea
        compare(area.width, canvas.width)
        compare(area.height, canvas.height)
        compare(area.scale, canvas.scale)
    }

    function test_a_scale_that_is_no_number_is_zero() {
        var v = view()
        compare(v.computeScale(true, Qt.size(1440, 900), false, false, Qt.size(0, 0), 0, 0), 0.0)
        compare(v.computeScale(true, Qt.size(1440, 900), false, true, Qt.size(0, 0), 0, 0), 0.0)
        compare(v.computeScale(false, Qt.size(1440, 900), false, true, Qt.size(0, 0), 0, 0), 1.0)
    }

    function test_a_new_frame_size_or_rotation_clears_once() {
        sized(1600, 900)
        var s = session("c1", "airplay", 0, 0)
        present(s)
        s.feed(1920, 1080, 0)
        tryCompare(view(), "frameRotation", 0)
        tryVerify(function() { return view().frameSize.width === 1920 })
        wait(50)
        Calls.clear()
        s.feed(1920, 1080, 0)
        wait(50)
        compare(Calls.count("Meeting.clearWhiteboard"), 0)
        // Size and rotation at once: one clearing.
        s.feed(1280, 720, 90)
        tryCompare(view(), "frameRotation", 90)
        wait(50)
        compare(Calls.count("Meeting.clearWhiteboard"), 1)
        s.feed(1280, 720, 0)
        tryCompare(view(), "frameRotation", 0)
        wait(50)
        compare(Calls.count("Meeting.clearWhiteboard"), 2)
    }

    // Adopting and removing outputs

    function test_a_removed_earlier_output_keeps_the_current_one_shown() {
        var first = session("o1", "airplay", 0, 0)
        var second = session("o2", "airplay", 0, 0)
        present(first)
        present(second)
        var holder = view().screenOutputHolder
        compare(holder.children.length, 2)
        compare(holder.currentIndex, 1)
        var shown = view().currentScreenOutput
        compare(shown.uid, "o2")
        Receiver.meeting.sessionRemoved("o1")
        compare(holder.children.length, 1)
        compare(holder.currentIndex, 0)
        compare(holder.children[holder.currentIndex], shown)
        compare(view().currentScreenOutput, shown)
    }

    function test_a_presenter_without_surface_brings_the_window_forward_data() {
        return [
            {tag: "normal", moderator: false, calls: 1},
            {tag: "moderator mode", moderator: true, calls: 0},
        ]
    }

    function test_a_presenter_without_surface_brings_the_window_forward(data) {
        Receiver.settings.moderatorMode = data.moderator
        var s = fixture.makeSession({uid: "n1", name: "Ann", deviceType: "desktop"})
        made.push(s)
        Calls.clear()
        present(s)
        compare(Calls.count("FloatingWindowManager.moveToFront"), data.calls)
        compare(view().currentScreenOutput, null)
    }

    // The tool rule and back control

    function test_tool_and_back_control_data() {
        return [
            {tag: "desktop", type: "desktop", extra: {}, screen: true, tool: WhiteBoardManager.ToolNone, back: true},
            {tag: "web client", type: "webapp", extra: {}, screen: true, tool: WhiteBoardManager.ToolPen, back: false},
            {tag: "web client with touch-back", type: "webapp", extra: {"touchback-control": true}, screen: true,
             tool: WhiteBoardManager.ToolNone, back: true},
            {tag: "web client, screen off", type: "webapp", extra: {}, screen: false,
             tool: WhiteBoardManager.ToolNone, back: false},
            {tag: "AirPlay", type: "airplay", extra: {}, screen: true, tool: WhiteBoardManager.ToolPen, back: false},
            {tag: "Miracast", type: "miracast", extra: {}, screen: true, tool: WhiteBoardManager.ToolPen, back: false},
        ]
    }

    function test_tool_and_back_control(data) {
        var s = session("t1", data.type, 1280, 720, data.extra)
        s.screenEnabled = data.screen
        present(s)
        compare(States.wbTool, data.tool)
        compare(view().backControlEnabled, data.back)
        // The cursor gives back control to the kinds that take it.
        States.wbTool = WhiteBoardManager.ToolNone
        compare(view().backControlEnabled, data.type === "desktop" || data.type === "miracast"
                                           || data.extra["touchback-control"] === true)
    }

    function test_the_tool_follows_the_screen() {
        var s = session("t2", "webapp", 1280, 720)
        present(s)
        compare(States.wbTool, WhiteBoardManager.ToolPen)
        s.screenEnabled = false
        compare(States.wbTool, WhiteBoardManager.ToolNone)
        verify(findChild(window, "pnlWaitingForAttendee").visible)
        verify(!view().visible)
        s.screenEnabled = true
        compare(States.wbTool, WhiteBoardManager.ToolPen)
    }

    function desktopPresenter(uid) {
        sized(1280, 720)
        var s = session(uid, "desktop", 1280, 720)
        present(s)
        s.feed(1280, 720, 0)
        tryVerify(function() { return view().frameSize.width === 1280 })
        waitForRendering(window.contentItem)
        s.clearInputCalls()
        return s
    }

    function test_clicks_and_drags_are_clamped_to_the_picture() {
        var s = desktopPresenter("m1")
        var area = view().backControlArea
        mousePress(area, 640, 360, Qt.LeftButton)
        mouseRelease(area, 640, 360, Qt.LeftButton)
        var calls = s.inputCalls()
        compare(calls[0], "mouse true 1 1 0 false 640 360")
        compare(calls[calls.length - 1], "mouse true 1 0 0 false 640 360")
        s.clearInputCalls()
        mousePress(area, 100, 100, Qt.LeftButton)
        mouseMove(area, 1400, -50, -1, Qt.LeftButton)
        mouseRelease(area, 1400, -50, Qt.LeftButton)
        calls = s.inputCalls()
        compare(calls[calls.length - 1], "mouse true 1 0 0 false 1279 0")
        for (var i = 0; i < calls.length; ++i) {
            var fields = calls[i].split(" ")
            verify(Number(fields[6]) >= 0 && Number(fields[6]) <= 1279, calls[i])
            verify(Number(fields[7]) >= 0 && Number(fields[7]) <= 719, calls[i])
        }
    }

    function test_the_wheel_goes_back() {
        var s = desktopPresenter("w1")
        mouseWheel(view().backControlArea, 10, 20, 0, 120)
        var calls = s.inputCalls()
        compare(calls[calls.length - 1].split(" ").slice(0, 3).join(" "), "wheel true 0,120")
        compare(calls[calls.length - 1].split(" ").slice(-2).join(" "), "10 20")
    }

    function test_the_pen_tool_stops_back_control() {
        var s = desktopPresenter("p1")
        States.wbTool = WhiteBoardManager.ToolPen
        mouseClick(view().backControlArea, 10, 10)
        press(Qt.Key_Enter, 0, "\r")
        release(Qt.Key_Enter, 0, "\r")
        compare(s.inputCalls(), [])
    }

    function press(key, modifiers, text) { fixture.key(window, true, key, modifiers || 0, text || "") }
    function release(key, modifiers, text) { fixture.key(window, false, key, modifiers || 0, text || "") }

    function test_keys_data() {
        var ctrl = Qt.ControlModifier
        var alt = Qt.AltModifier
        return [
            {tag: "Ctrl+C", press: [[Qt.Key_Control, ctrl, ""], [Qt.Key_C, ctrl, "\u0003"]],
             release: [[Qt.Key_C, ctrl, "\u0003"], [Qt.Key_Control, 0, ""]],
             calls: ["keyPress " + Qt.Key_Control + " " + ctrl, "keyPress " + Qt.Key_C + " " + ctrl,
                     "keyRelease " + Qt.Key_C + " " + ctrl, "keyRelease " + Qt.Key_Control + " " + ctrl]},
            {tag: "Alt+F", press: [[Qt.Key_Alt, alt, ""], [Qt.Key_F, alt, "f"]],
             release: [[Qt.Key_F, alt, "f"], [Qt.Key_Alt, 0, ""]],
             calls: ["keyPress " + Qt.Key_Alt + " " + alt, "keyPress " + Qt.Key_F + " " + alt,
                     "keyRelease " + Qt.Key_F + " " + alt, "keyRelease " + Qt.Key_Alt + " " + alt]},
            {tag: "Enter", press: [[Qt.Key_Enter, 0, "\r"]], release: [[Qt.Key_Enter, 0, "\r"]],
             calls: ["keyPress " + Qt.Key_Enter + " 0", "keyRelease " + Qt.Key_Enter + " 0"]},
            {tag: "F5", press: [[Qt.Key_F5, 0, ""]], release: [[Qt.Key_F5, 0, ""]],
             calls: ["keyPress " + Qt.Key_F5 + " 0", "keyRelease " + Qt.Key_F5 + " 0"]},
            {tag: "Shift+Tab", press: [[Qt.Key_Tab, Qt.ShiftModifier, "\t"]], release: [[Qt.Key_Tab, Qt.ShiftModifier, "\t"]],
             calls: ["keyPress " + Qt.Key_Tab + " " + Qt.ShiftModifier,
                     "keyRelease " + Qt.Key_Tab + " " + Qt.ShiftModifier]},
            {tag: "é", press: [[Qt.Key_Eacute, 0, "é"]], release: [[Qt.Key_Eacute, 0, "é"]],
             calls: ["textPress é 0 true", "textRelease é 0 true"]},
            {tag: "shifted A", press: [[Qt.Key_Shift, Qt.ShiftModifier, ""], [Qt.Key_A, Qt.ShiftModifier, "A"]],
             release: [[Qt.Key_A, Qt.ShiftModifier, "A"], [Qt.Key_Shift, 0, ""]],
             calls: ["textPress A 0 true", "textRelease A 0 true"]},
        ]
    }

    function test_a_held_key_repeats_its_press_alone() {
        var s = desktopPresenter("k4")
        tryVerify(function() { return view().keyboardBackControl.activeFocus })
        press(Qt.Key_F5)
        fixture.key(window, false, Qt.Key_F5, 0, "", true)
        fixture.key(window, true, Qt.Key_F5, 0, "", true)
        release(Qt.Key_F5)
        compare(s.inputCalls(), ["keyPress " + Qt.Key_F5 + " 0", "keyPress " + Qt.Key_F5 + " 0",
                                 "keyRelease " + Qt.Key_F5 + " 0"])
    }

    function test_keys(data) {
        var s = desktopPresenter("k1")
        tryVerify(function() { return view().keyboardBackControl.activeFocus })
        for (var i = 0; i < data.press.length; ++i)
            press(data.press[i][0], data.press[i][1], data.press[i][2])
        for (var j = 0; j < data.release.length; ++j)
            release(data.release[j][0], data.release[j][1], data.release[j][2])
        compare(s.inputCalls(), data.calls)
    }

    function test_committed_text_and_the_input_method() {
        var s = desktopPresenter("k2")
        var keyboard = view().keyboardBackControl
        verify(!view().inputMethodActive)
        press(Qt.Key_A, 0, "a")
        release(Qt.Key_A, 0, "a")
        verify(view().inputMethodActive)
        s.clearInputCalls()
        fixture.commitText(keyboard, "ñandú")
        compare(s.inputCalls(), ["text ñandú"])
    }

    function test_back_is_not_taken() {
        desktopPresenter("k3")
        var back = {key: Qt.Key_Back, modifiers: 0, text: "", accepted: true}
        view().keyEvent(back, true)
        compare(back.accepted, false)
        var enter = {key: Qt.Key_Enter, modifiers: 0, text: "", accepted: false}
        view().keyEvent(enter, true)
        compare(enter.accepted, true)
    }

    function test_held_input_is_released_to_the_session_that_got_it_data() {
        return [
            {tag: "another presenter", change: "presenter"},
            {tag: "the pen", change: "tool"},
            {tag: "another view", change: "view"},
        ]
    }

    function test_held_input_is_released_to_the_session_that_got_it(data) {
        var first = desktopPresenter("h1")
        var second = session("h2", "desktop", 1280, 720)
        var area = view().backControlArea
        mousePress(area, 200, 100, Qt.LeftButton)
        press(Qt.Key_Enter, 0, "\r")
        first.clearInputCalls()
        if (data.change === "presenter")
            present(second)
        else if (data.change === "tool")
            States.wbTool = WhiteBoardManager.ToolPen
        else
            States.state = States.homeState
        compare(first.inputCalls(), ["mouse true 1 0 0 false 200 100", "keyRelease " + Qt.Key_Enter + " 0"])
        // The window system repeats the key still held: nobody gets it.
        fixture.key(window, false, Qt.Key_Enter, 0, "\r", true)
        fixture.key(window, true, Qt.Key_Enter, 0, "\r", true)
        mouseRelease(area, 200, 100, Qt.LeftButton)
        release(Qt.Key_Enter, 0, "\r")
        compare(first.inputCalls().length, 2)
        compare(second.inputCalls(), [])
    }

    // Pen input on the real canvas

    function strokeAt(canvas, from, to) {
        canvas.penPressed(from)
        canvas.penMoved(Qt.point((from.x + to.x) / 2, (from.y + to.y) / 2))
        canvas.penMoved(to)
        canvas.penReleased(to)
    }

    function test_pen_strokes_data() {
        return [
            {tag: "inside", start: [100, 100], end: [300, 200], dialog: false, shapes: 1},
            {tag: "on the edge", start: [0, 0], end: [300, 200], dialog: false, shapes: 1},
            {tag: "starting outside", start: [-20, 100], end: [300, 200], dialog: false, shapes: 0},
            {tag: "under a dialog", start: [100, 100], end: [300, 200], dialog: true, shapes: 0},
        ]
    }

    function test_pen_strokes(data) {
        sized(1280, 720)
        var s = session("s1", "airplay", 0, 0)
        present(s)
        s.feed(1280, 720, 0)
        var canvas = findChild(window, "presenterCanvas")
        tryVerify(function() { return canvas.visible && canvas.width === 1280 })
        compare(States.wbTool, WhiteBoardManager.ToolPen)
        waitForRendering(window.contentItem)
        if (data.dialog)
            findChild(window, "pnlModalDialog").show("Title", "Message", "OK", 0)
        var before = canvas.getShapesNumber()
        var origin = canvas.mapToGlobal(0, 0)
        strokeAt(canvas, Qt.point(origin.x + data.start[0] * canvas.scale, origin.y + data.start[1] * canvas.scale),
                 Qt.point(origin.x + data.end[0] * canvas.scale, origin.y + data.end[1] * canvas.scale))
        wait(100)
        compare(canvas.getShapesNumber() - before, data.shapes)
    }

    function test_red_from_the_popup_draws_red() {
        Receiver.meeting.status = Meeting.MeetingPresenting
        sized(1280, 720)
        var s = session("r1", "airplay", 0, 0)
        Receiver.meeting.presenter = createTemporaryQmlObject("import Nuvel 1.0; Session { type: Session.SessionTypeAirplay }", testCase)
        present(s)
        s.feed(1280, 720, 0)
        var canvas = findChild(window, "presenterCanvas")
        tryVerify(function() { return canvas.visible && canvas.width === 1280 })
        States.fullScreen = false
        var pen = findChild(window, "LeftBarPen")
        tryVerify(function() { return pen.visible && pen.enabled })
        waitForRendering(window.contentItem)
        States.wbTool = WhiteBoardManager.ToolNone
        mouseClick(pen)
        compare(States.wbTool, WhiteBoardManager.ToolPen)
        verify(!findChild(window, "pnlPenColours").opened)
        mouseClick(pen)
        var popup = findChild(window, "pnlPenColours")
        tryCompare(popup, "opened", true)
        var red = findChild(popup.contentItem, "iBtnColorRed")
        tryVerify(function() { return red !== null && red.visible })
        waitForRendering(window.contentItem)
        mouseClick(red)
        compare(String(States.wbColor), "#ff001f")
        verify(String(pen.activeImage).endsWith(Assets.iconPenRedFocus.split("/").pop()))
        verify(String(pen.defaultImage).endsWith(Assets.iconPenRedDefault.split("/").pop()))
        // Choosing another tool closes the popup.
        States.wbTool = WhiteBoardManager.ToolEraser
        tryCompare(popup, "opened", false)
        States.wbTool = WhiteBoardManager.ToolPen
        compare(String(canvas.lineColor), "#ff001f")
        fixture.watchShapes(canvas)
        var origin = canvas.mapToGlobal(0, 0)
        strokeAt(canvas, Qt.point(origin.x + 50, origin.y + 50), Qt.point(origin.x + 200, origin.y + 120))
        tryVerify(function() { return fixture.completedShapeColors().length > 0 })
        compare(fixture.completedShapeColors(), ["#ff001f"])
    }

    // The left bar's drawing tools

    function test_drawing_tools_data() {
        return [
            {tag: "screen on", type: Session.SessionTypeWebApp, screen: true, drawable: true},
            {tag: "screen off", type: Session.SessionTypeWebApp, screen: false, drawable: false},
            {tag: "whiteboard", type: Session.SessionTypeWhiteboard, screen: false, drawable: true},
        ]
    }

    function test_drawing_tools(data) {
        Receiver.meeting.status = Meeting.MeetingPresenting
        Receiver.meeting.presenter = createTemporaryQmlObject(
            "import Nuvel 1.0; Session { type: " + data.type + "; screenEnabled: " + data.screen + " }", testCase)
        States.fullScreen = false
        var whiteboard = data.type === Session.SessionTypeWhiteboard
        tryCompare(States, "state", whiteboard ? "WhiteBoard" : "Presenter")
        States.fullScreen = false
        compare(findChild(window, "LeftBarPen").enabled, data.drawable)
        compare(findChild(window, "LeftBarEraser").enabled, data.drawable)
        compare(findChild(window, "LeftBarClear").enabled, data.drawable)
        var cursor = findChild(window, "btnLeftBarCursor")
        compare(cursor.visible, !whiteboard)
        verify(cursor.enabled)
        compare(findChild(window, "LeftBarVolume").visible, !whiteboard)
        verify(findChild(window, "LeftBarCapture").visible)
        Receiver.settings.lobbyMode = true
        verify(!findChild(window, "LeftBarCapture").visible)
    }

    function test_capture_raises_the_state_signal_data() {
        return [
            {tag: "presenter", type: Session.SessionTypeWebApp, presenter: 1, whiteboard: 0},
            {tag: "whiteboard", type: Session.SessionTypeWhiteboard, presenter: 0, whiteboard: 1},
        ]
    }

    function test_capture_raises_the_state_signal(data) {
        Receiver.meeting.status = Meeting.MeetingPresenting
        var presenterCaptures = 0
        var whiteboardCaptures = 0
        var onPresenter = function() { ++presenterCaptures }
        var onWhiteboard = function() { ++whiteboardCaptures }
        States.presenterCapture.connect(onPresenter)
        States.whiteboardCapture.connect(onWhiteboard)
        Receiver.meeting.presenter = createTemporaryQmlObject("import Nuvel 1.0; Session { type: " + data.type + " }", testCase)
        tryVerify(function() { return States.state === "Presenter" || States.state === "WhiteBoard" })
        States.fullScreen = false
        var capture = findChild(window, "LeftBarCapture")
        waitForRendering(window.contentItem)
        var path = Receiver.meeting.mediaList.path
        // Nowhere to save: the grab runs to its end and writes nothing.
        Receiver.meeting.mediaList.path = "/nonexistent-lumaro-media"
        mouseClick(capture)
        waitForRendering(window.contentItem)
        wait(100)
        Receiver.meeting.mediaList.path = path
        States.presenterCapture.disconnect(onPresenter)
        States.whiteboardCapture.disconnect(onWhiteboard)
        compare(presenterCaptures, data.presenter)
        compare(whiteboardCaptures, data.whiteboard)
    }

    function test_clear_asks_first() {
        Receiver.meeting.status = Meeting.MeetingPresenting
        Receiver.meeting.presenter = createTemporaryQmlObject("import Nuvel 1.0; Session {}", testCase)
        tryCompare(States, "state", "Presenter")
        States.fullScreen = false
        waitForRendering(window.contentItem)
        mouseClick(findChild(window, "LeftBarClear"))
        var dialog = findChild(window, "pnlModalDialog")
        tryCompare(dialog, "visible", true)
        compare(Calls.count("Meeting.clearWhiteboard"), 0)
        dialog.accept()
        compare(Calls.count("Meeting.clearWhiteboard"), 1)
    }

    function test_the_whiteboard_button() {
        var button = findChild(window, "btnLeftBarWhiteboard")
        verify(button.visible)
        mouseClick(button)
        compare(Calls.calls.slice(), ["MediaList.stopPlayingAllMedia", "Meeting.setPresenter "])
        compare(States.wbTool, WhiteBoardManager.ToolPen)
        Receiver.system.online = false
        verify(!button.enabled)
        Receiver.settings.whiteboard = false
        verify(!button.visible)
        Receiver.settings.whiteboard = true
    }

    function test_the_statistics_panel_leaves_the_grid_states_data() {
        return [
            {tag: "home", state: "Home", shown: true},
            {tag: "presenter", state: "Presenter", shown: true},
            {tag: "whiteboard", state: "WhiteBoard", shown: true},
            {tag: "invite", state: "SplitViewInvite", shown: true},
            {tag: "two", state: "SplitViewForTwo", shown: false},
            {tag: "four", state: "SplitViewForFour", shown: false},
            {tag: "maximized", state: "SplitViewMaximized", shown: false},
        ]
    }

    function test_the_statistics_panel_leaves_the_grid_states(data) {
        var stats = findChild(window, "pnlStats")
        verify(!stats.visible)
        States.stats = true
        States.state = data.state
        compare(stats.visible, data.shown)
        States.stats = false
        verify(!stats.visible)
    }

    // Names, toasts and the camera box

    function test_remote_names_show_as_text() {
        var name = '<a href="http://x/">x</a>'
        var s = fixture.makeSession({uid: "x1", name: name, deviceType: "webapp"})
        made.push(s)
        present(s)
        States.fullScreen = false
        compare(findChild(window, "txtTopPanelPresenterName").text, name)
        compare(findChild(window, "txtTopPanelPresenterName").textFormat, Text.PlainText)
        s.screenEnabled = false
        compare(findChild(window, "txtWaitingforAttendeeName").text, Strings.presenterEmptyTitle.arg(name))
        compare(findChild(window, "txtWaitingforAttendeeName").textFormat, Text.PlainText)
    }

    function test_moderator_toasts_data() {
        var name = '<a href="http://x/">x</a>'
        var escaped = "&lt;a href=&quot;http://x/&quot;&gt;x&lt;/a&gt;"
        return [
            {tag: "declined", signal: "invitationToPresentDeclined", name: name,
             text: Strings.moderatorModeInvitationDeclined.arg(escaped)},
            {tag: "old presenter", signal: "presentRequestRejected", name: name,
             text: Strings.moderatorModePresenterOldClient.arg(escaped)},
            {tag: "old annotator", signal: "dataChannelRequestRejected", name: name,
             text: Strings.moderatorModeAnnotationsOldClient.arg(escaped)},
        ]
    }

    function test_moderator_toasts(data) {
        var s = fixture.makeSession({uid: "x2", name: data.name, deviceType: "webapp"})
        made.push(s)
        present(s)
        if (data.signal === "invitationToPresentDeclined")
            Receiver.meeting.invitationToPresentDeclined()
        else
            Receiver.meeting[data.signal](data.name)
        var text = findChild(window, "txtToast")
        tryCompare(text, "text", "<span>" + data.text + "</span>")
        // Rich text whose name shows as written, link and all.
        verify(text.text.indexOf("<a") < 0)
    }

    function test_the_camera_box_follows_the_presenter() {
        var s = session("cam1", "webapp", 1280, 720)
        present(s)
        var camera = panel().camera
        verify(!camera.visible)
        s.camEnabled = true
        verify(camera.visible)
        s.camEnabled = false
        verify(!camera.visible)
    }
}
