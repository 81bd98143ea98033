import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import Nuvel 1.0
import "qrc:/qml"

// The settings window on the real root object: the real settings lock in the
// run's data folder, the real settings, proxy model and translations, and the
// receiver's camera on the test pattern.
TestCase {
    id: testCase
    name: "SettingsWindow"
    when: windowShown
    width: 1920
    height: 1080

    property var host: null
    property var settings: null

    Component {
        id: hostComponent
        SettingsHost {}
    }

    SignalSpy {
        id: proxyIpSpy
        target: Receiver.system.proxy
        signalName: "proxyIpChanged"
    }

    function initTestCase() {
        fixture.startCamera()
        if (TranslatorManager.languages.length === 0)
            TranslatorManager.loadLanguages()
    }

    function init() {
        Receiver.settingsLocker.removePin()
        Receiver.settingsLocker.locked = false
        States.settingsSecondaryState = States.settingsSecondaryNone
        States.settingsState = States.settingsNone
        host = createTemporaryObject(hostComponent, testCase)
        verify(host)
        settings = host.settingsWindow
        waitForRendering(host)
    }

    function cleanup() {
        if (settings && settings.opened)
            settings.close()
        tryVerify(function() { return !settings.visible })
        if (host.questionBox.visible)
            host.questionBox.close()
        Receiver.settingsLocker.removePin()
    }

    // Helpers

    function item(name) {
        var found = findChild(settings.contentItem, name)
        verify(found, name)
        return found
    }
    function openSettings(panel) {
        settings.show(panel === undefined ? settings._GENERAL_SETTINGS : panel)
        tryVerify(function() { return settings.opened })
        waitForRendering(host)
    }
    function lockDialog() { return settings.lockDialog }
    function typePin(pin) {
        for (var i = 0; i < pin.length; ++i)
            mouseClick(findChild(lockDialog().pad, "btnPinPanel" + pin[i]))
    }
    function submitPin(pin) {
        typePin(pin)
        var confirm = findChild(lockDialog().pad, "btnPinPanelConfirm")
        verify(confirm.enabled)
        mouseClick(confirm)
    }
    function toastText() { return host.toastBox.visible ? host.toastBox.text : "" }
    function lockButton() { return settings.tab.lockButton }
    function clickTab(state) {
        var row = findChild(settings.tab, "btnSettingsTab" + state)
        verify(row, state)
        mouseClick(row)
        compare(States.settingsState, state)
    }
    function choosePinTwice(pin) {
        settings.showLockSettingsDialog()
        tryVerify(function() { return lockDialog().opened })
        submitPin(pin)
        compare(lockDialog().titleText, Strings.lockSettingsDialogStepTwoTitle)
        submitPin(pin)
        tryVerify(function() { return !lockDialog().visible })
    }
    function unlock(pin) {
        mouseClick(lockButton())
        tryVerify(function() { return lockDialog().opened })
        compare(lockDialog().titleText, Strings.lockSettingsDialogUnlockTitle)
        submitPin(pin)
    }
    // Every control of the visible pages, found by its locator's prefix.
    function rowsIn(parentItem, rows) {
        var children = parentItem.children
        for (var i = 0; i < children.length; ++i) {
            var child = children[i]
            if (!child.visible)
                continue
            if (/^(btn|sbr|cbx|rdo|fld)/.test(child.objectName) && child.width > 0)
                rows.push(child)
            rowsIn(child, rows)
        }
        return rows
    }

    // The lock

    function test_the_lock_table() {
        openSettings()
        verify(!lockButton().visible)
        verify(settings.content.enabled)
        clickTab(States.settingsSecurity)
        tryVerify(function() { return item("sbrLockSettings").visible })
        mouseClick(item("sbrLockSettings"))
        compare(States.settingsSecondaryState, States.settingsSecondaryLockSettings)
        tryVerify(function() { return item("btnEnableLocking").visible })
        waitForRendering(host)
        mouseClick(item("btnEnableLocking"))
        tryVerify(function() { return lockDialog().opened })
        compare(lockDialog().titleText, Strings.lockSettingsDialogStepOneTitle)
        submitPin("1234")
        submitPin("1234")
        tryVerify(function() { return !lockDialog().visible })

        // Locked.
        verify(Receiver.settingsLocker.hasLock)
        verify(Receiver.settingsLocker.locked)
        verify(!settings.content.enabled)
        compare(States.settingsSecondaryState, States.settingsSecondaryNone)
        verify(lockButton().visible)
        compare(findChild(lockButton(), "txtLockSettings").text, Strings.unlockSettingsButtonLabel)

        // A wrong PIN: a toast, still locked, the pad cleared.
        unlock("9999")
        tryVerify(function() { return toastText() === Strings.pinErrorMessage })
        verify(Receiver.settingsLocker.locked)
        verify(lockDialog().opened)
        compare(lockDialog().pad.text, "")

        // The right one.
        submitPin("1234")
        tryVerify(function() { return !lockDialog().visible })
        verify(!Receiver.settingsLocker.locked)
        verify(settings.content.enabled)
        compare(findChild(lockButton(), "txtLockSettings").text, Strings.lockSettingsButtonLabel)

        // Closing and reopening locks again.
        settings.close()
        tryVerify(function() { return !settings.visible })
        openSettings()
        verify(Receiver.settingsLocker.locked)
        verify(!settings.content.enabled)

        // The lock button while unlocked locks at once.
        unlock("1234")
        tryVerify(function() { return !lockDialog().visible })
        mouseClick(lockButton())
        verify(Receiver.settingsLocker.locked)
        verify(!lockDialog().visible)

        // Disabling the lock: no lock, no button, pages enabled.
        unlock("1234")
        tryVerify(function() { return !lockDialog().visible })
        clickTab(States.settingsSecurity)
        States.settingsSecondaryState = States.settingsSecondaryLockSettings
        tryVerify(function() { return item("btnDisableLocking").visible })
        waitForRendering(host)
        mouseClick(item("btnDisableLocking"))
        verify(!Receiver.settingsLocker.hasLock)
        verify(!Receiver.settingsLocker.locked)
        verify(!lockButton().visible)
        verify(settings.content.enabled)
        verify(item("btnDisableLocking").selected)
        verify(!item("btnEnableLocking").selected)
    }

    function test_a_mismatch_in_step_two_keeps_the_first_pin() {
        openSettings()
        settings.showLockSettingsDialog()
        tryVerify(function() { return lockDialog().opened })
        submitPin("1234")
        submitPin("5678")
        tryVerify(function() { return toastText() === Strings.pinConfirmationErrorMessage })
        verify(lockDialog().opened)
        compare(lockDialog().titleText, Strings.lockSettingsDialogStepTwoTitle)
        compare(lockDialog().subtitleText, Strings.lockSettingsDialogStepTwo)
        compare(lockDialog().pad.text, "")
        verify(!Receiver.settingsLocker.hasLock)
        submitPin("1234")
        tryVerify(function() { return !lockDialog().visible })
        verify(Receiver.settingsLocker.hasLock)
        verify(Receiver.settingsLocker.locked)
    }

    function test_closing_in_step_two_starts_again_at_step_one() {
        openSettings()
        settings.showLockSettingsDialog()
        tryVerify(function() { return lockDialog().opened })
        submitPin("1234")
        compare(lockDialog().titleText, Strings.lockSettingsDialogStepTwoTitle)
        mouseClick(findChild(lockDialog().background, "btnLockSettingsDialogClose"))
        tryVerify(function() { return !lockDialog().visible })
        settings.showLockSettingsDialog()
        tryVerify(function() { return lockDialog().opened })
        compare(lockDialog().firstStepPin, "")
        compare(lockDialog().titleText, Strings.lockSettingsDialogStepOneTitle)
        compare(lockDialog().subtitleText, Strings.lockSettingsDialogStepOne)
        compare(lockDialog().descriptionText, Strings.lockSettingsDialogStepOneDescription)
        verify(!Receiver.settingsLocker.hasLock)
    }

    function test_the_confirm_key_takes_exactly_four_digits_data() {
        return [{tag: "0", digits: ""}, {tag: "1", digits: "1"}, {tag: "2", digits: "12"},
                {tag: "3", digits: "123"}, {tag: "4", digits: "1234"}, {tag: "5", digits: "12345"}]
    }

    function test_the_confirm_key_takes_exactly_four_digits(data) {
        openSettings()
        settings.showLockSettingsDialog()
        tryVerify(function() { return lockDialog().opened })
        typePin(data.digits)
        var taken = data.digits.substring(0, 4)
        compare(lockDialog().pad.text, taken)
        compare(findChild(lockDialog().pad, "btnPinPanelConfirm").enabled, taken.length === 4)
    }

    function test_the_pin_field_names_itself_without_its_value() {
        openSettings()
        settings.showLockSettingsDialog()
        tryVerify(function() { return lockDialog().opened })
        typePin("1234")
        var field = findChild(lockDialog().pad, "fldPinPanel")
        compare(field.echoMode, TextInput.Password)
        verify(field.Accessible.passwordEdit)
        verify(String(field.Accessible.name).indexOf("1234") < 0)
    }

    function test_the_keyboard_is_disabled_while_the_lock_dialog_is_open() {
        openSettings()
        verify(host.keyboard.enabled)
        compare(host.keyboard.tempParent, settings.contentItem)
        settings.showLockSettingsDialog()
        tryVerify(function() { return lockDialog().opened })
        verify(!host.keyboard.enabled)
        lockDialog().close()
        tryVerify(function() { return !lockDialog().visible })
        verify(host.keyboard.enabled)
        settings.close()
        tryVerify(function() { return !settings.visible })
        compare(host.keyboard.tempParent, host.keyboard.restParent)
    }

    function test_while_locked_no_row_changes_a_setting() {
        verify(Receiver.settingsLocker.setPin("1234", "1234"))
        var before = fixture.storedSettings()
        openSettings()
        verify(Receiver.settingsLocker.locked)
        var pages = [[States.settingsGeneral, States.settingsSecondaryNone],
                     [States.settingsGeneral, States.settingsSecondarySelectLanguage],
                     [States.settingsSessionManagement, States.settingsSecondaryNone],
                     [States.settingsDisplay, States.settingsSecondaryNone],
                     [States.settingsAudioVideo, States.settingsSecondaryNone],
                     [States.settingsNetwork, States.settingsSecondaryNone],
                     [States.settingsSecurity, States.settingsSecondaryNone],
                     [States.settingsSecurity, States.settingsSecondaryLockSettings]]
        var clicked = 0
        for (var p = 0; p < pages.length; ++p) {
            clickTab(pages[p][0])
            States.settingsSecondaryState = pages[p][1]
            waitForRendering(host)
            var rows = rowsIn(settings.content, [])
            for (var r = 0; r < rows.length; ++r) {
                mouseClick(rows[r])
                ++clicked
            }
            verify(!host.questionBox.visible, pages[p])
            verify(!lockDialog().visible, pages[p])
        }
        verify(clicked >= 12, "rows clicked: " + clicked)
        verify(Receiver.settingsLocker.locked)
        compare(fixture.storedSettings(), before)
    }

    // Tabs and pages

    function test_show_one_opens_session_management() {
        openSettings(1)
        compare(States.settingsState, States.settingsSessionManagement)
        compare(settings.tab.currentIndex, 1)
        verify(findChild(settings.content, "pnlSettingsSessionManagement").visible)
        settings.close()
        tryVerify(function() { return !settings.visible })
        openSettings(1)
        compare(States.settingsState, States.settingsSessionManagement)
    }

    function test_the_tab_indices_data() {
        return [{tag: "general", index: 0, state: "general"},
                {tag: "session", index: 1, state: "sessionManagement"},
                {tag: "display", index: 2, state: "display"},
                {tag: "audio", index: 3, state: "audioVideo"},
                {tag: "network", index: 4, state: "network"},
                {tag: "security", index: 5, state: "security"}]
    }

    function test_the_tab_indices(data) {
        openSettings(data.index)
        compare(States.settingsState, data.state)
    }

    function test_a_new_tab_returns_the_old_one_to_its_first_page() {
        openSettings()
        mouseClick(findChild(settings.content, "sbrLanguage"))
        compare(States.settingsSecondaryState, States.settingsSecondarySelectLanguage)
        clickTab(States.settingsSecurity)
        compare(States.settingsSecondaryState, States.settingsSecondaryNone)
        clickTab(States.settingsGeneral)
        compare(findChild(settings.content, "pnlSettingsGeneral").currentIndex, 0)
    }

    function test_every_tab_and_sub_page_change_drops_proxy_edits_data() {
        return [{tag: "tab", change: function() { clickTab(States.settingsDisplay) }},
                {tag: "sub-page", change: function() { States.settingsSecondaryState = States.settingsSecondarySelectLanguage }},
                {tag: "tab from a sub-page", change: function() {
                    States.settingsSecondaryState = States.settingsSecondarySelectLanguage
                    proxyIpSpy.clear()
                    Receiver.system.proxy.proxyIp = "192.0.2.7"
                    clickTab(States.settingsSecurity)
                }}]
    }

    function test_every_tab_and_sub_page_change_drops_proxy_edits(data) {
        openSettings()
        var saved = Receiver.system.proxy.proxyIp
        proxyIpSpy.clear()
        Receiver.system.proxy.proxyIp = "192.0.2.7"
        data.change()
        compare(Receiver.system.proxy.proxyIp, saved)
        // The edit, then one restore.
        compare(proxyIpSpy.count, 2)
    }

    function test_opening_starts_the_camera_and_closing_gives_it_back() {
        wait(1500)
        var idle = fixture.cameraFrames()
        wait(1500)
        compare(fixture.cameraFrames(), idle, "the camera runs before the window opens")
        openSettings()
        tryVerify(function() { return fixture.cameraFrames() > idle + 3 }, 30000)
        verify(!Receiver.meeting.sessions.localSession || !Receiver.meeting.sessions.localSession.camEnabled)
        settings.close()
        tryVerify(function() { return !settings.visible })
        compare(States.settingsState, States.settingsNone)
        // What was on its way is shown; then nothing more comes.
        wait(500)
        var stopped = fixture.cameraFrames()
        wait(1500)
        compare(fixture.cameraFrames(), stopped)
    }
}
