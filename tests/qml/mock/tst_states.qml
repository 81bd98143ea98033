import QtQuick 2.15
import QtTest 1.15
import Nuvel 1.0
import "qrc:/qml"
import "../mocks/Nuvel/Calls.js" as Calls

// The view state follows the meeting, the update flags and the settings page
// in the order of its table; leaving a state gives back what it set.
TestCase {
    name: "States"

    Component {
        id: sessionComponent
        Session {}
    }

    function resetInputs() {
        var meeting = Receiver.meeting
        meeting.status = Meeting.MeetingCreating
        meeting.presenter = null
        meeting.sessions.count = 0
        meeting.splitView.sessionsIn.numItems = 0
        meeting.splitView.maximizedSession = null
        Receiver.isCreatingMeeting = false
        Receiver.version.updateAvailable = false
        Receiver.version.forcedUpdate = false
        States.updatePanelActive = true
        States.settingsState = States.settingsNone
        States.mediaPopupOpened = false
        States.state = States.welcomeState
    }

    function init() {
        resetInputs()
        Calls.clear()
    }

    function session(type, screenEnabled, touchback) {
        return createTemporaryObject(sessionComponent, this,
                                     {type: type, screenEnabled: screenEnabled, touchbackControl: touchback})
    }

    function test_table_data() {
        var none = WhiteBoardManager.ToolNone
        var pen = WhiteBoardManager.ToolPen
        return [
            {tag: "idle", status: Meeting.MeetingIdle, state: "Home", fullScreen: false, tool: none},
            {tag: "failed", status: Meeting.MeetingFailed, state: "Home", fullScreen: false, tool: none},
            {tag: "creating", creating: true, state: "Loading", fullScreen: true, tool: none},
            {tag: "update while idle", status: Meeting.MeetingIdle, update: true, state: "Update", fullScreen: true, tool: none},
            {tag: "update with a settings page open", status: Meeting.MeetingIdle, update: true, page: "general",
             state: "Home", fullScreen: false, tool: none},
            {tag: "forced update with a settings page open", status: Meeting.MeetingIdle, update: true, forced: true,
             page: "general", state: "Update", fullScreen: true, tool: none},
            {tag: "update with the media pop-up open", status: Meeting.MeetingIdle, update: true, popup: true,
             state: "Home", fullScreen: false, tool: none},
            {tag: "update view closed before", status: Meeting.MeetingIdle, update: true, inactive: true,
             state: "Home", fullScreen: false, tool: none},
            {tag: "forced update while creating", creating: true, update: true, forced: true,
             state: "Update", fullScreen: true, tool: none},
            {tag: "split view empty", status: Meeting.MeetingSplitView, numItems: 0, state: "SplitViewInvite",
             fullScreen: true, tool: none},
            {tag: "split view of one", status: Meeting.MeetingSplitView, numItems: 1, state: "SplitViewForTwo",
             fullScreen: true, tool: none},
            {tag: "split view of two", status: Meeting.MeetingSplitView, numItems: 2, state: "SplitViewForTwo",
             fullScreen: true, tool: none},
            {tag: "split view of three", status: Meeting.MeetingSplitView, numItems: 3, state: "SplitViewForFour",
             fullScreen: true, tool: none},
            {tag: "one of three maximised", status: Meeting.MeetingSplitView, numItems: 3, maximized: true,
             state: "SplitViewMaximized", fullScreen: true, tool: none},
            {tag: "desktop presenter", status: Meeting.MeetingPresenting, presenter: [Session.SessionTypeDesktop, true, false],
             state: "Presenter", fullScreen: true, tool: none},
            {tag: "mobile presenter", status: Meeting.MeetingPresenting, presenter: [Session.SessionTypeMobile, true, false],
             state: "Presenter", fullScreen: true, tool: pen},
            {tag: "mobile presenter with touch-back", status: Meeting.MeetingPresenting,
             presenter: [Session.SessionTypeMobile, true, true], state: "Presenter", fullScreen: true, tool: none},
            {tag: "mobile presenter without screen", status: Meeting.MeetingPresenting,
             presenter: [Session.SessionTypeMobile, false, false], state: "Presenter", fullScreen: true, tool: none},
            {tag: "whiteboard presenter", status: Meeting.MeetingPresenting,
             presenter: [Session.SessionTypeWhiteboard, true, false], state: "WhiteBoard", fullScreen: true, tool: pen},
            {tag: "whiteboard presenter during a video", status: Meeting.MeetingVideoPlaying,
             presenter: [Session.SessionTypeWhiteboard, true, false], state: "VideoPlayer", fullScreen: true, tool: none},
            {tag: "whiteboard presenter during a web page", status: Meeting.MeetingWebBrowsing,
             presenter: [Session.SessionTypeWhiteboard, true, false], state: "WebBrowser", fullScreen: true, tool: none},
            {tag: "video", status: Meeting.MeetingVideoPlaying, state: "VideoPlayer", fullScreen: true, tool: none},
            {tag: "web page", status: Meeting.MeetingWebBrowsing, state: "WebBrowser", fullScreen: true, tool: none},
            {tag: "closing", status: Meeting.MeetingClosing, state: "Closing", fullScreen: true, tool: none},
            {tag: "closed with sessions", status: Meeting.MeetingClosed, sessions: 1, state: "Closing", fullScreen: true,
             tool: none},
        ]
    }

    function test_table(row) {
        var meeting = Receiver.meeting
        States.settingsState = row.page || States.settingsNone
        States.mediaPopupOpened = row.popup === true
        States.updatePanelActive = row.inactive !== true
        meeting.sessions.count = row.sessions || 0
        meeting.splitView.sessionsIn.numItems = row.numItems || 0
        if (row.maximized)
            meeting.splitView.maximizedSession = session(Session.SessionTypeWebApp, true, false)
        if (row.presenter)
            meeting.presenter = session(row.presenter[0], row.presenter[1], row.presenter[2])
        Receiver.isCreatingMeeting = row.creating === true
        meeting.status = row.status === undefined ? Meeting.MeetingCreating : row.status
        Receiver.version.forcedUpdate = row.forced === true
        Receiver.version.updateAvailable = row.update === true
        compare(States.state, row.state)
        compare(States.fullScreen, row.fullScreen)
        compare(States.wbTool, row.tool)
    }

    function test_leaving_a_state_gives_back_what_it_set() {
        Receiver.meeting.status = Meeting.MeetingIdle
        compare(States.state, "Home")
        Receiver.meeting.presenter = session(Session.SessionTypeMobile, true, false)
        Receiver.meeting.status = Meeting.MeetingPresenting
        compare(States.state, "Presenter")
        compare(States.wbTool, WhiteBoardManager.ToolPen)
        verify(States.fullScreen)
        Receiver.meeting.presenter = null
        Receiver.meeting.status = Meeting.MeetingIdle
        compare(States.state, "Home")
        compare(States.wbTool, WhiteBoardManager.ToolNone)
        verify(!States.fullScreen)
    }

    function test_a_collapse_lasts_until_the_next_state() {
        Receiver.meeting.presenter = session(Session.SessionTypeDesktop, true, false)
        Receiver.meeting.status = Meeting.MeetingPresenting
        verify(States.fullScreen)
        States.fullScreen = false
        compare(States.state, "Presenter")
        Receiver.meeting.status = Meeting.MeetingVideoPlaying
        Receiver.meeting.presenter = null
        compare(States.state, "VideoPlayer")
        verify(States.fullScreen)
    }

    function test_an_explicit_state_stands_until_the_next_input_change() {
        Receiver.meeting.status = Meeting.MeetingIdle
        compare(States.state, "Home")
        States.state = States.presenterState
        compare(States.state, "Presenter")
        verify(States.fullScreen)
        wait(0)
        States.wbColor = States.penRed
        compare(States.state, "Presenter")
        Receiver.meeting.status = Meeting.MeetingFailed
        compare(States.state, "Home")
        verify(!States.fullScreen)
    }

    function test_welcome_is_left_only_when_a_condition_turns_true() {
        compare(States.state, "Welcome")
        verify(States.fullScreen)
        Receiver.meeting.splitView.sessionsIn.numItems = 2
        compare(States.state, "Welcome")
        Receiver.isCreatingMeeting = true
        compare(States.state, "Loading")
    }

    function test_home_survives_a_retranslation() {
        Receiver.meeting.status = Meeting.MeetingIdle
        compare(States.state, "Home")
        fixture.retranslate()
        compare(States.state, "Home")
    }

    function test_an_update_is_offered_only_where_it_interrupts_nothing() {
        Receiver.meeting.status = Meeting.MeetingIdle
        verify(States.canShowUpdate())
        States.mediaPopupOpened = true
        verify(!States.canShowUpdate())
        States.mediaPopupOpened = false
        States.settingsState = States.settingsNetwork
        verify(!States.canShowUpdate())
        States.settingsState = States.settingsNone
        Receiver.meeting.status = Meeting.MeetingPresenting
        verify(!States.canShowUpdate())
        Receiver.meeting.status = Meeting.MeetingIdle
        States.state = States.welcomeState
        verify(!States.canShowUpdate())
    }
}
