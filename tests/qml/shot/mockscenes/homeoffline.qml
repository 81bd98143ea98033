import QtQuick 2.15
import "qrc:/qml"
import "home"
import "../scenes/Probes.js" as Probes

// Offline: the offline instruction and no attendee column, whose place shows the window's colour.
HomeScene {
    online: false
    internet: false
    meetingId: "0167772165"
    fixedProbes: [[1920 - 150 - 230, 220, Probes.opaque(Style.dark), 3]]
}
