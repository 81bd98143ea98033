import QtQuick 2.15
import "qrc:/qml"
import "split"
import "Probes.js" as Probes

// One attendee in the grid: its picture in slot 0, slot 1 waiting for more.
SplitScene {
    sessions: [["two-1", "Ann's laptop", "#c03030"]]
    inGrid: 1
    probeItems: [["pnlSplitViewSlot1", Probes.over(Style.splitViewPresenterSlotOffBackground, 1,
                                                   Style.splitViewPanelBackground)],
                 ["pnlSplitViewBottomBar", Probes.opaque(Style.splitViewBottomBarBackground)]]
}
