import QtQuick 2.15
import "qrc:/qml"
import "split"
import "Probes.js" as Probes

// The invite page with two attendees waiting to be invited into the grid.
SplitScene {
    sessions: [["wait-1", "Ann's laptop", "#c03030"], ["wait-2", "Bob", "#30c030"]]
    probeItems: [["lstSplitViewAttendees", Probes.over(Style.splitViewAttendeeBackground, 1, Style.dark)],
                 ["ExitSplitViewButton", Probes.opaque(Style.tertiaryButtonDefaultColor)]]
}
