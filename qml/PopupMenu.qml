import QtQuick 2.15
import QtQuick.Controls 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// The power menu above its parent: shut down or restart, after a question while
// the meeting has sessions.
Popup {
    id: menu

    // The window's question box (the main window's `dialog`).
    property ModalDialog confirmDialog: null

    readonly property real rowWidth: Math.max(shutDownRow.calculatedWidth, restartRow.calculatedWidth)

    // Asks first when someone would be disconnected; acts at once otherwise.
    function confirmThen(title, buttonText, action) {
        close()
        if (Receiver.meeting.sessions.count === 0) {
            action()
            return
        }
        // Nobody to ask: the sessions stay rather than end unasked.
        if (!confirmDialog) {
            console.warn("PopupMenu: no confirmDialog set; the sessions are not ended without the question")
            return
        }
        confirmDialog.show(title, Strings.willEndMeeting, buttonText, Dialog.No | Dialog.Cancel, action)
    }

    padding: 0
    width: rowWidth
    height: rows.implicitHeight + Utils.scale(12)
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: -height - Utils.scale(23)
    closePolicy: Popup.CloseOnPressOutsideParent | Popup.CloseOnEscape

    objectName: "pnlPowerMenu"

    background: Image {
        Accessible.role: Locator.role(Accessible.PopupMenu)
        Accessible.name: Locator.name("pnlPowerMenu")
        source: Assets.powerMenuBackground
        sourceSize.width: width
        sourceSize.height: height
    }

    contentItem: Item {
        Column {
            id: rows
            MenuButton {
                id: shutDownRow
                locator: "btnShutDown"
                width: menu.rowWidth
                text: Strings.shutDown
                onClicked: menu.confirmThen(Strings.shutDownTitle, Strings.shutDown, function() {
                    Receiver.system.shutdown()
                })
            }
            MenuButton {
                id: restartRow
                locator: "btnRestart"
                width: menu.rowWidth
                text: Strings.restart
                onClicked: menu.confirmThen(Strings.restartTitle, Strings.restart, function() {
                    Receiver.system.restart()
                })
            }
        }
    }
}
