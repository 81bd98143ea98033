import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import "qrc:/qml"

// Qt's own keyboard (QT_IM_MODULE=qtvirtualkeyboard): parked below the window
// at rest, at the bottom of its host while a field takes input.
Item {
    id: root
    width: 1200
    height: 900

    Item {
        id: host
        x: 100
        y: 50
        width: 800
        height: 700
    }
    TextField {
        id: field
        x: 10
        y: 10
        width: 300
    }
    VirtualKeyboard {
        id: keyboard
    }

    TestCase {
        name: "VirtualKeyboard"
        when: windowShown

        function init() {
            keyboard.enabled = true
            keyboard.tempParent = keyboard.restParent
        }

        function cleanup() {
            field.focus = false
            Qt.inputMethod.hide()
            tryCompare(keyboard, "active", false)
        }

        function checkParked() {
            tryCompare(keyboard, "parent", keyboard.restParent)
            compare(keyboard.z, 10000)
            compare(keyboard.y, root.height)
            compare(keyboard.x, (root.width - keyboard.width) / 2)
        }

        function type() {
            field.forceActiveFocus()
            Qt.inputMethod.show()
            tryCompare(keyboard, "active", true, 5000)
        }

        function test_parked_at_rest() {
            verify(keyboard.restParent)
            compare(keyboard.width, root.width / 2)
            compare(keyboard.z, 10000)
            checkParked()
        }

        function test_moves_to_the_bottom_of_its_host_data() {
            return [{ tag: "overlay", host: false }, { tag: "another host", host: true }]
        }

        function test_moves_to_the_bottom_of_its_host(data) {
            if (data.host)
                keyboard.tempParent = host
            type()
            var parentItem = data.host ? host : keyboard.restParent
            tryCompare(keyboard, "parent", parentItem)
            compare(keyboard.z, 10000)
            var origin = parentItem.mapFromItem(null, 0, 0)
            tryCompare(keyboard, "y", origin.y + root.height - keyboard.height)
            compare(keyboard.x, origin.x + root.width / 2 - keyboard.width / 2)
            field.focus = false
            Qt.inputMethod.hide()
            tryCompare(keyboard, "active", false)
            checkParked()
        }

        function test_disabled_stays_parked() {
            keyboard.enabled = false
            type()
            checkParked()
        }
    }
}
