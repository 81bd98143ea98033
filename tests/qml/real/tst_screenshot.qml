import QtQuick 2.15
import QtTest 1.15
import Nuvel 1.0
import "qrc:/qml"

// A screenshot lands in the real media folder under the application's name
// and the time, and the real media list offers it without a copy.
TestCase {
    id: testCase
    name: "Screenshot"
    width: 320
    height: 180
    visible: true
    when: windowShown

    Rectangle {
        id: picture
        width: 320
        height: 180
        color: "#4990e2"
    }

    Instantiator {
        id: listed
        model: Receiver.meeting.mediaList.files
        delegate: QtObject { readonly property string name: model.name }
    }

    function test_a_screenshot_joins_the_shared_media() {
        var folder = String(Receiver.meeting.mediaList.path)
        var before = fixture.filesIn(folder).length
        var count = Receiver.meeting.mediaList.files.count
        var earliest = new Date()
        earliest.setMilliseconds(0)
        var saved = false
        verify(picture.grabToImage(function(result) {
            States.saveScreenshotToFile(result)
            saved = true
        }))
        tryVerify(function() { return saved }, 10000)
        tryCompare(Receiver.meeting.mediaList.files, "count", count + 1, 10000)
        var latest = new Date()

        var name = listed.objectAt(listed.count - 1).name
        var pattern = new RegExp("^" + Qt.application.name
                                 + "-screenshot-(\\d{4})-(\\d{2})-(\\d{2})-(\\d{2})-(\\d{2})-(\\d{2})\\.png$")
        var parts = pattern.exec(name)
        verify(parts, name)
        var stamp = new Date(parts[1], parts[2] - 1, parts[3], parts[4], parts[5], parts[6])
        verify(stamp >= earliest && stamp <= latest, name)
        // Moved in, not copied: one new file, a PNG.
        var files = fixture.filesIn(folder)
        compare(files.length, before + 1)
        verify(files.some(function(file) { return /\.png$/.test(file) }))
    }
}
