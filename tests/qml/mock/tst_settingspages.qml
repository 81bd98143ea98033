import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import Nuvel 1.0
import "qrc:/qml"
import "../mocks/Nuvel/Calls.js" as Calls

// The network and session management pages in the main window's settings
// over the mock meeting, whose sessions and casting services the tables set:
// the change flow of every row, the enablement, the questions and the info
// columns.
TestCase {
    id: testCase
    name: "SettingsPages"
    when: windowShown

    property var window: null

    function init() {
        Receiver.meeting.sessions.count = 0
        Receiver.meeting.googleCastServiceReady = true
        Receiver.meeting.airplayServiceName = "Room AirPlay"
        Receiver.meeting.googleCastServiceName = "Room Cast"
        Receiver.meeting.miracastServiceName = "Room Miracast"
        Receiver.settings.lobbyMode = false
        Receiver.settings.moderatorMode = false
        Receiver.settings.floatingID = false
        Receiver.settings.whiteboard = false
        Receiver.settings.localmeeting = false
        Receiver.settings.airplay = false
        Receiver.settings.googleCast = false
        Receiver.settings.miracast = false
        Receiver.settings.cloudConnection = false
        Receiver.settingsLocker.hasLock = false
        Receiver.settingsLocker.locked = false
        Receiver.system.online = true
        Receiver.system.internet = true
        Receiver.system.wifiAvailable = true
        Receiver.system.type = SystemManager.Windows
        Receiver.system.device = SystemManager.PC
        Receiver.system.proxy.proxyType = ProxyUtils.NoProxy
        Receiver.version.updateAvailable = false
        Receiver.version.forcedUpdate = false
        States.state = States.welcomeState
        Receiver.meeting.status = Meeting.MeetingCreating
        var component = Qt.createComponent("qrc:/qml/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        window = createTemporaryObject(component, testCase)
        verify(window)
        Receiver.meeting.status = Meeting.MeetingIdle
        tryCompare(States, "state", "Home")
        waitForRendering(window.contentItem)
    }

    function cleanup() {
        var box = dialog()
        if (box && box.visible)
            box.close()
        var settings = settingsWindow()
        if (settings && settings.visible)
            settings.close()
        States.settingsState = States.settingsNone
    }

    // What the pages store, in order with the other calls.
    Connections {
        target: Receiver.settings
        function onAirplayChanged() { Calls.record("SettingsManager.airplay", Receiver.settings.airplay) }
        function onGoogleCastChanged() { Calls.record("SettingsManager.googleCast", Receiver.settings.googleCast) }
        function onMiracastChanged() { Calls.record("SettingsManager.miracast", Receiver.settings.miracast) }
        function onCloudConnectionChanged() {
            Calls.record("SettingsManager.cloudConnection", Receiver.settings.cloudConnection)
        }
        function onLobbyModeChanged() { Calls.record("SettingsManager.lobbyMode", Receiver.settings.lobbyMode) }
        function onModeratorModeChanged() {
            Calls.record("SettingsManager.moderatorMode", Receiver.settings.moderatorMode)
        }
        function onFloatingIDChanged() { Calls.record("SettingsManager.floatingID", Receiver.settings.floatingID) }
        function onWhiteboardChanged() { Calls.record("SettingsManager.whiteboard", Receiver.settings.whiteboard) }
    }

    function dialog() { return findChild(window, "pnlModalDialog") }
    function settingsWindow() { return findChild(window, "pnlSettings") }
    function content() { return settingsWindow().content }

    function openTab(index) {
        var settings = settingsWindow()
        settings.show(index)
        tryCompare(settings, "opened", true)
        waitForRendering(window.contentItem)
        Calls.clear()
    }

    function row(name) {
        var found = findChild(settingsWindow(), name)
        verify(found, name)
        return found
    }

    // Opens the row's list and clicks the entry, as the user does.
    function choose(combo, index) {
        combo.popup.open()
        tryCompare(combo.popup, "opened", true)
        var list = combo.popup.contentItem
        tryVerify(function() { return list.itemAtIndex(index) !== null }, 5000, combo.objectName + " item " + index)
        mouseClick(list.itemAtIndex(index))
        tryCompare(combo.popup, "visible", false)
    }

    function setting(key) { return Receiver.settings[key] }

    // The rows that take effect in a new meeting, with the tab they are on.
    readonly property var newMeetingRows: [
        { tag: "AirPlay", row: "cbxAirplay", key: "airplay", tab: 4, session: false },
        { tag: "Google Cast", row: "cbxGoogleCast", key: "googleCast", tab: 4, session: false },
        { tag: "Miracast", row: "cbxMiracast", key: "miracast", tab: 4, session: false },
        { tag: "Cloud", row: "cbxCloudConnections", key: "cloudConnection", tab: 4, session: false },
        { tag: "lobby", row: "cbxLobby", key: "lobbyMode", tab: 1, session: true },
        { tag: "moderator", row: "cbxModeratorMode", key: "moderatorMode", tab: 1, session: true },
        { tag: "whiteboard", row: "cbxWhiteboard", key: "whiteboard", tab: 1, session: true }
    ]

    function storedCall(data, value) { return "SettingsManager." + data.key + " " + value }

    function test_change_without_sessions_stores_and_resets_data() { return newMeetingRows }
    function test_change_without_sessions_stores_and_resets(data) {
        openTab(data.tab)
        var combo = row(data.row)
        verify(combo.enabled)
        choose(combo, 1)
        var expected = [storedCall(data, true)]
        if (data.session)
            expected.push("Meeting.clearWhiteboard")
        expected.push("Receiver.resetMeeting")
        compare(Calls.calls, expected)
        compare(setting(data.key), true)
        compare(combo.currentIndex, 1)
        verify(!dialog().visible)
    }

    function test_equal_value_does_nothing_data() { return newMeetingRows }
    function test_equal_value_does_nothing(data) {
        openTab(data.tab)
        var combo = row(data.row)
        choose(combo, 0)
        compare(Calls.calls, [])
        compare(combo.currentIndex, 0)
        verify(!dialog().visible)
    }

    // A row whose page is out of view takes no change (the list cannot be
    // opened there; the change arrives as the list would send it).
    function test_hidden_page_does_nothing_data() { return newMeetingRows }
    function test_hidden_page_does_nothing(data) {
        openTab(data.tab === 4 ? 1 : 4)
        var combo = row(data.row)
        verify(!combo.visible)
        combo.currentIndex = 1
        combo.activated(1)
        compare(Calls.calls, [])
        compare(setting(data.key), false)
        compare(combo.currentIndex, 0)
    }

    function test_welcome_state_blocks_session_rows_data() {
        return newMeetingRows.filter(function(data) { return data.session })
    }
    function test_welcome_state_blocks_session_rows(data) {
        openTab(data.tab)
        States.state = States.welcomeState
        var combo = row(data.row)
        choose(combo, 1)
        compare(Calls.count("SettingsManager." + data.key), 0)
        compare(Calls.count("Receiver.resetMeeting"), 0)
        compare(Calls.count("Meeting.clearWhiteboard"), 0)
        compare(setting(data.key), false)
        compare(combo.currentIndex, 0)
    }

    // The receiver rows do not look at the view state.
    function test_welcome_state_leaves_receiver_rows() {
        openTab(4)
        States.state = States.welcomeState
        choose(row("cbxAirplay"), 1)
        compare(Calls.calls.filter(function(c) { return c.indexOf("States") !== 0 }),
                ["SettingsManager.airplay true", "Receiver.resetMeeting"])
    }

    function test_sessions_ask_then_accept_data() { return newMeetingRows }
    function test_sessions_ask_then_accept(data) {
        openTab(data.tab)
        Receiver.meeting.sessions.count = 2
        var combo = row(data.row)
        choose(combo, 1)
        var box = dialog()
        tryCompare(box, "opened", true)
        compare(Calls.calls, [])
        compare(setting(data.key), false)
        verify(box.hasYes && box.hasCancel)
        box.accept()
        tryCompare(box, "visible", false)
        var expected = [storedCall(data, true)]
        if (data.session)
            expected.push("Meeting.clearWhiteboard")
        expected.push("Receiver.resetMeeting")
        compare(Calls.calls, expected)
        compare(combo.currentIndex, 1)
    }

    function test_sessions_ask_then_cancel_data() { return newMeetingRows }
    function test_sessions_ask_then_cancel(data) {
        openTab(data.tab)
        Receiver.meeting.sessions.count = 1
        var combo = row(data.row)
        choose(combo, 1)
        var box = dialog()
        tryCompare(box, "opened", true)
        box.reject()
        tryCompare(box, "visible", false)
        compare(Calls.calls, [])
        compare(setting(data.key), false)
        compare(combo.currentIndex, 0)
        // The row follows its setting again.
        Receiver.settings[data.key] = true
        compare(combo.currentIndex, 1)
    }

    function test_floating_id_stores_at_once_data() {
        return [
            { tag: "no sessions", sessions: 0, welcome: false },
            { tag: "sessions", sessions: 3, welcome: false },
            { tag: "welcome", sessions: 0, welcome: true }
        ]
    }
    function test_floating_id_stores_at_once(data) {
        openTab(1)
        Receiver.meeting.sessions.count = data.sessions
        if (data.welcome)
            States.state = States.welcomeState
        var combo = row("cbxFloatingID")
        choose(combo, 1)
        compare(Calls.calls.filter(function(c) { return c.indexOf("States") !== 0 }), ["SettingsManager.floatingID true"])
        verify(!dialog().visible)
        choose(combo, 1)
        compare(Calls.count("SettingsManager.floatingID"), 1)
        choose(combo, 0)
        compare(Calls.count("SettingsManager.floatingID"), 2)
        compare(Calls.count("Receiver.resetMeeting"), 0)
    }

    function test_question_data() {
        var enableFirst = Strings.moderatorModeEnableNewMeetingMessageFirstParagraph
        var disableFirst = Strings.moderatorModeDisableNewMeetingMessageFirstParagraph
        return [
            { tag: "AirPlay on", row: "cbxAirplay", key: "airplay", tab: 4, on: true,
              title: Strings.settingsNewMeetingTitle, text: Strings.settingsNewMeetingMessage, button: Strings.newMeeting },
            { tag: "Cloud off", row: "cbxCloudConnections", key: "cloudConnection", tab: 4, on: false,
              title: Strings.settingsNewMeetingTitle, text: Strings.settingsNewMeetingMessage, button: Strings.newMeeting },
            { tag: "lobby on", row: "cbxLobby", key: "lobbyMode", tab: 1, on: true,
              title: "Enable Unlimited connections",
              text: enableFirst + "\n\n" + Strings.lobbyEnableNewMeetingMessageSecondParagraph, button: "Enable now" },
            { tag: "lobby off", row: "cbxLobby", key: "lobbyMode", tab: 1, on: false,
              title: "Disable Unlimited connections",
              text: disableFirst + "\n\n" + Strings.lobbyDisableNewMeetingMessageSecondParagraph, button: "Disable now" },
            { tag: "moderator on", row: "cbxModeratorMode", key: "moderatorMode", tab: 1, on: true,
              title: "Enable moderator mode",
              text: enableFirst + "\n\n" + Strings.moderatorModeEnableNewMeetingMessageSecondParagraph, button: "Enable now" },
            { tag: "moderator off", row: "cbxModeratorMode", key: "moderatorMode", tab: 1, on: false,
              title: "Disable moderator mode",
              text: disableFirst + "\n\n" + Strings.moderatorModeDisableNewMeetingMessageSecondParagraph, button: "Disable now" },
            { tag: "whiteboard on", row: "cbxWhiteboard", key: "whiteboard", tab: 1, on: true,
              title: "New session must be started", text: Strings.settingsNewMeetingMessage, button: "New session" },
            { tag: "whiteboard off", row: "cbxWhiteboard", key: "whiteboard", tab: 1, on: false,
              title: "New session must be started", text: Strings.settingsNewMeetingMessage, button: "New session" }
        ]
    }
    function test_question(data) {
        // Lobby mode off keeps the other session rows usable while the lobby row goes off.
        Receiver.settings[data.key] = !data.on
        openTab(data.tab)
        Receiver.meeting.sessions.count = 1
        var combo = row(data.row)
        verify(combo.enabled)
        choose(combo, data.on ? 1 : 0)
        var box = dialog()
        tryCompare(box, "opened", true)
        compare(box.title, data.title)
        compare(box.content, data.text)
        compare(box.buttonText, data.button)
    }

    function test_receiver_enablement_data() {
        return [
            { tag: "ready", ready: true, lobby: false, wifi: true, rows: true, miracast: true },
            { tag: "starting", ready: false, lobby: false, wifi: true, rows: false, miracast: false },
            { tag: "lobby", ready: true, lobby: true, wifi: true, rows: false, miracast: false },
            { tag: "no Wi-Fi", ready: true, lobby: false, wifi: false, rows: true, miracast: false }
        ]
    }
    function test_receiver_enablement(data) {
        Receiver.meeting.googleCastServiceReady = data.ready
        Receiver.settings.lobbyMode = data.lobby
        Receiver.system.wifiAvailable = data.wifi
        openTab(4)
        compare(row("cbxAirplay").enabled, data.rows)
        compare(row("cbxGoogleCast").enabled, data.rows)
        compare(row("cbxCloudConnections").enabled, data.rows)
        compare(row("cbxMiracast").enabled, data.miracast)
    }

    // Without Wi-Fi the Miracast row shows Off whatever is stored.
    function test_miracast_shows_on_only_with_wifi() {
        Receiver.settings.miracast = true
        Receiver.system.wifiAvailable = false
        openTab(4)
        compare(row("cbxMiracast").currentIndex, 0)
        Receiver.system.wifiAvailable = true
        compare(row("cbxMiracast").currentIndex, 1)
    }

    function test_session_enablement_data() {
        return [
            { tag: "defaults", local: false, ready: true, lobby: false, moderator: false,
              lobbyRow: true, moderatorRow: true, floatingRow: true, whiteboardRow: true },
            { tag: "local connections only", local: true, ready: true, lobby: false, moderator: false,
              lobbyRow: false, moderatorRow: true, floatingRow: true, whiteboardRow: true },
            { tag: "services starting", local: false, ready: false, lobby: false, moderator: false,
              lobbyRow: false, moderatorRow: true, floatingRow: true, whiteboardRow: true },
            { tag: "lobby", local: false, ready: true, lobby: true, moderator: true,
              lobbyRow: true, moderatorRow: false, floatingRow: false, whiteboardRow: false },
            { tag: "moderator", local: false, ready: true, lobby: false, moderator: true,
              lobbyRow: true, moderatorRow: true, floatingRow: false, whiteboardRow: true }
        ]
    }
    function test_session_enablement(data) {
        Receiver.settings.localmeeting = data.local
        Receiver.meeting.googleCastServiceReady = data.ready
        Receiver.settings.lobbyMode = data.lobby
        Receiver.settings.moderatorMode = data.moderator
        openTab(1)
        compare(row("cbxLobby").enabled, data.lobbyRow)
        compare(row("cbxModeratorMode").enabled, data.moderatorRow)
        compare(row("cbxFloatingID").enabled, data.floatingRow)
        compare(row("cbxWhiteboard").enabled, data.whiteboardRow)
        verify(row("cbxFloatingID").visible)
    }

    function info() { return content().sessionManagementPage.infoItem }
    function shown(name) {
        var item = findChild(info(), name)
        verify(item, name)
        return item.visible
    }

    function test_session_info_data() {
        return [
            { tag: "lobby list", open: "cbxLobby", lobby: false, local: false, internet: true, block: "pnlLobbyInfo" },
            { tag: "moderator list", open: "cbxModeratorMode", lobby: false, local: false, internet: true, block: "pnlModeratorInfo" },
            { tag: "whiteboard list", open: "cbxWhiteboard", lobby: false, local: false, internet: true, block: "pnlWhiteboardInfo" },
            { tag: "floating list", open: "cbxFloatingID", lobby: false, local: false, internet: true, block: "" },
            { tag: "nothing", open: "", lobby: false, local: false, internet: true, block: "", hidden: true },
            { tag: "lobby without internet", open: "", lobby: true, local: false, internet: false, block: "pnlLobbyNoInternetInfo" },
            { tag: "lobby with internet", open: "", lobby: true, local: false, internet: true, block: "", hidden: true },
            { tag: "local only", open: "", lobby: false, local: true, internet: true, block: "pnlLobbyLocalInfo" },
            { tag: "local only without internet", open: "", lobby: true, local: true, internet: false, block: "pnlLobbyLocalInfo" },
            { tag: "list over the warning", open: "cbxLobby", lobby: true, local: false, internet: false, block: "pnlLobbyInfo" }
        ]
    }
    function test_session_info(data) {
        Receiver.settings.lobbyMode = data.lobby
        Receiver.settings.localmeeting = data.local
        Receiver.system.internet = data.internet
        openTab(1)
        if (data.open !== "") {
            var combo = row(data.open)
            combo.popup.open()
            tryCompare(combo.popup, "opened", true)
        }
        var blocks = ["pnlLobbyInfo", "pnlModeratorInfo", "pnlWhiteboardInfo", "pnlLobbyNoInternetInfo", "pnlLobbyLocalInfo"]
        for (var i = 0; i < blocks.length; ++i)
            compare(shown(blocks[i]), blocks[i] === data.block, blocks[i])
        compare(info().visible, data.open !== "" || data.block !== "")
        var page = content().sessionManagementPage
        var expected = data.open === "" ? 0 : row(data.open).mapToItem(page.contentItem, 0, 0).y
        compare(page.topMarginInfo, expected)
        if (data.open !== "")
            row(data.open).popup.close()
    }

    function test_session_info_follows_the_open_row() {
        openTab(1)
        var page = content().sessionManagementPage
        var names = ["cbxModeratorMode", "cbxFloatingID", "cbxLobby", "cbxWhiteboard"]
        // The page lays its rows out on a later frame, which a busy machine delays.
        tryVerify(function() { return row(names[3]).mapToItem(page.contentItem, 0, 0).y > 0 }, 10000)
        var margins = []
        for (var i = 0; i < names.length; ++i) {
            var combo = row(names[i])
            combo.popup.open()
            tryCompare(combo.popup, "opened", true)
            margins.push(page.topMarginInfo)
            compare(page.topMarginInfo, combo.mapToItem(page.contentItem, 0, 0).y, names[i])
        }
        // One list at a time: the last one opened is the only one open.
        for (var j = 0; j < names.length - 1; ++j)
            verify(!row(names[j]).popup.visible, names[j])
        verify(margins[3] > margins[2] && margins[1] > margins[0], JSON.stringify(margins))
        row("cbxWhiteboard").popup.close()
        tryCompare(page, "topMarginInfo", 0)
    }

    function networkInfo() { return content().networkPage.infoItem }
    function networkText(name) {
        var item = findChild(networkInfo(), name)
        verify(item, name)
        return item
    }

    function test_network_info_switches_lists() {
        openTab(4)
        var page = content().networkPage
        verify(!networkInfo().visible)
        var airplay = row("cbxAirplay")
        airplay.popup.open()
        tryCompare(airplay.popup, "opened", true)
        verify(networkInfo().visible)
        compare(networkInfo().title, "Sharing via AirPlay")
        compare(networkText("txtNetworkInfoServiceName").text, "Room AirPlay")
        verify(!networkText("txtNetworkInfoMiracastWarning").visible)
        compare(page.topMarginInfo, airplay.mapToItem(page.contentItem, 0, 0).y)

        var cast = row("cbxGoogleCast")
        cast.popup.open()
        tryCompare(cast.popup, "opened", true)
        tryCompare(airplay.popup, "visible", false)
        compare(networkInfo().title, "Sharing via Google Cast")
        compare(networkText("txtNetworkInfoParagraph").text, Strings.networkSettingsInfoGoogleCastParagraph)
        compare(networkText("txtNetworkInfoServiceName").text, "Room Cast")
        compare(page.topMarginInfo, cast.mapToItem(page.contentItem, 0, 0).y)

        var miracast = row("cbxMiracast")
        miracast.popup.open()
        tryCompare(miracast.popup, "opened", true)
        tryCompare(cast.popup, "visible", false)
        compare(networkInfo().title, "Sharing via Miracast")
        compare(networkText("txtNetworkInfoServiceName").text, "Room Miracast")
        verify(networkText("txtNetworkInfoMiracastWarning").visible)
        compare(networkText("txtNetworkInfoMiracastWarning").text,
                "Note - Only one participant can connect via Miracast at a time.")

        // The cloud list has no explanation.
        var cloud = row("cbxCloudConnections")
        cloud.popup.open()
        tryCompare(cloud.popup, "opened", true)
        tryCompare(miracast.popup, "visible", false)
        verify(!networkInfo().visible)
        compare(page.topMarginInfo, 0)
        cloud.popup.close()
    }

    // A service name is the receiver's name as typed: shown as it stands.
    function test_network_info_service_name_is_plain_text() {
        Receiver.meeting.airplayServiceName = "<b>Room</b> <a href=\"x:y\">link</a>"
        openTab(4)
        var airplay = row("cbxAirplay")
        airplay.popup.open()
        tryCompare(airplay.popup, "opened", true)
        var name = networkText("txtNetworkInfoServiceName")
        compare(name.textFormat, Text.PlainText)
        compare(name.text, "<b>Room</b> <a href=\"x:y\">link</a>")
        airplay.popup.close()
    }

    function test_network_rows_by_device_data() {
        return [
            { tag: "PC", device: SystemManager.PC, rows: false },
            { tag: "RK3399", device: SystemManager.RK3399, rows: true }
        ]
    }
    function test_network_rows_by_device(data) {
        Receiver.system.device = data.device
        openTab(4)
        compare(row("sbrEthernet").visible, data.rows)
        compare(row("sbrWiFi").visible, data.rows)
        // The box's helper rows follow "app/box", false here.
        verify(!row("pnlNetjoiner").visible)
        if (data.rows) {
            var airplay = row("cbxAirplay")
            airplay.popup.open()
            tryCompare(airplay.popup, "opened", true)
            mouseClick(row("sbrEthernet"))
            tryCompare(airplay.popup, "visible", false)
            mouseClick(row("sbrWiFi"))
            compare(Calls.calls.filter(function(c) { return c.indexOf("SystemManager.open") === 0 }),
                    ["SystemManager.openNetworkSettings", "SystemManager.openWifiSettings"])
        }
    }

    function test_proxy_row_detail_data() {
        return [
            { tag: "none", type: ProxyUtils.NoProxy, detail: "No proxy" },
            { tag: "system", type: ProxyUtils.SystemProxy, detail: "Auto detect settings" },
            { tag: "pac", type: ProxyUtils.ProxyAutoConfiguration, detail: "Use auto configuration script" },
            { tag: "HTTP", type: ProxyUtils.HttpProxy, detail: "Setup proxy manually" },
            { tag: "SOCKS5", type: ProxyUtils.Socks5Proxy, detail: "Setup proxy manually" },
            { tag: "unknown", type: ProxyUtils.UnknownProxy, detail: "" }
        ]
    }
    function test_proxy_row_detail(data) {
        Receiver.system.proxy.proxyType = data.type
        openTab(4)
        var bar = row("sbrProxy")
        verify(bar.visible)
        compare(bar.textTitle, "Connect via proxy")
        compare(bar.textDetail, data.detail)
        mouseClick(bar)
        compare(States.settingsSecondaryState, States.settingsSecondaryProxy)
    }
}
