import QtQuick 2.15
import "qrc:/qml"
import "home"
import "../scenes/Probes.js" as Probes

// Online with a meeting of the local network only and its PIN; nobody yet:
// the empty list's fill, left of its picture.
HomeScene {
    meetingId: "0167772165"
    probeItems: [["pnlAttendeesEmpty", Probes.over(Style.attendeeEmptyDefaultColor, 1, Style.dark)]]
}
