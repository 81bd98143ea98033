import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import Nuvel 1.0
import "qrc:/qml"
import "../settings"

// The proxy page on the real proxy model: what each state shows, the edits
// and Save, a manual proxy applied through the test's tinyproxy to the
// reachability check, a closed port, and the password kept out of sight.
TestCase {
    id: testCase
    name: "ProxyPage"
    when: windowShown
    width: 1920
    height: 1080

    property var host: null
    property var settings: null
    readonly property var proxy: Receiver.system.proxy
    readonly property string password: "Hidden4Pw9"

    Component {
        id: hostComponent
        SettingsHost {}
    }

    function initTestCase() {
        // The saved settings start direct.
        proxy.restoreProxySettings()
        proxy.proxyType = ProxyUtils.NoProxy
        proxy.applyProxySettings()
        tryVerify(function() { return proxy.isReady }, 30000)
    }

    function init() {
        States.settingsSecondaryState = States.settingsSecondaryNone
        States.settingsState = States.settingsNone
        host = createTemporaryObject(hostComponent, testCase)
        verify(host)
        settings = host.settingsWindow
        waitForRendering(host)
        settings.show(settings._NETWORK_SETTINGS)
        tryVerify(function() { return settings.opened })
        mouseClick(item("sbrProxy"))
        compare(States.settingsSecondaryState, States.settingsSecondaryProxy)
        tryVerify(function() { return item("btnProxyNone").visible })
        waitForRendering(host)
    }

    function cleanup() {
        if (settings && settings.opened)
            settings.close()
        tryVerify(function() { return !settings.visible })
        proxy.restoreProxySettings()
    }

    function item(name) {
        var found = findChild(settings.contentItem, name)
        verify(found, name)
        return found
    }
    function page() { return settings.content.proxyPage.contentItem }
    function field(name) { return item(name) }
    function toastText() { return host.toastBox.visible ? host.toastBox.text : "" }
    function typeInto(name, text) {
        var input = field(name)
        mouseClick(input)
        tryVerify(function() { return input.activeFocus })
        for (var i = 0; i < text.length; ++i)
            keyClick(text[i])
    }
    function clearField(name) {
        var input = field(name)
        mouseClick(input)
        input.selectAll()
        keyClick(Qt.Key_Delete)
    }
    // Waits for an apply to end.
    function settled() { tryVerify(function() { return proxy.isReady }, 60000) }
    // The on-screen keyboard goes first: it covers the button.
    function save() {
        Qt.inputMethod.hide()
        tryVerify(function() { return !Qt.inputMethod.visible })
        mouseClick(item("btnProxySave"))
        settled()
    }
    function saveManual(port) {
        mouseClick(item("btnProxyManual"))
        clearField("txfProxyHost")
        typeInto("txfProxyHost", "127.0.0.1")
        clearField("txfProxyPort")
        typeInto("txfProxyPort", String(port))
        verify(item("btnProxySave").enabled)
        fixture.clearLog()
        save()
    }

    function test_visibility_data() {
        return [
            { tag: "none", type: ProxyUtils.NoProxy, kind: false, address: false, script: false, credentials: false, spacing: 20 },
            { tag: "system", type: ProxyUtils.SystemProxy, kind: false, address: false, script: false, credentials: true, spacing: 20 },
            { tag: "pac", type: ProxyUtils.ProxyAutoConfiguration, kind: false, address: false, script: true, credentials: true, spacing: 20 },
            { tag: "HTTP", type: ProxyUtils.HttpProxy, kind: true, address: true, script: false, credentials: true, spacing: 10 },
            { tag: "SOCKS5", type: ProxyUtils.Socks5Proxy, kind: true, address: true, script: false, credentials: true, spacing: 10 },
            { tag: "unknown", type: ProxyUtils.UnknownProxy, kind: true, address: true, script: true, credentials: true, spacing: 5 }
        ]
    }
    function test_visibility(data) {
        proxy.proxyType = data.type
        compare(item("cbxProxyType").visible, data.kind)
        compare(item("pnlProxyAddress").visible, data.address)
        compare(item("txfProxyScript").visible, data.script)
        compare(item("pnlProxyCredentials").visible, data.credentials)
        compare(page().spacing, data.spacing)
        var buttons = ["btnProxyNone", "btnProxySystem", "btnProxyPac", "btnProxyManual"]
        var selected = { "none": 0, "system": 1, "pac": 2, "manual": 3 }[proxy.proxyState]
        for (var i = 0; i < buttons.length; ++i)
            compare(item(buttons[i]).selected, i === selected, buttons[i])
        compare(item("cbxProxyType").currentIndex,
                data.type === ProxyUtils.HttpProxy ? 0 : data.type === ProxyUtils.Socks5Proxy ? 1 : -1)
    }

    function test_buttons_set_the_type() {
        mouseClick(item("btnProxySystem"))
        compare(proxy.proxyType, ProxyUtils.SystemProxy)
        mouseClick(item("btnProxyPac"))
        compare(proxy.proxyType, ProxyUtils.ProxyAutoConfiguration)
        mouseClick(item("btnProxyManual"))
        compare(proxy.proxyType, ProxyUtils.HttpProxy)
        mouseClick(item("btnProxyNone"))
        compare(proxy.proxyType, ProxyUtils.NoProxy)
    }

    function test_manual_keeps_socks5() {
        mouseClick(item("btnProxyManual"))
        var row = item("cbxProxyType")
        row.popup.open()
        tryCompare(row.popup, "opened", true)
        var list = row.popup.contentItem
        tryVerify(function() { return list.itemAtIndex(1) !== null })
        mouseClick(list.itemAtIndex(1))
        compare(proxy.proxyType, ProxyUtils.Socks5Proxy)
        compare(row.currentIndex, 1)
        mouseClick(item("btnProxyManual"))
        compare(proxy.proxyType, ProxyUtils.Socks5Proxy)
        compare(proxy.proxyState, proxy.proxyManualStr)
    }

    // Saved direct: choosing another type is an edit, coming back is none.
    function test_save_follows_the_type() {
        verify(!item("btnProxySave").enabled)
        mouseClick(item("btnProxySystem"))
        verify(item("btnProxySave").enabled)
        mouseClick(item("btnProxyNone"))
        verify(!proxy.modifiedSettings)
        verify(!item("btnProxySave").enabled)
    }

    // Hidden fields keep their edits until the page is left.
    function test_hidden_fields_keep_edits_until_leaving() {
        mouseClick(item("btnProxyManual"))
        typeInto("txfProxyHost", "proxy.invalid")
        compare(proxy.proxyIp, "proxy.invalid")
        mouseClick(item("btnProxyNone"))
        verify(!item("pnlProxyAddress").visible)
        compare(proxy.proxyIp, "proxy.invalid")
        mouseClick(item("btnProxyManual"))
        compare(field("txfProxyHost").text, "proxy.invalid")
        mouseClick(findChild(settings.content.proxyPage, "btnSettingsBack"))
        compare(States.settingsSecondaryState, States.settingsSecondaryNone)
        compare(proxy.proxyIp, "")
        compare(proxy.proxyType, ProxyUtils.NoProxy)
        verify(!proxy.modifiedSettings)
        compare(item("sbrProxy").textDetail, "No proxy")
    }

    function test_manual_proxy_saves_through_tinyproxy() {
        var port = fixture.startProxy()
        verify(port > 0)
        saveManual(port)
        compare(toastText(), "")
        verify(fixture.log().indexOf("Proxy Configured: ") >= 0, fixture.log())
        // The check went through the proxy.
        verify(fixture.proxyLog().indexOf("check.txt") >= 0, fixture.proxyLog())
        compare(Receiver.settings.proxyType, ProxyUtils.HttpProxy)
        compare(Receiver.settings.proxyPort, String(port))
        verify(!item("btnProxySave").enabled)
        // One character enables Save, deleting it disables it again.
        typeInto("txfProxyHost", "1")
        compare(proxy.proxyIp, "127.0.0.11")
        verify(item("btnProxySave").enabled)
        keyClick(Qt.Key_Backspace)
        compare(proxy.proxyIp, "127.0.0.1")
        verify(!item("btnProxySave").enabled)
        mouseClick(findChild(settings.content.proxyPage, "btnSettingsBack"))
        compare(item("sbrProxy").textDetail, "Setup proxy manually")

        // A closed port: the toast, and the saved settings stay.
        mouseClick(item("sbrProxy"))
        tryVerify(function() { return item("btnProxyManual").visible })
        var closed = fixture.closedPort()
        clearField("txfProxyPort")
        typeInto("txfProxyPort", String(closed))
        fixture.clearLog()
        Qt.inputMethod.hide()
        tryVerify(function() { return !Qt.inputMethod.visible })
        mouseClick(item("btnProxySave"))
        tryCompare(host.toastBox, "text", "The proxy was not set, please try again", 60000)
        verify(host.toastBox.visible)
        verify(fixture.log().indexOf("Proxy Configured: Network Error") >= 0, fixture.log())
        settled()
        compare(Receiver.settings.proxyType, ProxyUtils.HttpProxy)
        compare(Receiver.settings.proxyPort, String(port))
        compare(proxy.proxyPort, String(port))
        fixture.stopProxy()

        // Direct again for the other tests.
        mouseClick(item("btnProxyNone"))
        save()
        compare(Receiver.settings.proxyType, ProxyUtils.NoProxy)
    }

    function test_password_is_kept_out_of_sight() {
        var port = fixture.startProxy()
        fixture.clearLog()
        var typedLog = ""
        mouseClick(item("btnProxyManual"))
        typeInto("txfProxyPassword", password)
        typedLog = fixture.log()
        compare(proxy.proxyPassword, password)
        var input = field("txfProxyPassword")
        compare(input.echoMode, TextInput.Password)
        verify(input.displayText.indexOf(password) < 0)
        verify(input.Accessible.passwordEdit)
        // Qt names no password edit at all; the element keeps its locator.
        compare(input.objectName, "txfProxyPassword")
        verify(input.Accessible.name.indexOf(password) < 0)
        verify(field("txfProxyHost").Accessible.name.indexOf("txfProxyHost") === 0)
        saveManual(port)
        verify(fixture.log().indexOf("Proxy Configured:") >= 0)
        verify(typedLog.indexOf(password) < 0, "password in the log")
        verify(fixture.log().indexOf(password) < 0, "password in the log")
        // No element names the password.
        var names = []
        collectNames(settings.contentItem, names)
        for (var i = 0; i < names.length; ++i)
            verify(names[i].indexOf(password) < 0, names[i])
        fixture.stopProxy()
        mouseClick(item("btnProxyNone"))
        save()
    }

    function collectNames(parentItem, names) {
        var children = parentItem.children
        for (var i = 0; i < children.length; ++i) {
            if (children[i].Accessible && children[i].Accessible.name)
                names.push(children[i].Accessible.name)
            collectNames(children[i], names)
        }
    }
}
