import QtQuick 2.15
import QtTest 1.15
import QtQuick.Controls 2.15
import Nuvel 1.0
import Screen 1.0
import "qrc:/qml"

// The power menu against the logind stand-in on the rig's own system bus:
// without sessions a row calls at once; with a session it asks first and the
// call comes only on acceptance.
Item {
    id: root
    width: 1200
    height: 900

    ModalDialog {
        id: dialog
    }
    Item {
        id: powerButton
        x: 500
        y: 700
        width: 60
        height: 40

        PopupMenu {
            id: menu
            confirmDialog: dialog
        }
    }
    // A menu whose user forgot the question box.
    Item {
        x: 700
        y: 700
        width: 60
        height: 40

        PopupMenu {
            id: unasked
        }
    }

    TestCase {
        name: "PopupMenu"
        when: windowShown

        function initTestCase() {
            verify(fixture.startLogind(), "the stand-in owns org.freedesktop.login1 on the rig's bus")
            compare(fixture.logindCalls(), [])
        }

        function choose(rowName, popup) {
            popup = popup || menu
            popup.open()
            tryCompare(popup, "opened", true)
            waitForRendering(popup.contentItem)
            var row = findChild(popup.contentItem, rowName)
            verify(row, rowName)
            mouseClick(row)
            // Each row first closes the menu.
            tryCompare(popup, "visible", false)
        }

        function clickDialogButton(name) {
            var button = findChild(dialog.contentItem, name)
            verify(button && button.visible, name)
            waitForRendering(dialog.contentItem)
            mouseClick(button)
            tryCompare(dialog, "visible", false)
        }

        function test_rows() {
            var rows = [
                { row: "btnShutDown", title: Strings.shutDownTitle, text: Strings.shutDown, call: "PowerOff false" },
                { row: "btnRestart", title: Strings.restartTitle, text: Strings.restart, call: "Reboot false" }
            ]
            var expected = []
            // No sessions: at once, no question.
            for (var i = 0; i < rows.length; ++i) {
                choose(rows[i].row)
                verify(!dialog.visible)
                expected.push(rows[i].call)
                tryVerify(function() { return fixture.logindCalls().length === expected.length }, 10000)
                compare(fixture.logindCalls(), expected)
            }

            fixture.addSession("attendee")
            compare(Receiver.meeting.sessions.count, 1)
            for (var j = 0; j < rows.length; ++j) {
                // Cancel: no call.
                choose(rows[j].row)
                verify(dialog.visible)
                compare(dialog.title, rows[j].title)
                compare(dialog.content, Strings.willEndMeeting)
                compare(dialog.buttonText, rows[j].text)
                compare(dialog.buttons, Dialog.No | Dialog.Cancel)
                clickDialogButton("btnModalDialogCancel")
                wait(300)
                compare(fixture.logindCalls(), expected)
                // Accept: one call.
                choose(rows[j].row)
                clickDialogButton("btnModalDialogNo")
                expected.push(rows[j].call)
                tryVerify(function() { return fixture.logindCalls().length === expected.length }, 10000)
                compare(fixture.logindCalls(), expected)
            }
        }

        // Tests run in name order: test_rows has left its session.
        function test_without_question_box() {
            compare(Receiver.meeting.sessions.count, 1)
            var calls = fixture.logindCalls()
            var rows = ["btnShutDown", "btnRestart"]
            for (var i = 0; i < rows.length; ++i) {
                ignoreWarning("PopupMenu: no confirmDialog set; the sessions are not ended without the question")
                choose(rows[i], unasked)
                verify(!dialog.visible)
            }
            wait(300)
            compare(fixture.logindCalls(), calls)
        }

        function test_position() {
            menu.open()
            tryCompare(menu, "opened", true)
            compare(menu.y + menu.height, -Utils.scale(23))
            compare(menu.x, Math.round((powerButton.width - menu.width) / 2))
            menu.close()
        }
    }
}
