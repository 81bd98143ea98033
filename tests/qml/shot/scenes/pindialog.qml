import QtQuick 2.15
import "qrc:/qml"
import "Probes.js" as Probes

// The pairing code with its countdown.
Rectangle {
    id: scene
    color: Style.dark

    property var probes: [[Math.round(pin.x + 4), Math.round(pin.y + 4),
                           Probes.over(Style.dark, Style.opacity9, Probes.dimmed(scene.color)), 4]]

    ModalBriscaPinDialog {
        id: pin
    }

    // Pop-ups open once the scene stands in its window.
    Timer {
        running: true
        interval: 0
        onTriggered: {
            pin.show("4821", 300)
        }
    }
}
