import QtQuick 2.15
import Nuvel 1.0
import "qrc:/qml"
import "home"
import "../scenes/Probes.js" as Probes

// Lobby mode: the participants count and rows with Invite buttons, no places.
HomeScene {
    lobby: true
    meetingId: "ABCDEFGH"
    rows: [["u1", "Adam", Session.SessionConnected], ["u2", "Zoe", Session.SessionConnected]]
    probeItems: [["rowConnectedAttendee1/6", Probes.over(Style.attendeeDelegateDefaultColor, 1, Style.dark)]]
}
