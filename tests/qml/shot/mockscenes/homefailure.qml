import QtQuick 2.15
import Nuvel 1.0
import "qrc:/qml"
import "home"
import "../scenes/Probes.js" as Probes

// A failed meeting while online: the failure texts and no attendee column.
HomeScene {
    status: Meeting.MeetingFailed
    meetingId: "ABCDEFGH"
    fixedProbes: [[1920 - 150 - 230, 220, Probes.opaque(Style.dark), 3]]
}
