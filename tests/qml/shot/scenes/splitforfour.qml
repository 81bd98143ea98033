import QtQuick 2.15
import "qrc:/qml"
import "split"
import "Probes.js" as Probes

// Three attendees in the grid and one waiting: slot 3 asks for one more.
SplitScene {
    sessions: [["four-1", "Ann's laptop", "#c03030"], ["four-2", "Bob", "#30c030"],
               ["four-3", "Cem", "#3030c0"], ["four-4", "Dan", "#c0c030"]]
    inGrid: 3
    probeItems: [["pnlSplitViewSlot3", Probes.over(Style.splitViewPresenterSlotOffBackground, 1,
                                                   Style.splitViewPanelBackground)],
                 ["pnlSplitViewBottomBar", Probes.opaque(Style.splitViewBottomBarBackground)]]
}
