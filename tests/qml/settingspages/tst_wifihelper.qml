import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import Nuvel 1.0
import "qrc:/qml"
import "../settings"

// The network page's Wi-Fi helper rows on the real system object, whose
// configured helper is the command recorder: present only on a receiver box
// ("app/box"), where the link starts the helper once.
TestCase {
    id: testCase
    name: "WifiHelper"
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
        fixture.clearRecorderRecord()
        States.settingsSecondaryState = States.settingsSecondaryNone
        States.settingsState = States.settingsNone
        host = createTemporaryObject(hostComponent, testCase)
        verify(host)
        settings = host.settingsWindow
        waitForRendering(host)
        settings.show(settings._NETWORK_SETTINGS)
        tryVerify(function() { return settings.opened })
        waitForRendering(host)
    }

    function cleanup() {
        if (settings && settings.opened)
            settings.close()
        tryVerify(function() { return !settings.visible })
    }

    function item(name) {
        var found = findChild(settings.contentItem, name)
        verify(found, name)
        return found
    }

    function test_helper_rows_follow_the_box_setting() {
        var box = Receiver.config.box()
        compare(item("pnlNetjoiner").visible, box)
        compare(item("lnkNetjoiner").visible, box)
        // A PC shows neither the Ethernet nor the Wi-Fi row.
        compare(Receiver.system.device, SystemManager.PC)
        verify(!item("sbrEthernet").visible)
        verify(!item("sbrWiFi").visible)
        if (!box)
            return
        mouseClick(item("lnkNetjoiner"))
        tryVerify(function() { return fixture.recorderRecord() !== "" }, 30000, "helper started")
        verify(fixture.recorderRecord().indexOf("pid ") === 0, fixture.recorderRecord())
        // Started once: no second record follows.
        fixture.clearRecorderRecord()
        wait(1500)
        compare(fixture.recorderRecord(), "")
    }
}
