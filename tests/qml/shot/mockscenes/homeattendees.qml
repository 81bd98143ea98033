import QtQuick 2.15
import Nuvel 1.0
import "qrc:/qml"
import "home"
import "../scenes/Probes.js" as Probes

// Two of six attendees, one still connecting: rows 1/6 and 2/6, four empty places below.
HomeScene {
    meetingId: "ABCDEFGH"
    rows: [["u1", "Ann's laptop", Session.SessionConnected], ["u2", "Bob", Session.SessionConnecting]]
    probeItems: [["rowConnectedAttendee1/6", Probes.over(Style.attendeeDelegateDefaultColor, 1, Style.dark)],
                 ["slotAttendee3/6", Probes.over(Style.attendeeEmptyDefaultColor, 1, Style.dark)],
                 ["slotAttendee6/6", Probes.over(Style.attendeeEmptyDefaultColor, 1, Style.dark)]]
}
