import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import Nuvel 1.0
import "qrc:/qml"
import "qrc:/qml/Locator.js" as Locator

// Accessible roles and names: a type prefix and a stable name, a text's with
// its current text; none at all in a released build. The object name is the
// stable name in every build.
Item {
    id: root
    width: 1200
    height: 900

    PrimaryButton {
        id: button
        locator: "btnProbe"
        text: "Go"
    }
    ModalDialog {
        id: dialog
    }

    TestCase {
        name: "Locator"
        when: windowShown

        readonly property bool released: Receiver.config.releaseChannel() === "released"

        function test_convention() {
            compare(Locator.disabled(), released)
            compare(Locator.token, "|")
            compare(Locator.noRole, 0)
            compare(Locator.noName, "")
            compare(Locator.role(Accessible.Button), released ? 0 : Accessible.Button)
            compare(Locator.name("btnX"), released ? "" : "btnX")
            compare(Locator.textName("txtX", "Hello"), released ? "" : "txtX|Hello")
        }

        function test_controls_carry_it() {
            compare(button.objectName, "btnProbe")
            compare(button.Accessible.name, released ? "" : "btnProbe")
            compare(button.Accessible.role, released ? 0 : Accessible.Button)

            dialog.show("Title", "Message", "Ok", Dialog.Yes)
            var title = findChild(dialog.contentItem, "txtModalDialogTitle")
            verify(title)
            compare(title.Accessible.name, released ? "" : "txtModalDialogTitle|Title")
            compare(dialog.background.Accessible.name, released ? "" : "pnlModalDialog")
            dialog.close()
        }
    }
}
