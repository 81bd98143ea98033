import QtQuick 2.15
import Nuvel 1.0
import "qrc:/qml"
import "home"
import "../scenes/Probes.js" as Probes

// The session panel of an attendee who waits to be confirmed as teacher.
HomeScene {
    meetingId: "ABCDEFGH"
    rows: [["u1", "Ann's laptop", Session.SessionConnected]]
    // The bar along the panel's bottom.
    fixedProbes: card.opened ? [[Math.round(card.x + card.width / 2), Math.round(card.y + card.height - 2),
                                 Probes.opaque(Style.primaryButtonDefaultColor), 3]] : []

    Session {
        id: attendee
        uid: "u1"
        name: "Ann's laptop"
        teacherStatus: Session.TeacherStatusWaitingConfirmation
    }

    SessionPanel {
        id: card
    }

    // Pop-ups open once the scene stands in its window.
    Timer {
        running: true
        interval: 0
        onTriggered: {
            card.session = attendee
            card.open()
        }
    }
}
