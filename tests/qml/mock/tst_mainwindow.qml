import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import Nuvel 1.0
import Screen 1.0
import "qrc:/qml"
import "../mocks/Nuvel/Calls.js" as Calls

// The main window over the mock root object: start-up, the close request,
// network resets, links, the statistics gesture, pairing and the proxy edits.
TestCase {
    id: testCase
    name: "MainWindow"
    when: windowShown

    property var window: null

    function initTestCase() {
        fixture.catchLinks(["http", "https", "ftp"])
    }

    function init() {
        Receiver.meeting.sessions.count = 0
        Receiver.meeting.status = Meeting.MeetingCreating
        Receiver.meeting.presenter = null
        Receiver.isCreatingMeeting = false
        Receiver.system.online = true
        Receiver.system.internet = true
        Receiver.system.type = SystemManager.Windows
        Receiver.version.updateAvailable = false
        Receiver.version.downloading = false
        Receiver.version.forcedUpdate = false
        States.state = States.welcomeState
        Calls.clear()
        var component = Qt.createComponent("qrc:/qml/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        window = createTemporaryObject(component, testCase)
        verify(window)
        waitForRendering(window.contentItem)
    }

    // The view state joins the recorded calls, to show where it changes among them.
    Connections {
        target: States
        function onStateChanged() { Calls.record("States.state", States.state) }
    }

    function dialog() {
        return findChild(window, "pnlModalDialog")
    }

    function test_start_up_order() {
        compare(Calls.calls.slice(), ["TranslatorManager.loadLanguages", "FloatingWindowManager.setMainWindow window",
                                      "FloatingWindowManager.setFloatingWindow window", "Receiver.open"])
        compare(States.state, "Welcome")
    }

    function test_the_splash_creates_the_first_meeting() {
        tryVerify(function() { return Calls.count("Receiver.resetMeeting") === 1 }, 6000)
    }

    function test_closing_without_sessions_closes_at_once() {
        Calls.clear()
        window.close()
        compare(Calls.calls.slice(), ["FloatingWindowManager.setMainWindow null",
                                      "FloatingWindowManager.setFloatingWindow null", "Receiver.close"])
        verify(window.visible)
    }

    function test_closing_with_a_session_asks_first() {
        Receiver.meeting.sessions.count = 1
        Calls.clear()
        window.close()
        tryVerify(function() { return dialog().opened })
        compare(dialog().title, Strings.exitTitle)
        compare(dialog().buttons, Dialog.No | Dialog.Cancel)
        compare(Calls.calls.length, 0)
        dialog().reject()
        tryVerify(function() { return !dialog().visible })
        // Cancel keeps the application and both windows known.
        compare(Calls.calls.length, 0)
        verify(window.visible)

        window.close()
        tryVerify(function() { return dialog().opened })
        dialog().accept()
        compare(Calls.calls.slice(), ["FloatingWindowManager.setMainWindow null",
                                      "FloatingWindowManager.setFloatingWindow null", "Receiver.close"])
    }

    // signal: which one the system raises; answer: "reset" at once, "ask" first, or "none".
    function test_network_data() {
        var idle = "Home"
        return [
            {tag: "offline in a forced update view", signal: "online", state: "Update", forcedUpdate: true,
             online: false, internet: false, answer: "reset"},
            {tag: "offline at home", signal: "online", state: idle, online: false, internet: false, answer: "none"},
            {tag: "online without internet", signal: "online", state: idle, online: true, internet: false,
             answer: "reset"},
            {tag: "online without internet, a session", signal: "online", state: idle, online: true, internet: false,
             sessions: 1, answer: "ask"},
            {tag: "online with internet", signal: "online", state: idle, online: true, internet: true, answer: "none"},
            {tag: "online without internet while loading", signal: "online", state: "Loading", online: true,
             internet: false, answer: "none"},
            {tag: "online without internet at the splash", signal: "online", state: "Welcome", online: true,
             internet: false, answer: "none"},
            {tag: "online without internet while closing", signal: "online", state: "Closing", online: true,
             internet: false, answer: "none"},
            {tag: "internet back, local meeting", signal: "internet", state: idle, online: true, internet: true,
             local: true, answer: "none"},
            {tag: "internet back, forced local meeting", signal: "internet", state: idle, online: true, internet: true,
             local: true, forced: true, answer: "reset"},
            {tag: "internet back, cloud meeting", signal: "internet", state: idle, online: true, internet: true,
             local: false, answer: "reset"},
            {tag: "internet back, cloud meeting with a session", signal: "internet", state: idle, online: true,
             internet: true, local: false, sessions: 1, answer: "none"},
            {tag: "internet lost, cloud meeting", signal: "internet", state: idle, online: true, internet: false,
             local: false, answer: "none"},
            {tag: "internet back, cloud meeting, presenting", signal: "internet", state: "Presenter", online: true,
             internet: true, local: false, answer: "reset"},
        ]
    }

    function test_network(row) {
        var meeting = Receiver.meeting
        meeting.isLocalMeeting = row.local !== false
        meeting.isForcedLocalMeeting = row.forced === true
        Receiver.version.forcedUpdate = row.forcedUpdate === true
        Receiver.system.online = row.online
        Receiver.system.internet = row.internet
        meeting.sessions.count = row.sessions || 0
        States.state = row.state
        Calls.clear()
        if (row.signal === "online")
            Receiver.system.onlineChanged()
        else
            Receiver.system.internetChanged()
        compare(Calls.count("Receiver.resetMeeting"), row.answer === "reset" ? 1 : 0)
        if (row.answer === "ask") {
            tryVerify(function() { return dialog().opened })
            compare(dialog().title, Strings.newMeetingTitle)
            compare(dialog().buttons, Dialog.Yes)
            dialog().accept()
            compare(Calls.count("Receiver.resetMeeting"), 1)
        } else {
            verify(!dialog().visible)
        }
    }

    function test_a_reset_question_replaces_an_open_one() {
        Receiver.meeting.sessions.count = 1
        States.state = States.homeState
        window.close()
        tryVerify(function() { return dialog().opened })
        Receiver.system.internet = false
        Calls.clear()
        Receiver.system.onlineChanged()
        tryVerify(function() { return dialog().opened && dialog().title === Strings.newMeetingTitle })
        dialog().accept()
        compare(Calls.calls.slice(), ["Receiver.resetMeeting"])
    }

    function test_links() {
        window.manageLink("HTTPS://x.example")
        window.manageLink("http://y.example/page")
        window.manageLink("ftp://x")
        window.manageLink("javascript:alert(1)")
        compare(fixture.openedLinks(), ["https://x.example", "http://y.example/page"])
    }

    function test_the_session_settings_link_opens_session_management() {
        States.settingsSecondaryState = States.settingsSecondaryLockSettings
        window.manageLink(Strings.sessionSettingsLink)
        var settings = findChild(window, "pnlSettings")
        tryVerify(function() { return settings.opened })
        compare(States.settingsState, States.settingsSessionManagement)
        compare(States.settingsSecondaryState, States.settingsSecondaryNone)
        compare(fixture.openedLinks().indexOf(Strings.sessionSettingsLink), -1)
        settings.close()
        tryVerify(function() { return !settings.visible })
        compare(States.settingsState, States.settingsNone)
    }

    // Touch taps carry their real times: the test's mouse clicks are kept apart on purpose.
    function tap(item, x, y) {
        var touch = touchEvent(item)
        touch.press(0, item, x, y)
        touch.commit()
        touch.release(0, item, x, y)
        touch.commit()
    }

    function test_four_taps_or_a_long_press_toggle_the_statistics() {
        States.stats = false
        var area = window.contentItem
        for (var i = 0; i < 3; ++i)
            tap(area, 600, 300)
        verify(!States.stats)
        tap(area, 600, 300)
        verify(States.stats)
        wait(1000)
        mousePress(area, 600, 300)
        wait(3500)
        mouseRelease(area, 600, 300)
        verify(!States.stats)
    }

    function test_taps_on_a_button_do_not_count() {
        States.stats = false
        Receiver.meeting.presenter = createTemporaryQmlObject("import Nuvel 1.0; Session {}", testCase)
        Receiver.meeting.status = Meeting.MeetingPresenting
        compare(States.state, "Presenter")
        var button = findChild(window, "btnCollapse")
        verify(button.visible)
        for (var i = 0; i < 4; ++i)
            tap(button, button.width / 2, button.height / 2)
        verify(!States.stats)
        verify(States.fullScreen)
        verify(findChild(window, "pnlLeftBar").visible === false)
        mouseClick(button)
        verify(!States.fullScreen)
        verify(findChild(window, "pnlLeftBar").visible)
    }

    // The navigation sits at the foot of the left bar whether tools were shown or not.
    // The bar is laid out after the view changes (and slides in under load): each
    // place is waited for, so only a place that never comes fails.
    function test_the_navigation_keeps_its_place_after_a_presentation() {
        Receiver.meeting.status = Meeting.MeetingIdle
        compare(States.state, "Home")
        var bar = findChild(window, "pnlLeftBar")
        var home = findChild(window, "btnLeftBarHome")
        var tools = findChild(window, "pnlLeftBarTools")
        var navigation = findChild(window, "pnlLeftBarNavigation")
        function homeY() { return home.mapToItem(bar, 0, 0).y }
        function navigationFoot() { return navigation.mapToItem(bar, 0, navigation.height).y }
        tryVerify(function() { return bar.height > 0 && navigationFoot() === bar.height }, 5000,
                  "the navigation ends at the bar's foot")
        var before = homeY()

        Receiver.meeting.presenter = createTemporaryQmlObject("import Nuvel 1.0; Session { screenEnabled: true }", testCase)
        Receiver.meeting.status = Meeting.MeetingPresenting
        compare(States.state, "Presenter")
        States.fullScreen = false
        tryVerify(function() { return tools.visible && tools.height > 0 }, 5000)
        tryVerify(function() { return homeY() === before }, 5000, "the navigation keeps its place with tools")
        // The tools stand a gap of 65 above the navigation.
        compare(navigation.mapToItem(bar, 0, 0).y - tools.mapToItem(bar, 0, tools.height).y, Utils.scale(65))

        Receiver.meeting.presenter = null
        Receiver.meeting.status = Meeting.MeetingIdle
        compare(States.state, "Home")
        tryVerify(function() { return homeY() === before }, 5000, "the navigation keeps its place after the tools")
    }

    function test_pairing_shows_the_code_then_the_success() {
        Receiver.briscaAddDeviceRequest("7315", 300)
        var pin = findChild(window, "pnlBriscaPinDialog")
        tryVerify(function() { return pin.opened })
        compare(pin.code, "7315")
        compare(pin.time, "4:59")
        Receiver.briscaAddDeviceConfirmation()
        tryVerify(function() { return !pin.visible })
        var success = findChild(window, "pnlSuccessPopup")
        tryVerify(function() { return success.opened })
        compare(success.title, "Device registered!")
    }

    function test_every_sub_page_change_drops_proxy_edits() {
        States.settingsSecondaryState = States.settingsSecondaryProxy
        States.settingsSecondaryState = States.settingsSecondaryNone
        compare(Calls.count("ProxyUtils.restoreProxySettings"), 2)
    }

    function test_the_home_button_leaves_the_presenter_keeping_native_casting() {
        Receiver.meeting.presenter = createTemporaryQmlObject("import Nuvel 1.0; Session {}", testCase)
        Receiver.meeting.status = Meeting.MeetingPresenting
        compare(States.state, "Presenter")
        States.fullScreen = false
        var home = findChild(window, "btnLeftBarHome")
        verify(home.visible)
        verify(!home.active)
        Calls.clear()
        mouseClick(home)
        compare(Calls.calls.slice(), ["Meeting.removeNativeCastEnabled false", "MediaList.stopPlayingAllMedia",
                                      "Meeting.removePresenter", "States.state Home",
                                      "Meeting.removeNativeCastEnabled true"])
        verify(home.active)
    }

    function test_exit_during_a_download_closes_as_the_window_does() {
        States.updatePanelActive = true
        Receiver.version.forcedUpdate = true
        Receiver.version.updateAvailable = true
        Receiver.version.downloading = true
        compare(States.state, "Update")
        var exit = findChild(window, "HomeExit")
        tryVerify(function() { return exit.visible })
        Calls.clear()
        mouseClick(exit)
        compare(Calls.calls.slice(), ["FloatingWindowManager.setMainWindow null",
                                      "FloatingWindowManager.setFloatingWindow null", "Receiver.close"])
    }
}
