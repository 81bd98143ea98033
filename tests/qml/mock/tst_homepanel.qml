import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import Nuvel 1.0
import "qrc:/qml"
import "../mocks/Nuvel/Calls.js" as Calls

// The home panel in the main window over the mock meeting, whose attendees
// are real sessions in a real model and filter: the list and its clicks, the
// session panel, the outputs of added sessions, the instructions, the teacher
// question and the bottom bar.
TestCase {
    id: testCase
    name: "HomePanel"
    when: windowShown

    property var window: null
    property int sessionCount: 0

    function init() {
        Receiver.meeting.sessionsFiltered = fixture.resetSessions()
        sessionCount = 0
        Receiver.meeting.sessions.count = 0
        Receiver.meeting.presenter = null
        Receiver.meeting.teacherManager.teacherToConfirm = null
        Receiver.meeting.id = "ABCDEFGH"
        Receiver.meeting.pin = "4321"
        Receiver.meeting.googleCastServiceReady = true
        Receiver.settings.lobbyMode = false
        Receiver.settings.moderatorMode = false
        Receiver.settings.pin = true
        Receiver.settings.airplay = true
        Receiver.settings.googleCast = true
        Receiver.settings.miracast = true
        Receiver.isCreatingMeeting = false
        Receiver.system.online = true
        Receiver.system.internet = true
        Receiver.system.wifiAvailable = true
        Receiver.system.type = SystemManager.Windows
        Receiver.system.device = SystemManager.PC
        Receiver.version.updateAvailable = false
        Receiver.version.forcedUpdate = false
        Receiver.floatingWindow.activated = false
        States.state = States.welcomeState
        Receiver.meeting.status = Meeting.MeetingCreating
        var component = Qt.createComponent("qrc:/qml/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        window = createTemporaryObject(component, testCase)
        verify(window)
        Receiver.meeting.status = Meeting.MeetingIdle
        tryCompare(States, "state", "Home")
        waitForRendering(window.contentItem)
        Calls.clear()
    }

    function cleanup() {
        var dialog = findChild(window, "pnlModalDialog")
        if (dialog && dialog.visible)
            dialog.close()
    }

    Connections {
        target: States
        function onStateChanged() { Calls.record("States.state", States.state) }
    }

    function addSession(uid, name, status, teacherStatus) {
        var session = fixture.addSession(uid, name, status, teacherStatus === undefined ? 0 : teacherStatus)
        Receiver.meeting.sessions.count = ++sessionCount
        return session
    }

    function dialog() { return findChild(window, "pnlModalDialog") }
    function panel() { return findChild(window, "pnlSessionPanel") }
    function home() { return findChild(window, "pnlHome") }
    // List delegates have no object parent: they are found among the visual children.
    function row(place) { return findChild(window.contentItem, "rowConnectedAttendee" + place) }
    function visibleChild(name) {
        var item = findChild(window, name) || findChild(window.contentItem, name)
        return item !== null && item.visible
    }
    // The places of the list that read as given, in their order from the top.
    function placeTexts() {
        var texts = []
        for (var i = 1; i <= 6; ++i) {
            var place = findChild(window.contentItem, "slotAttendee" + i + "/6")
            if (place)
                texts.push({text: place.placeText, y: place.mapToItem(null, 0, 0).y})
        }
        texts.sort(function(a, b) { return a.y - b.y })
        return texts.map(function(t) { return t.text })
    }

    // The list

    function test_an_empty_meeting_shows_the_empty_view_data() {
        return [
            {tag: "normal", lobby: false, title: Strings.attendeeListEmptyTitle,
             subtitle: Strings.lobbyAttendeeListEmptySubtitle.arg(Style.selectedTextColor)},
            {tag: "lobby", lobby: true, title: Strings.lobbyListEmptyTitle, subtitle: Strings.lobbyListEmptySubtitle},
        ]
    }

    function test_an_empty_meeting_shows_the_empty_view(data) {
        Receiver.settings.lobbyMode = data.lobby
        verify(visibleChild("pnlAttendeesEmpty"))
        verify(!visibleChild("pnlAttendeesNotEmpty"))
        compare(findChild(window, "txtAwaitingConnections").text, data.title)
        compare(findChild(window, "txtNoOneConnected").text, data.subtitle)
        verify(String(findChild(window, "imgAttendeesEmpty").source)
               .endsWith(data.lobby ? Assets.iconParticipantListEmpty.split("/").pop()
                                    : Assets.iconAttendeeListEmptyHighDpi.split("/").pop()))
    }

    function test_two_attendees_fill_the_top_and_four_places_the_rest() {
        addSession("u1", "Ann", Session.SessionConnected)
        addSession("u2", "Bob", Session.SessionConnected)
        tryVerify(function() { return row("1/6") !== null && row("2/6") !== null })
        verify(visibleChild("pnlAttendeesNotEmpty"))
        verify(!visibleChild("pnlAttendeesEmpty"))
        compare(findChild(row("1/6"), "txtAttendeeName1/6").text, "Ann")
        compare(findChild(row("2/6"), "txtAttendeeName2/6").text, "Bob")
        compare(findChild(row("1/6"), "txtAttendeeStatus1/6").text, Strings.attendeeListConnectedState)
        compare(placeTexts(), ["3/6", "4/6", "5/6", "6/6"])
        // The rows lie above the places.
        var lastRow = row("2/6").mapToItem(null, 0, 0).y
        var firstPlace = findChild(window.contentItem, "slotAttendee3/6").mapToItem(null, 0, 0).y
        verify(lastRow < firstPlace, lastRow + " " + firstPlace)
        verify(row("1/6").enabled)
    }

    function test_a_connecting_row_is_disabled_with_a_spinner_data() {
        return [
            {tag: "connecting", status: Session.SessionConnecting, enabled: false,
             text: Strings.attendeeListConnectingState},
            {tag: "initialized", status: Session.SessionInitialized, enabled: false,
             text: Strings.attendeeListConnectingState},
            // SessionIdle, which the mock cannot name.
            {tag: "idle", status: -1, enabled: true, text: Strings.attendeeListConnectingState},
            {tag: "disconnecting", status: Session.SessionDisconnecting, enabled: true,
             text: Strings.attendeeListDisconnectingState},
        ]
    }

    function test_a_connecting_row_is_disabled_with_a_spinner(data) {
        addSession("u1", "Ann", data.status)
        tryVerify(function() { return row("1/6") !== null })
        compare(row("1/6").enabled, data.enabled)
        compare(findChild(row("1/6"), "txtAttendeeStatus1/6").text, data.text)
        verify(findChild(row("1/6"), "spnConnectingAttendee1/6").visible)
        verify(!findChild(row("1/6"), "imgAttendeeAvatar").visible)
        if (!data.enabled) {
            mouseClick(row("1/6"))
            mouseClick(row("1/6"))
            wait(400)
            verify(!panel().visible)
            compare(Calls.count("Meeting.setPresenter"), 0)
        }
    }

    function test_lobby_mode_sorts_by_name_without_places_or_statuses() {
        Receiver.settings.lobbyMode = true
        fixture.sortByName(true)
        addSession("u1", "Zoe", Session.SessionConnected)
        addSession("u2", "Adam", Session.SessionConnected)
        tryVerify(function() { return row("1/6") !== null && row("2/6") !== null })
        compare(findChild(row("1/6"), "txtAttendeeName1/6").text, "Adam")
        compare(findChild(row("2/6"), "txtAttendeeName2/6").text, "Zoe")
        verify(!findChild(row("1/6"), "txtAttendeeStatus1/6").visible)
        verify(!findChild(row("1/6"), "txtAttendeeNumber").visible)
        compare(placeTexts().length, 0)
        verify(visibleChild("txtParticipantsCount"))
        compare(findChild(window, "txtParticipantsCount").text, "(2)")
        var invite = findChild(row("1/6"), "attendeesListInviteButton1")
        verify(invite.visible)
        mouseClick(invite)
        compare(Calls.calls.slice(), ["Meeting.inviteToPresent u2", "States.state Presenter"])
    }

    // Clicks

    function test_one_click_opens_the_panel_after_the_double_click_time() {
        addSession("u1", "Ann", Session.SessionConnected)
        tryVerify(function() { return row("1/6") !== null })
        mouseClick(row("1/6"))
        verify(!panel().visible)
        verify(row("1/6").clickTimerRunning)
        tryVerify(function() { return panel().opened })
        compare(panel().session.uid, "u1")
        compare(findChild(window, "txtSessionPanelName").text, "Ann")
        compare(Calls.count("Meeting.setPresenter"), 0)
    }

    function test_two_clicks_make_the_attendee_presenter_data() {
        return [{tag: "normal", lobby: false}, {tag: "lobby", lobby: true},
                {tag: "the system's double click", lobby: false, system: true}]
    }

    function test_two_clicks_make_the_attendee_presenter(data) {
        Receiver.settings.lobbyMode = data.lobby
        addSession("u1", "Ann", Session.SessionConnected)
        addSession("u2", "Bob", Session.SessionConnected)
        tryVerify(function() { return row("2/6") !== null })
        if (data.system) {
            mouseDoubleClickSequence(row("2/6"))
        } else {
            mouseClick(row("2/6"))
            mouseClick(row("2/6"))
        }
        compare(Calls.calls.slice(), ["Meeting.setPresenter u2", "States.state Presenter"])
        wait(400)
        verify(!panel().visible)
    }

    Component {
        id: standaloneRow
        AttendeeDelegate {
            uid: "u1"
            name: "Ann"
            status: Session.SessionConnected
            maxUsers: 6
        }
    }

    function test_clicks_outside_home_do_nothing() {
        addSession("u1", "Ann", Session.SessionConnected)
        Receiver.meeting.status = Meeting.MeetingSplitView
        tryCompare(States, "state", "SplitViewInvite")
        var item = createTemporaryObject(standaloneRow, window.contentItem)
        verify(!item.backgroundButtonEnabled)
        mouseClick(item)
        mouseClick(item)
        wait(400)
        verify(!panel().visible)
        compare(Calls.count("Meeting.setPresenter"), 0)
    }

    // The session panel

    function test_panel_buttons_data() {
        var none = Session.TeacherStatusNone
        return [
            {tag: "home", state: "Home", grid: false, teacher: none, invite: Strings.sessionDialogInvite,
             teacherButton: false, remove: false},
            {tag: "home, in the grid", state: "Home", grid: true, teacher: none, invite: Strings.sessionDialogInvite,
             teacherButton: false, remove: false},
            {tag: "grid, not in it", state: "SplitViewForTwo", grid: false, teacher: none,
             invite: Strings.splitViewInviteDialogInvite, teacherButton: false, remove: false},
            {tag: "grid, in it", state: "SplitViewForTwo", grid: true, teacher: none, invite: "",
             teacherButton: false, remove: true},
            {tag: "teacher waiting", state: "Home", grid: false, teacher: Session.TeacherStatusWaitingConfirmation,
             invite: Strings.sessionDialogInvite, teacherButton: true, remove: false},
            {tag: "teacher inactive", state: "Home", grid: false, teacher: Session.TeacherStatusInactive,
             invite: Strings.sessionDialogInvite, teacherButton: true, remove: false},
            {tag: "teacher active", state: "Home", grid: false, teacher: Session.TeacherStatusActive,
             invite: Strings.sessionDialogInvite, teacherButton: false, remove: false},
        ]
    }

    function test_panel_buttons(data) {
        addSession("u1", "Ann", Session.SessionConnected, data.teacher)
        fixture.setSplitView("u1", data.grid)
        States.state = data.state
        panel().show("u1")
        tryVerify(function() { return panel().opened })
        var invite = findChild(window, "AttendeeInviteToPresent")
        compare(invite.visible, data.invite !== "")
        if (data.invite !== "")
            compare(invite.text, data.invite)
        compare(findChild(window, "AttendeeSetAsTeacher").visible, data.teacherButton)
        compare(findChild(window, "AttendeeRemoveFromGrid").visible, data.remove)
        verify(findChild(window, "AttendeeDisconnect").visible)
        verify(findChild(window, "AttendeeCancel").visible)
    }

    function test_panel_actions_data() {
        return [
            {tag: "invite at home", state: "Home", grid: false, button: "AttendeeInviteToPresent",
             calls: ["Meeting.inviteToPresent u1", "States.state Presenter"]},
            {tag: "invite into the grid", state: "SplitViewForTwo", grid: false, button: "AttendeeInviteToPresent",
             calls: ["Meeting.addSplitView u1"]},
            {tag: "remove from the grid", state: "SplitViewForTwo", grid: true, button: "AttendeeRemoveFromGrid",
             calls: ["Meeting.removeSplitView u1"]},
            {tag: "cancel", state: "Home", grid: false, button: "AttendeeCancel", calls: []},
        ]
    }

    function test_panel_actions(data) {
        addSession("u1", "Ann", Session.SessionConnected)
        fixture.setSplitView("u1", data.grid)
        States.state = data.state
        panel().show("u1")
        tryVerify(function() { return panel().opened })
        Calls.clear()
        mouseClick(findChild(window, data.button))
        compare(Calls.calls.slice(), data.calls)
        tryVerify(function() { return !panel().visible })
    }

    function test_set_as_teacher_asks_then_confirms() {
        addSession("u1", "Ann", Session.SessionConnected, Session.TeacherStatusWaitingConfirmation)
        panel().show("u1")
        tryVerify(function() { return panel().opened })
        mouseClick(findChild(window, "AttendeeSetAsTeacher"))
        tryVerify(function() { return dialog().opened })
        compare(dialog().title, Strings.setAsTeacherDialogTitle)
        compare(dialog().buttons, Dialog.Yes | Dialog.Cancel)
        compare(Calls.calls.length, 0)
        dialog().accept()
        compare(Calls.calls.slice(), ["Meeting.addActiveTeacher u1"])
        tryVerify(function() { return !panel().visible })
    }

    function test_disconnect_closes_then_asks_with_the_escaped_name() {
        addSession("u1", "<b>Ann</b> & co", Session.SessionConnected)
        panel().show("u1")
        tryVerify(function() { return panel().opened })
        mouseClick(findChild(window, "AttendeeDisconnect"))
        tryVerify(function() { return !panel().visible })
        tryVerify(function() { return dialog().opened })
        compare(dialog().title, Strings.disconnectAttendeeFromMeetingTitle)
        compare(dialog().subtitle, "&lt;b&gt;Ann&lt;/b&gt; &amp; co")
        compare(dialog().buttons, Dialog.No | Dialog.Cancel)
        dialog().reject()
        tryVerify(function() { return !dialog().visible })
        compare(Calls.count("Meeting.removeUser"), 0)

        panel().show("u1")
        tryVerify(function() { return panel().opened })
        mouseClick(findChild(window, "AttendeeDisconnect"))
        tryVerify(function() { return dialog().opened })
        dialog().accept()
        compare(Calls.calls.slice(), ["Meeting.removeUser u1"])
    }

    function test_a_disconnecting_session_takes_its_question_along() {
        addSession("u1", "Ann", Session.SessionConnected)
        panel().show("u1")
        tryVerify(function() { return panel().opened })
        mouseClick(findChild(window, "AttendeeDisconnect"))
        tryVerify(function() { return dialog().opened })
        fixture.setStatus("u1", Session.SessionDisconnecting)
        verify(dialog().visible)
        fixture.setStatus("u1", Session.SessionDisconnected)
        tryVerify(function() { return !dialog().visible })
        compare(Calls.count("Meeting.removeUser"), 0)
    }

    function test_the_panel_closes_when_its_session_goes() {
        addSession("u1", "Ann", Session.SessionConnected)
        panel().show("u1")
        tryVerify(function() { return panel().opened })
        fixture.setStatus("u1", Session.SessionDisconnecting)
        fixture.setStatus("u1", Session.SessionDisconnected)
        // The model deletes the session on the next turn of the event loop.
        tryVerify(function() { return panel().session === null })
        tryVerify(function() { return !panel().visible })
    }

    function test_the_panel_closes_in_presenter() {
        addSession("u1", "Ann", Session.SessionConnected)
        panel().show("u1")
        tryVerify(function() { return panel().opened })
        States.state = States.presenterState
        tryVerify(function() { return !panel().visible })
    }

    function test_a_second_show_changes_nothing() {
        addSession("u1", "Ann", Session.SessionConnected)
        addSession("u2", "Bob", Session.SessionConnected)
        panel().show("u1")
        tryVerify(function() { return panel().opened })
        panel().show("u2")
        compare(panel().session.uid, "u1")
        compare(findChild(window, "txtSessionPanelName").text, "Ann")
    }

    // Outputs of added sessions

    function outputs() { return findChild(window, "surfaceOutputList").children }

    function test_an_added_presenter_binds_its_surface_first_data() {
        return [
            {tag: "to present", makePresenter: true,
             calls: ["FloatingWindowManager.moveToFront", "Session.setSurfaceItem", "MediaList.stopPlayingAllMedia",
                     "Meeting.setPresenter u1"]},
            {tag: "to attend", makePresenter: false, calls: ["Session.setSurfaceItem"]},
        ]
    }

    function test_an_added_presenter_binds_its_surface_first(data) {
        var session = addSession("u1", "Ann", Session.SessionConnected)
        session.surfaceItemChanged.connect(function() { Calls.record("Session.setSurfaceItem") })
        Receiver.meeting.sessionAdded(session, "u1", data.makePresenter)
        compare(outputs().length, 1)
        var output = outputs()[0]
        compare(output.uid, "u1")
        // Nothing is bound before the surface exists.
        compare(output.presenter, null)
        compare(Calls.calls.slice(), data.makePresenter ? ["FloatingWindowManager.moveToFront"] : [])
        tryVerify(function() { return Calls.calls.length === data.calls.length })
        compare(Calls.calls.slice(), data.calls)
        compare(output.presenter, session)
        compare(session.getSurfaceItem(), output.videoOut)
        compare(output.source, session.getSource("screen"))
    }

    function test_an_empty_uid_is_ignored() {
        var session = addSession("u1", "Ann", Session.SessionConnected)
        Receiver.meeting.sessionAdded(session, "", true)
        Receiver.meeting.sessionRemoved("")
        wait(100)
        compare(outputs().length, 0)
        compare(Calls.calls.length, 0)
    }

    function test_a_removed_session_takes_only_its_output() {
        var first = addSession("u1", "Ann", Session.SessionConnected)
        var second = addSession("u2", "Bob", Session.SessionConnected)
        Receiver.meeting.sessionAdded(first, "u1", false)
        Receiver.meeting.sessionAdded(second, "u2", false)
        compare(outputs().length, 2)
        Receiver.meeting.sessionRemoved("u1")
        tryVerify(function() { return outputs().length === 1 })
        compare(outputs()[0].uid, "u2")
    }

    function test_the_presenter_display_borrows_the_output_and_gives_it_back() {
        var session = addSession("u1", "Ann", Session.SessionConnected)
        Receiver.meeting.sessionAdded(session, "u1", false)
        tryVerify(function() { return session.getSurfaceItem() !== null })
        var output = outputs()[0]
        Receiver.meeting.presenter = createTemporaryQmlObject("import Nuvel 1.0; Session {}", testCase)
        // The mock presenter has no surface: nothing is borrowed.
        Receiver.meeting.status = Meeting.MeetingPresenting
        tryCompare(States, "state", "Presenter")
        var display = findChild(window, "presenterDisplay")
        compare(display.adopted, null)
        Receiver.meeting.presenter = null
        Receiver.meeting.status = Meeting.MeetingIdle
        tryCompare(States, "state", "Home")
        compare(output.parent, findChild(window, "surfaceOutputList"))
        // A presenter that is a real session lends its own output while "Presenter" lasts.
        display.presenter = session
        States.state = States.presenterState
        compare(output.parent, display)
        States.state = States.homeState
        compare(output.parent, findChild(window, "surfaceOutputList"))
    }

    // Instructions

    function test_casting_line_data() {
        return [
            {tag: "all off", airplay: false, cast: false, miracast: false, wifi: true, code: 0},
            {tag: "Miracast", airplay: false, cast: false, miracast: true, wifi: true, code: 1},
            {tag: "Miracast without Wi-Fi", airplay: false, cast: false, miracast: true, wifi: false, code: 0},
            {tag: "Google Cast", airplay: false, cast: true, miracast: false, wifi: true, code: 2},
            {tag: "Google Cast and Miracast", airplay: false, cast: true, miracast: true, wifi: true, code: 3},
            {tag: "AirPlay", airplay: true, cast: false, miracast: false, wifi: true, code: 4},
            {tag: "AirPlay and Miracast", airplay: true, cast: false, miracast: true, wifi: true, code: 5},
            {tag: "AirPlay and Miracast without Wi-Fi", airplay: true, cast: false, miracast: true, wifi: false, code: 4},
            {tag: "AirPlay and Google Cast", airplay: true, cast: true, miracast: false, wifi: true, code: 6},
            {tag: "all on", airplay: true, cast: true, miracast: true, wifi: true, code: 7},
        ]
    }

    function test_casting_line(data) {
        Receiver.settings.airplay = data.airplay
        Receiver.settings.googleCast = data.cast
        Receiver.settings.miracast = data.miracast
        Receiver.system.wifiAvailable = data.wifi
        var line = findChild(window, "txtHomeCasting")
        compare(line.parent.visible, data.code !== 0)
        if (data.code !== 0)
            compare(line.text, Strings["homeInstructionNativeCasting" + data.code])
    }

    function test_meeting_identifier_data() {
        return [
            {tag: "local", id: "0167772165", shown: "01677 72165", hint: true,
             title: Strings.homeInstructionLocalConnectionsTitle},
            {tag: "cloud", id: "ABCDEFGH", shown: "ABCDEFGH", hint: false, title: Strings.homeInstructionOnlineTitle},
            {tag: "eleven characters", id: "01234567890", shown: "01234567890", hint: false,
             title: Strings.homeInstructionOnlineTitle},
        ]
    }

    function test_meeting_identifier(data) {
        Receiver.meeting.id = data.id
        compare(findChild(window, "txtHomeMeetingId").text, data.shown)
        compare(visibleChild("pnlLocalConnections"), data.hint)
        compare(findChild(window, "txtHomeJoinTitle").text, data.title)
        verify(visibleChild("pnlInstructions"))
    }

    Component {
        id: indicatorComponent
        MeetingIdIndicator {}
    }

    function test_pin_off_hides_pin_and_separator() {
        var indicator = createTemporaryObject(indicatorComponent, window.contentItem)
        verify(visibleChild("txtHomePin"))
        verify(visibleChild("sepHomePin"))
        compare(findChild(window, "txtHomePin").text, "4321")
        verify(findChild(indicator, "txtIndicatorPin").visible)
        Receiver.settings.pin = false
        verify(!visibleChild("txtHomePin"))
        verify(!visibleChild("sepHomePin"))
        verify(!findChild(indicator, "txtIndicatorPin").visible)
        verify(!findChild(indicator, "txtIndicatorPinTitle").visible)
        verify(!findChild(indicator, "sepIndicatorPin").visible)
    }

    function test_network_states_data() {
        return [
            {tag: "online", status: Meeting.MeetingIdle, online: true, internet: true, online_: true, offline: false,
             attendees: true},
            {tag: "failed while online", status: Meeting.MeetingFailed, online: true, internet: true, online_: false,
             offline: true, failure: true, attendees: false},
            {tag: "offline", status: Meeting.MeetingIdle, online: false, internet: false, online_: false,
             offline: true, failure: false, attendees: false},
        ]
    }

    function test_network_states(data) {
        Receiver.meeting.status = data.status
        Receiver.system.online = data.online
        Receiver.system.internet = data.internet
        compare(visibleChild("pnlInstructions"), data.online_)
        compare(visibleChild("pnlHomeOfflineError"), data.offline)
        compare(visibleChild("pnlAttendeesColumn"), data.attendees)
        if (data.offline) {
            compare(findChild(window, "txtHomeOfflineErrorTitle").text,
                    data.failure ? Strings.failureTitle : Strings.lobbyOfflineTitle)
            compare(findChild(window, "txtHomeOfflineErrorParagraph").text,
                    data.failure ? Strings.failureText1 : Strings.lobbyOfflineParagraph)
        }
    }

    // The teacher question

    function test_teacher_question_data() {
        return [
            {tag: "accept", answer: "accept", calls: ["Meeting.addActiveTeacher u1"]},
            {tag: "cancel", answer: "reject", calls: ["Meeting.removeActiveTeacher u1"]},
        ]
    }

    function test_teacher_question(data) {
        var teacher = addSession("u1", "<i>Tess</i>", Session.SessionConnected, Session.TeacherStatusWaitingConfirmation)
        Receiver.meeting.teacherManager.teacherToConfirm = teacher
        tryVerify(function() { return dialog().opened })
        compare(dialog().title, Strings.teacherConnectedDialogTitle)
        verify(dialog().content.indexOf("&lt;i&gt;Tess&lt;/i&gt;") >= 0, dialog().content)
        compare(dialog().buttonText, Strings.confirm)
        compare(dialog().buttons, Dialog.Yes | Dialog.Cancel)
        dialog()[data.answer]()
        compare(Calls.calls.slice(), data.calls)
    }

    function test_a_gone_teacher_withdraws_the_question() {
        var teacher = addSession("u1", "Tess", Session.SessionConnected, Session.TeacherStatusWaitingConfirmation)
        Receiver.meeting.teacherManager.teacherToConfirm = teacher
        tryVerify(function() { return dialog().opened })
        Receiver.meeting.teacherManager.teacherToConfirm = null
        tryVerify(function() { return !dialog().visible })
        compare(Calls.calls.length, 0)
    }

    function test_a_teacher_waits_for_an_open_question() {
        var teacher = addSession("u1", "Tess", Session.SessionConnected, Session.TeacherStatusWaitingConfirmation)
        dialog().show("Another question", "", "Yes", Dialog.Yes | Dialog.Cancel)
        tryVerify(function() { return dialog().opened })
        Receiver.meeting.teacherManager.teacherToConfirm = teacher
        wait(100)
        compare(dialog().title, "Another question")
        dialog().reject()
        tryVerify(function() { return dialog().opened && dialog().title === Strings.teacherConnectedDialogTitle })
        dialog().accept()
        compare(Calls.calls.slice(), ["Meeting.addActiveTeacher u1"])
    }

    // The bottom bar

    function test_settings_opens_the_general_page() {
        States.settingsState = States.settingsSecurity
        States.settingsSecondaryState = States.settingsSecondaryLockSettings
        Calls.clear()
        mouseClick(findChild(window, "SettingsButton"))
        compare(Calls.calls.indexOf("Analytics.homeConfigPressed"), 0)
        var settings = findChild(window, "pnlSettings")
        tryVerify(function() { return settings.opened })
        compare(States.settingsState, States.settingsGeneral)
        compare(States.settingsSecondaryState, States.settingsSecondaryNone)
        settings.close()
        tryVerify(function() { return !settings.visible })
    }

    function test_new_session_without_attendees_resets_at_once() {
        mouseClick(findChild(window, "NewMeetingButton"))
        compare(Calls.calls.slice(), ["Analytics.newMeetingPressed", "Receiver.resetMeeting"])
        verify(!dialog().visible)
    }

    function test_new_session_with_attendees_asks() {
        addSession("u1", "Ann", Session.SessionConnected)
        mouseClick(findChild(window, "NewMeetingButton"))
        compare(Calls.calls.slice(), ["Analytics.newMeetingPressed"])
        tryVerify(function() { return dialog().opened })
        compare(dialog().title, Strings.newMeetingTitle)
        compare(dialog().buttons, Dialog.Yes | Dialog.Cancel)
        dialog().accept()
        compare(Calls.calls.slice(), ["Analytics.newMeetingPressed", "Receiver.resetMeeting"])
    }

    function test_new_session_waits_for_google_cast() {
        Receiver.meeting.googleCastServiceReady = false
        verify(!findChild(window, "NewMeetingButton").enabled)
        Receiver.meeting.googleCastServiceReady = true
        verify(findChild(window, "NewMeetingButton").enabled)
    }

    function test_install_update_data() {
        return [
            {tag: "accept online", answer: "accept", online: true,
             calls: ["Analytics.updateButtonPressed", "States.state Update", "VersionManager.updateApp"]},
            {tag: "accept gone offline", answer: "accept", online: false, calls: ["Analytics.updateButtonPressed"]},
            {tag: "cancel", answer: "reject", online: true, calls: ["Analytics.updateButtonPressed"], home: true},
        ]
    }

    function test_install_update(data) {
        States.updatePanelActive = false
        Receiver.version.updateAvailable = true
        var button = findChild(window, "HomeInstallUpdate")
        verify(button.visible)
        verify(button.enabled)
        compare(button.focusPolicy, Qt.NoFocus)
        mouseClick(button)
        tryVerify(function() { return dialog().opened })
        compare(dialog().title, Strings.updateTitle)
        compare(dialog().buttonText, Strings.installUpdate)
        Receiver.system.online = data.online
        dialog()[data.answer]()
        compare(Calls.calls.slice(), data.calls)
        if (data.home)
            compare(States.state, "Home")
        States.updatePanelActive = true
    }

    function test_install_needs_internet() {
        States.updatePanelActive = false
        Receiver.version.updateAvailable = true
        Receiver.system.internet = false
        verify(!findChild(window, "HomeInstallUpdate").enabled)
        Receiver.system.online = false
        verify(!findChild(window, "pnlHomeUpdate").enabled)
        States.updatePanelActive = true
    }

    function test_attendee_toasts_data() {
        return [
            {tag: "home", state: "Home", status: Meeting.MeetingIdle, joined: "", left: ""},
            {tag: "presenter", state: "Presenter", status: Meeting.MeetingPresenting,
             joined: Strings.attendeeJoinedMessage.arg("Ann"), left: Strings.attendeeDisconnectedMessage.arg("Ann")},
            {tag: "whiteboard", state: "WhiteBoard", status: Meeting.MeetingPresenting,
             joined: Strings.attendeeJoinedMessage.arg("Ann"), left: Strings.attendeeDisconnectedMessage.arg("Ann")},
            {tag: "split view", state: "SplitViewForTwo", status: Meeting.MeetingSplitView,
             joined: Strings.splitViewToastClientConnected.arg("Ann"),
             left: Strings.splitViewToastClientDisconnected.arg("Ann")},
        ]
    }

    function test_attendee_toasts(data) {
        var session = addSession("u1", "Ann", Session.SessionConnected)
        Receiver.meeting.status = data.status
        States.state = data.state
        var toast = findChild(window, "pnlToast")
        toast.text = ""
        Receiver.meeting.sessions.sessionConnected(session)
        compare(toast.text, data.joined)
        toast.text = ""
        Receiver.meeting.sessions.sessionDisconnected(session)
        compare(toast.text, data.left)
    }

    function test_power_is_hidden_on_a_pc_and_exit_closes_the_window() {
        verify(!visibleChild("PowerButton"))
        verify(visibleChild("ExitButton"))
        mouseClick(findChild(window, "ExitButton"))
        compare(Calls.calls.slice(), ["FloatingWindowManager.setMainWindow null",
                                      "FloatingWindowManager.setFloatingWindow null", "Receiver.close"])
    }

    function test_the_power_menu_asks_through_the_window_dialog() {
        Receiver.system.device = SystemManager.RK3399
        verify(visibleChild("PowerButton"))
        var menu = findChild(window, "pnlPowerMenu")
        compare(menu.confirmDialog, dialog())
        mouseClick(findChild(window, "PowerButton"))
        tryVerify(function() { return menu.opened })
        menu.close()
    }

    function test_minimize_leaves_for_the_floating_window() {
        verify(!visibleChild("btnMinimize"))
        Receiver.floatingWindow.activated = true
        verify(visibleChild("btnMinimize"))
        Receiver.floatingWindow.autoMinimize = false
        mouseClick(findChild(window, "btnMinimize"))
        verify(Receiver.floatingWindow.autoMinimize)
        compare(Calls.calls.slice(), ["FloatingWindowManager.moveToBack"])
    }

    function test_a_custom_logo_only_from_an_allowed_address_data() {
        return [
            {tag: "none", logo: "", shown: ""},
            {tag: "https", logo: "https://127.0.0.1:9/logo.png", shown: "https://127.0.0.1:9/logo.png"},
            {tag: "local file", logo: "file:///tmp/logo.png", shown: "file:///tmp/logo.png"},
            {tag: "local path", logo: "/tmp/logo.png", shown: "file:///tmp/logo.png"},
            {tag: "ftp", logo: "ftp://example.invalid/logo.png", shown: ""},
            {tag: "data", logo: "data:image/png;base64,AAAA", shown: ""},
        ]
    }

    function test_a_custom_logo_only_from_an_allowed_address(data) {
        Receiver.settings.customLogo = data.logo
        compare(home().customLogo, data.shown)
        compare(findChild(window, "imgCustomLogo").visible, data.shown !== "")
        Receiver.settings.customLogo = ""
    }
}
