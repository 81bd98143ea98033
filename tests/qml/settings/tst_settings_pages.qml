import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import Nuvel 1.0
import "qrc:/qml"

// The general, language and display pages on the real root object, the real
// settings and the real translations with the test-only pseudo language.
TestCase {
    id: testCase
    name: "SettingsPages"
    when: windowShown
    width: 1920
    height: 1080

    property var host: null
    property var settings: null
    property string storedName: ""

    Component {
        id: hostComponent
        SettingsHost {}
    }

    function initTestCase() {
        if (TranslatorManager.languages.length === 0)
            TranslatorManager.loadLanguages()
        storedName = Receiver.settings.name
    }

    function init() {
        Receiver.settingsLocker.removePin()
        States.settingsSecondaryState = States.settingsSecondaryNone
        States.settingsState = States.settingsNone
        host = createTemporaryObject(hostComponent, testCase)
        settings = host.settingsWindow
        settings.show(settings._GENERAL_SETTINGS)
        tryVerify(function() { return settings.opened })
        waitForRendering(host)
    }

    function cleanup() {
        if (host.questionBox.visible)
            host.questionBox.reject()
        settings.close()
        tryVerify(function() { return !settings.visible })
        verify(fixture.usePseudoLanguage(false))
        if (TranslatorManager.language !== "English")
            TranslatorManager.language = "English"
        Receiver.receiverName = storedName
    }

    function general() { return settings.content.generalPage.contentItem }
    function clickTab(state) {
        mouseClick(findChild(settings.tab, "btnSettingsTab" + state))
        compare(States.settingsState, state)
    }

    // General

    function test_a_name_of_blanks_cannot_be_saved() {
        general().nameField.text = "   "
        verify(!general().saveButton.enabled)
        general().nameField.text = ""
        verify(!general().saveButton.enabled)
        general().nameField.text = Receiver.settings.name
        verify(!general().saveButton.enabled)
    }

    function test_a_name_is_saved_trimmed() {
        general().nameField.text = "  Room 1 "
        verify(general().saveButton.enabled)
        mouseClick(general().saveButton)
        compare(Receiver.settings.name, "Room 1")
        compare(Receiver.receiverName, "Room 1")
        verify(!general().saveButton.enabled)
    }

    function test_the_name_takes_31_characters() {
        var field = general().nameField.field
        field.text = ""
        mouseClick(field)
        for (var i = 0; i < 35; ++i)
            keyClick(Qt.Key_A)
        compare(field.text.length, 31)
    }

    function test_an_unsaved_name_is_dropped_on_return() {
        general().nameField.text = "Edited"
        clickTab(States.settingsDisplay)
        clickTab(States.settingsGeneral)
        compare(general().nameField.text, Receiver.settings.name)
    }

    function test_the_version_text_data() {
        return [{tag: "released production", environment: "Production", channel: "released", text: Strings.version},
                {tag: "empty environment", environment: "", channel: "released", text: Strings.version},
                {tag: "beta", environment: "Production", channel: "beta", text: Strings.version + " Production beta"},
                {tag: "staging released", environment: "staging", channel: "released",
                 text: Strings.version + " staging released"}]
    }

    function test_the_version_text(data) {
        compare(general().versionText(data.environment, data.channel), data.text)
    }

    function test_the_shown_version_follows_the_configuration() {
        compare(general().versionValue.text,
                general().versionText(Receiver.config.environment(), Receiver.config.releaseChannel()))
    }

    function test_the_addresses_data() {
        return [{tag: "none", ips: [], text: ""},
                {tag: "one", ips: ["10.0.0.2"], text: "10.0.0.2"},
                {tag: "three", ips: ["10.0.0.2", "192.168.1.4", "fe80::1"], text: "10.0.0.2, 192.168.1.4, fe80::1"}]
    }

    function test_the_addresses(data) {
        general().ipList = data.ips
        compare(general().ipRow.shownText(), data.text)
        verify(findChild(general(), "txtIpAddressLabel").visible)
    }

    // Language

    function openLanguages() {
        mouseClick(findChild(settings.content, "sbrLanguage"))
        compare(States.settingsSecondaryState, States.settingsSecondarySelectLanguage)
        waitForRendering(host)
        return settings.content.languagePage.contentItem
    }
    function languageRow(page, name) {
        var index = TranslatorManager.languages.indexOf(name)
        verify(index >= 0, name)
        page.list.positionViewAtIndex(index, ListView.Contain)
        waitForRendering(host)
        var row = findChild(page.list, "btnLanguage" + index)
        verify(row, name)
        return row
    }

    function test_the_current_language_opens_no_dialog() {
        var page = openLanguages()
        mouseClick(languageRow(page, TranslatorManager.language))
        verify(!host.questionBox.visible)
        compare(page.desiredLanguage, "")
    }

    function test_cancel_changes_neither_language_nor_setting() {
        var stored = fixture.storedSettings()
        var page = openLanguages()
        mouseClick(languageRow(page, "Deutsch"))
        tryVerify(function() { return host.questionBox.opened })
        compare(findChild(host.questionBox, "txtModalDialogTitle").text, "Change language (Deutsch)")
        compare(page.desiredLanguage, "Deutsch")
        host.questionBox.reject()
        tryVerify(function() { return !host.questionBox.visible })
        compare(TranslatorManager.language, "English")
        compare(page.desiredLanguage, "")
        verify(languageRow(page, "English").selected)
        verify(!languageRow(page, "Deutsch").selected)
        compare(fixture.storedSettings(), stored)
    }

    function test_apply_retitles_tabs_and_pages_without_a_restart() {
        verify(fixture.usePseudoLanguage(true))
        var page = openLanguages()
        var tabTitle = findChild(settings.tab, "txtSettingsTabsecurity")
        compare(tabTitle.text, "Security")
        mouseClick(languageRow(page, "Deutsch"))
        tryVerify(function() { return host.questionBox.opened })
        host.questionBox.accept()
        tryCompare(TranslatorManager, "language", "Deutsch")
        compare(tabTitle.text, "[~Security~]")
        compare(findChild(settings.content.languagePage, "txtSettingsPageTitle").text, "[~Language~]")
        compare(findChild(settings.content.generalPage, "txtSettingsPageTitle").text, "[~General~]")
    }

    function test_every_language_name_has_its_glyphs() {
        compare(TranslatorManager.languages.length, 29)
        verify(TranslatorManager.languages.indexOf("Polskie") >= 0)
        compare(fixture.uncoveredCharacters(TranslatorManager.languages.join("")), [])
    }

    // Display

    function test_the_screen_mode_is_stored_at_once() {
        var wasFull = Receiver.settings.fullScreen
        var meetingId = Receiver.meeting.id
        clickTab(States.settingsDisplay)
        waitForRendering(host)
        var display = settings.content.displayPage.contentItem
        mouseClick(display.windowedButton)
        compare(Receiver.settings.fullScreen, false)
        verify(display.windowedButton.checked)
        mouseClick(display.fullScreenButton)
        compare(Receiver.settings.fullScreen, true)
        verify(display.fullScreenButton.checked)
        verify(!host.questionBox.visible)
        verify(!Receiver.isCreatingMeeting)
        compare(Receiver.meeting.id, meetingId)

        // Written elsewhere.
        Receiver.settings.fullScreen = false
        verify(display.windowedButton.checked)
        verify(!display.fullScreenButton.checked)
        Receiver.settings.fullScreen = true
        verify(display.fullScreenButton.checked)
        Receiver.settings.fullScreen = wasFull
    }
}
