import QtQuick 2.15
import "qrc:/qml"
import "split"
import "Probes.js" as Probes

// The invite box open over the bottom bar: one attendee in the grid, two others.
SplitScene {
    sessions: [["box-1", "Ann's laptop", "#c03030"], ["box-2", "Bob", "#30c030"], ["box-3", "Cem", "#3030c0"]]
    inGrid: 1
    openBox: true
    probeItems: [["pnlSplitViewInviteBox", Probes.opaque(Style.splitViewInviteBoxBackground)],
                 ["pnlSplitViewBottomBar", Probes.opaque(Style.splitViewBottomBarBackground)]]
}
