import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import Nuvel 1.0
import "qrc:/qml"
import "../mocks/Nuvel/Calls.js" as Calls

// The splash's two ways out, and the update view's count-down, install
// question, forced update, offline close and download progress.
TestCase {
    id: testCase
    name: "UpdateViews"
    width: 1920
    height: 1080
    visible: true
    when: windowShown

    DialogDouble { id: dialog }

    Component {
        id: splashComponent
        SplashPanel { anchors.fill: parent }
    }

    Component {
        id: updateComponent
        UpdatePanel { anchors.fill: parent; visible: false }
    }

    function init() {
        var version = Receiver.version
        version.updateAvailable = false
        version.forcedUpdate = false
        version.downloading = false
        version.downloadSize = 0
        version.downloadBytesReceived = 0
        Receiver.system.online = true
        Receiver.system.internet = true
        Receiver.system.type = SystemManager.Windows
        Receiver.meeting.status = Meeting.MeetingCreating
        States.initUpdate = false
        States.updatePanelActive = true
        States.state = States.welcomeState
        dialog.reset()
        Calls.clear()
    }

    function shownPanel(properties) {
        var panel = createTemporaryObject(updateComponent, testCase)
        if (properties && properties.timerTime)
            panel.countDown.timerTime = properties.timerTime
        panel.visible = true
        return panel
    }

    function test_splash_data() {
        return [
            {tag: "no update", update: false, state: "Welcome", initUpdate: false, resets: 1},
            {tag: "an update", update: true, state: "Update", initUpdate: true, resets: 0},
        ]
    }

    function test_splash(row) {
        Receiver.version.updateAvailable = row.update
        createTemporaryObject(splashComponent, testCase)
        wait(1000)
        compare(Calls.count("Receiver.resetMeeting"), 0)
        compare(States.state, "Welcome")
        tryVerify(function() { return Calls.count("Receiver.resetMeeting") === row.resets && States.state === row.state
                               && States.initUpdate === row.initUpdate }, 6000)
        // Nothing more after the first run-out.
        wait(2500)
        compare(Calls.count("Receiver.resetMeeting"), row.resets)
    }

    function test_without_action_the_count_down_creates_the_meeting() {
        States.initUpdate = true
        var panel = shownPanel({timerTime: 3})
        compare(panel.countDown.currentTime, 3)
        verify(panel.countDown.running)
        tryCompare(panel.countDown, "currentTime", 0, 10000)
        compare(Calls.count("Receiver.resetMeeting"), 1)
        verify(!States.updatePanelActive)
        verify(!States.initUpdate)
    }

    function test_install_then_cancel_goes_on_from_the_same_second() {
        var panel = shownPanel({timerTime: 30})
        tryCompare(panel.countDown, "currentTime", 28, 10000)
        panel.install()
        compare(Calls.calls.slice(), ["Analytics.updateButtonPressed"])
        compare(dialog.shown, 1)
        compare(dialog.buttons, Dialog.Yes | Dialog.Cancel)
        compare(dialog.buttonText, Strings.installUpdate)
        verify(!panel.countDown.running)
        var stopped = panel.countDown.currentTime
        wait(2500)
        compare(panel.countDown.currentTime, stopped)
        dialog.reject()
        verify(panel.countDown.running)
        compare(panel.countDown.currentTime, stopped)
        tryCompare(panel.countDown, "currentTime", stopped - 1, 5000)
    }

    function test_accepting_the_install_question_data() {
        return [
            {tag: "online", online: true, calls: ["Analytics.updateButtonPressed", "VersionManager.updateApp"],
             state: "Update"},
            {tag: "offline", online: false, calls: ["Analytics.updateButtonPressed"], state: "Home"},
        ]
    }

    function test_accepting_the_install_question(row) {
        States.state = States.updateState
        var panel = shownPanel()
        panel.install()
        Receiver.system.online = row.online
        dialog.accept()
        compare(Calls.calls.slice(), row.calls)
        compare(States.state, row.state)
    }

    // A client presents while the install question is open: the question stays
    // over the hidden view, and answering it neither counts down nor goes Home.
    function test_answering_over_another_view_data() {
        return [
            {tag: "cancel", online: true, answer: "reject"},
            {tag: "install while offline", online: false, answer: "accept"},
        ]
    }

    function test_answering_over_another_view(row) {
        States.state = States.updateState
        var panel = shownPanel({timerTime: 1})
        panel.install()
        panel.visible = false
        States.state = States.presenterState
        Receiver.system.online = row.online
        dialog[row.answer]()
        verify(!panel.countDown.running)
        // Three times the count-down's one second.
        wait(3000)
        compare(States.state, "Presenter")
        verify(States.updatePanelActive)
        compare(dialog.closed, 0)
        compare(Calls.calls.slice(), ["Analytics.updateButtonPressed"])
        // Shown again, the view counts down once more.
        panel.visible = true
        verify(panel.countDown.running)
    }

    function test_a_forced_update_offers_no_way_back() {
        Receiver.version.updateAvailable = true
        Receiver.version.forcedUpdate = true
        States.state = States.updateState
        var panel = shownPanel({timerTime: 3})
        verify(!panel.countDown.running)
        verify(!findChild(panel, "updateCountDownText").visible)
        verify(!findChild(panel, "UpdateNotNow").visible)
        verify(findChild(panel, "UpdateInstall").visible)
        wait(4000)
        Receiver.system.online = false
        compare(States.state, "Update")
        verify(States.updatePanelActive)
        compare(Calls.calls.length, 0)
        panel.install()
        compare(Calls.calls.slice(), ["Analytics.updateButtonPressed", "VersionManager.updateApp"])
        compare(dialog.shown, 0)
    }

    function test_going_offline_closes_an_optional_offer_data() {
        return [
            {tag: "from home", initUpdate: false, state: "Home", resets: 0},
            {tag: "from the splash", initUpdate: true, state: "Update", resets: 1},
        ]
    }

    function test_going_offline_closes_an_optional_offer(row) {
        States.initUpdate = row.initUpdate
        States.state = States.updateState
        var panel = shownPanel()
        Receiver.system.online = false
        compare(dialog.closed, 1)
        verify(!panel.countDown.running)
        compare(States.state, row.state)
        compare(Calls.count("Receiver.resetMeeting"), row.resets)
        verify(!States.updatePanelActive)
        verify(!States.initUpdate)
    }

    function test_an_installed_update_closes_the_view() {
        States.state = States.updateState
        shownPanel()
        Receiver.version.updateSuccess()
        compare(States.state, "Home")
        verify(!States.updatePanelActive)
    }

    function test_download_progress_while_online_shows_the_update_view_data() {
        return [
            {tag: "online", online: true, state: "Update", active: true},
            {tag: "offline", online: false, state: "Home", active: false},
        ]
    }

    function test_download_progress_while_online_shows_the_update_view(row) {
        var panel = createTemporaryObject(updateComponent, testCase)
        States.state = States.homeState
        States.updatePanelActive = false
        Receiver.system.online = row.online
        Receiver.version.downloading = true
        Receiver.version.downloadSize = 1000000
        Receiver.version.downloadBytesReceived = 450000
        compare(States.state, row.state)
        compare(States.updatePanelActive, row.active)
        var fill = findChild(panel, "updateProgressFill")
        compare(fill.width, findChild(panel, "updateProgressTrack").width * 0.45)
    }

    // Linux reports itself as Windows, so the desktop keeps its way out.
    function test_exit_shows_on_windows_while_downloading_data() {
        return [
            {tag: "windows, downloading", type: SystemManager.Windows, downloading: true, shown: true},
            {tag: "windows, offering", type: SystemManager.Windows, downloading: false, shown: false},
            {tag: "other system, downloading", type: SystemManager.MacOS, downloading: true, shown: false},
        ]
    }

    function test_exit_shows_on_windows_while_downloading(row) {
        Receiver.system.type = row.type
        Receiver.version.forcedUpdate = true
        Receiver.version.downloading = row.downloading
        var panel = shownPanel()
        compare(findChild(panel, "HomeExit").visible, row.shown)
    }
}
