import QtQuick 2.15
import QtQuick.Controls 2.15
import "qrc:/qml"
import "Probes.js" as Probes

// The question box with the accept button in primary style and Cancel: the primary bar.
Rectangle {
    color: Style.dark

    property var probes: [[Math.round(dialog.x + dialog.width / 2), Math.round(dialog.y + dialog.height - 2),
                           Probes.opaque(Style.primary), 3]]

    ModalDialog {
        id: dialog
    }

    // Pop-ups open once the scene stands in its window.
    Timer {
        running: true
        interval: 0
        onTriggered: {
            dialog.show(Strings.shutDownTitle, Strings.willEndMeeting, Strings.shutDown,
                                           Dialog.Yes | Dialog.Cancel)
        }
    }
}
