import QtQuick 2.15
import "qrc:/qml"
import "Probes.js" as Probes

Rectangle {
    id: scene
    color: Style.dark

    property var probes: [[Math.round(popup.x + 4), Math.round(popup.y + popup.height / 2),
                           Probes.over(Style.successPopupColor, Style.opacity9, Probes.dimmed(scene.color)), 4]]

    SuccessPopup {
        id: popup
    }

    // Pop-ups open once the scene stands in its window.
    Timer {
        running: true
        interval: 0
        onTriggered: {
            popup.show(Strings.briscaRegistrationSuccessTitle, "")
        }
    }
}
