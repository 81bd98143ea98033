import QtQuick 2.15
import "qrc:/qml"
import "Probes.js" as Probes

// A toast at full opacity, held there for the shot.
Rectangle {
    id: scene
    color: Style.dark

    property var probes: [[Math.round(toast.x + 4), Math.round(toast.y + toast.height / 2),
                           Probes.over(Style.toastBackground, 1, scene.color), 3]]

    Toast {
        id: toast
        text: Strings.willEndMeeting
    }

    // Pop-ups open once the scene stands in its window.
    Timer {
        running: true
        interval: 0
        onTriggered: {
            toast.open()
            toast.opacity = 1
        }
    }
}
