import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import Nuvel 1.0
import "qrc:/qml"
import "../settings"

// The audio and video page on the real root object: VoIP on the real
// enableVoIP, the camera on the test pattern, the speakers over null sinks of
// the pulse rig that pactl loads and unloads, and sessions in the real model.
TestCase {
    id: testCase
    name: "AudioVideoPage"
    when: windowShown
    width: 1920
    height: 1080

    property var host: null
    property var settings: null
    property var modules: []

    Component {
        id: hostComponent
        SettingsHost {}
    }

    SignalSpy {
        id: playoutSpy
        target: Receiver.settings
        signalName: "playoutDeviceChanged"
    }

    function initTestCase() {
        fixture.openReceiver()
        tryVerify(function() { return Receiver.system.outputDevices.length > 0 }, 30000)
    }

    function init() {
        States.settingsSecondaryState = States.settingsSecondaryNone
        States.settingsState = States.settingsNone
        host = createTemporaryObject(hostComponent, testCase)
        verify(host)
        settings = host.settingsWindow
        waitForRendering(host)
        settings.show(settings._AUDIO_SETTINGS)
        tryVerify(function() { return settings.opened })
        tryVerify(function() { return item("cbxVoIP").visible })
        waitForRendering(host)
    }

    function cleanup() {
        if (settings && settings.opened)
            settings.close()
        tryVerify(function() { return !settings.visible })
        fixture.removeSession("attendee")
        while (modules.length > 0)
            fixture.pactl("unload-module " + modules.pop())
    }

    function item(name) {
        var found = findChild(settings.contentItem, name)
        verify(found, name)
        return found
    }
    function choose(combo, index) {
        combo.popup.open()
        tryCompare(combo.popup, "opened", true)
        var list = combo.popup.contentItem
        tryVerify(function() { return list.itemAtIndex(index) !== null }, 5000, combo.objectName + " item " + index)
        mouseClick(list.itemAtIndex(index))
        tryCompare(combo.popup, "visible", false)
    }
    function loadSink(name, description) {
        var index = fixture.pactl("load-module module-null-sink sink_name=" + name
                                  + " sink_properties=device.description=" + description)
        verify(index !== "", "pactl load-module " + name)
        modules.push(index)
        return index
    }
    function unloadSink(index) {
        fixture.pactl("unload-module " + index)
        modules.splice(modules.indexOf(index), 1)
    }
    function speakers() { return item("cbxSpeakers") }
    function hasOutput(text) {
        var list = Receiver.system.outputDevices
        for (var i = 0; i < list.length; ++i) {
            if (list[i].indexOf(text) >= 0)
                return i
        }
        return -1
    }

    function test_a_session_locks_voip() {
        verify(item("cbxVoIP").enabled)
        fixture.addSession("attendee")
        tryCompare(Receiver.meeting.sessions, "count", 1)
        verify(!item("cbxVoIP").enabled)
        fixture.removeSession("attendee")
        tryCompare(Receiver.meeting.sessions, "count", 0)
        verify(item("cbxVoIP").enabled)
    }

    function test_voip_shows_mic_and_camera() {
        var voip = item("cbxVoIP")
        if (Receiver.settings.cameraEnable)
            choose(voip, 0)
        verify(!Receiver.settings.cameraEnable)
        verify(!item("cbxMicrophone").visible)
        verify(!item("cbxCamera").visible)
        choose(voip, 1)
        verify(Receiver.settings.cameraEnable)
        compare(voip.currentIndex, 1)
        tryVerify(function() { return item("cbxMicrophone").visible && item("cbxCamera").visible })
        tryVerify(function() { return Receiver.system.cameraDevices.length > 0 })
        var mic = item("cbxMicrophone")
        var camera = item("cbxCamera")
        verify(Receiver.settings.recordingDevice !== "")
        compare(mic.currentIndex, Receiver.system.inputDevices.indexOf(Receiver.settings.recordingDevice))
        verify(mic.currentIndex >= 0)
        compare(camera.currentIndex, Receiver.system.cameraDevices.indexOf(Receiver.settings.cameraDevice))
        verify(camera.currentIndex >= 0)
        choose(voip, 0)
        verify(!Receiver.settings.cameraEnable)
        verify(!item("cbxMicrophone").visible)
        verify(!item("cbxCamera").visible)
    }

    function test_sinks_follow_the_sound_server() {
        var row = speakers()
        var stored = Receiver.settings.playoutDevice
        verify(stored !== "")
        compare(row.currentIndex, Receiver.system.outputDevices.indexOf(stored))
        verify(row.currentIndex >= 0)

        // Sinks loaded while the page shows appear in the list.
        var first = loadSink("rig_first", "AaFirstSink")
        tryVerify(function() { return hasOutput("AaFirstSink") >= 0 }, 30000, "AaFirstSink listed")
        var later = loadSink("rig_later", "ZzLaterSink")
        tryVerify(function() { return hasOutput("ZzLaterSink") >= 0 }, 30000, "ZzLaterSink listed")
        compare(row.count, Receiver.system.outputDevices.length)
        compare(Receiver.settings.playoutDevice, stored)
        compare(row.currentIndex, Receiver.system.outputDevices.indexOf(stored))

        // The user's choice stores it once.
        playoutSpy.clear()
        var chosen = hasOutput("ZzLaterSink")
        var name = Receiver.system.outputDevices[chosen]
        choose(row, chosen)
        compare(Receiver.settings.playoutDevice, name)
        compare(Receiver.system.outputDevice, name)
        compare(playoutSpy.count, 1)
        compare(row.currentIndex, chosen)

        // A sink listed before it goes: the stored one moves up and stays current.
        playoutSpy.clear()
        unloadSink(first)
        tryVerify(function() { return hasOutput("AaFirstSink") < 0 }, 30000, "AaFirstSink gone")
        compare(hasOutput("ZzLaterSink"), chosen - 1)
        compare(row.currentIndex, chosen - 1)
        compare(row.displayText, name)
        compare(Receiver.settings.playoutDevice, name)
        compare(playoutSpy.count, 0)

        // The stored sink goes: the receiver takes the device the system names
        // in its place and stores it; the row shows that one.
        unloadSink(later)
        tryVerify(function() { return hasOutput("ZzLaterSink") < 0 }, 30000, "ZzLaterSink gone")
        tryVerify(function() { return Receiver.settings.playoutDevice !== name }, 30000)
        compare(row.currentIndex, Receiver.system.outputDevices.indexOf(Receiver.settings.playoutDevice))
    }

    // A stored device that is not there (left from another machine) has no row.
    function test_missing_stored_device_has_no_current_entry() {
        var stored = Receiver.settings.playoutDevice
        Receiver.settings.playoutDevice = "Gone Sink"
        compare(speakers().currentIndex, -1)
        Receiver.settings.playoutDevice = stored
        compare(speakers().currentIndex, Receiver.system.outputDevices.indexOf(stored))
    }
}
