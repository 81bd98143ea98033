import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import Nuvel 1.0
import "qrc:/qml"

// The security page's choice rows on the real meeting and settings: "Local
// connections only" asks when sessions exist, then stores and starts a new
// meeting; "Require Pin to connect" is stored at once. Runs last: its
// sessions stay in the meeting.
TestCase {
    id: testCase
    name: "SettingsSecurity"
    when: windowShown
    width: 1920
    height: 1080

    property var host: null
    property var settings: null

    Component {
        id: hostComponent
        SettingsHost {}
    }

    function init() {
        Receiver.settingsLocker.removePin()
        States.settingsSecondaryState = States.settingsSecondaryNone
        States.settingsState = States.settingsNone
        States.state = States.homeState
        host = createTemporaryObject(hostComponent, testCase)
        settings = host.settingsWindow
        settings.show(settings._SECURITY_SETTINGS)
        tryVerify(function() { return settings.opened })
        waitForRendering(host)
        fixture.markLog()
    }

    function cleanup() {
        if (host.questionBox.visible)
            host.questionBox.reject()
        settings.close()
        tryVerify(function() { return !settings.visible })
    }

    function row(name) {
        var found = findChild(settings.content.securityPage, name)
        verify(found, name)
        return found
    }
    // Picks a row's entry as a person does: opens its list and clicks the entry.
    function choose(combo, index) {
        mouseClick(combo)
        tryVerify(function() { return combo.popup.opened })
        var list = combo.popup.contentItem
        tryVerify(function() { return list.itemAtIndex(index) !== null })
        waitForRendering(host)
        mouseClick(list.itemAtIndex(index))
        tryVerify(function() { return !combo.popup.visible })
    }
    function newMeetings() { return fixture.logCount("Creating a new meeting...") }

    function test_a_local_only_change_without_sessions_starts_a_new_meeting() {
        compare(Receiver.meeting.sessions.count, 0)
        var before = Receiver.settings.localmeeting
        var combo = row("cbxLocalConnections")
        choose(combo, before ? 0 : 1)
        verify(!host.questionBox.visible)
        compare(Receiver.settings.localmeeting, !before)
        compare(combo.currentIndex, before ? 0 : 1)
        compare(newMeetings(), 1)
        Receiver.settings.localmeeting = before
        compare(combo.currentIndex, before ? 1 : 0)
    }

    function test_b_local_only_changes_are_ignored_in_the_welcome_view() {
        States.state = States.welcomeState
        var before = Receiver.settings.localmeeting
        var combo = row("cbxLocalConnections")
        choose(combo, before ? 0 : 1)
        compare(Receiver.settings.localmeeting, before)
        compare(combo.currentIndex, before ? 1 : 0)
        compare(newMeetings(), 0)
    }

    function test_c_require_pin_is_stored_at_once_without_a_new_meeting() {
        var before = Receiver.settings.pin
        var combo = row("cbxRequirePin")
        choose(combo, before ? 0 : 1)
        compare(Receiver.settings.pin, !before)
        choose(combo, before ? 1 : 0)
        compare(Receiver.settings.pin, before)
        verify(!host.questionBox.visible)
        compare(newMeetings(), 0)
    }

    function test_d_lobby_mode_disables_local_only_and_changes_the_info() {
        Receiver.settings.lobbyMode = true
        verify(!row("cbxLocalConnections").enabled)
        compare(findChild(settings.content.securityPage, "txtSecurityInfoFirst").text, Strings.lobbyOnInfoFirstParagraph)
        Receiver.settings.lobbyMode = false
        verify(row("cbxLocalConnections").enabled)
        compare(findChild(settings.content.securityPage, "txtSecurityInfoFirst").text,
                Strings.lobbySecurityLocalMeetingsInfoFirstParagraph)
    }

    function test_e_with_sessions_the_question_decides_data() {
        return [{tag: "cancel", accept: false}, {tag: "accept", accept: true}]
    }

    function test_e_with_sessions_the_question_decides(data) {
        if (Receiver.meeting.sessions.count === 0)
            fixture.addSession("attendee-1")
        compare(Receiver.meeting.sessions.count, 1)
        var before = Receiver.settings.localmeeting
        var combo = row("cbxLocalConnections")
        choose(combo, before ? 0 : 1)
        tryVerify(function() { return host.questionBox.opened })
        compare(findChild(host.questionBox, "txtModalDialogTitle").text, Strings.settingsNewMeetingTitle)
        compare(Receiver.settings.localmeeting, before)
        compare(newMeetings(), 0)
        if (data.accept)
            host.questionBox.accept()
        else
            host.questionBox.reject()
        tryVerify(function() { return !host.questionBox.visible })
        compare(Receiver.settings.localmeeting, data.accept ? !before : before)
        compare(combo.currentIndex, Receiver.settings.localmeeting ? 1 : 0)
        compare(newMeetings(), data.accept ? 1 : 0)
        Receiver.settings.localmeeting = before
    }

    // The lock's wait after five wrong PINs: even the right PIN reads as wrong meanwhile.
    function test_f_a_check_refused_during_the_wait_reads_as_a_wrong_pin() {
        verify(Receiver.settingsLocker.setPin("1234", "1234"))
        settings.close()
        tryVerify(function() { return !settings.visible })
        settings.show(settings._SECURITY_SETTINGS)
        tryVerify(function() { return settings.opened })
        verify(Receiver.settingsLocker.locked)
        settings.showLockSettingsDialog()
        var dialog = settings.lockDialog
        tryVerify(function() { return dialog.opened })
        var pins = ["0000", "0001", "0002", "0003", "0004", "1234"]
        for (var i = 0; i < pins.length; ++i) {
            for (var d = 0; d < 4; ++d)
                mouseClick(findChild(dialog.pad, "btnPinPanel" + pins[i][d]))
            mouseClick(findChild(dialog.pad, "btnPinPanelConfirm"))
            compare(dialog.pad.text, "", pins[i])
            verify(host.toastBox.visible)
            compare(host.toastBox.text, Strings.pinErrorMessage)
        }
        verify(dialog.opened)
        verify(Receiver.settingsLocker.locked)
        Receiver.settingsLocker.removePin()
    }
}
