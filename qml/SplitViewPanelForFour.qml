import QtQuick 2.15
import Nuvel 1.0
import Screen 1.0
import "."

// The grid: the upper row in both grid states, the lower one with more than two.
Column {
    id: grid

    readonly property bool forFour: States.state === States.splitViewForFourState
    readonly property var slots: [slot0, slot1, slot2, slot3]
    readonly property real rowHeight: forFour ? (height - spacing) / 2 : height

    spacing: Utils.scale(4)

    Row {
        width: grid.width
        height: grid.rowHeight
        spacing: Utils.scale(4)
        SplitViewPresenterSlot { id: slot0; slotNumber: 0; width: (parent.width - parent.spacing) / 2; height: parent.height }
        SplitViewPresenterSlot { id: slot1; slotNumber: 1; width: (parent.width - parent.spacing) / 2; height: parent.height }
    }
    Row {
        width: grid.width
        height: grid.rowHeight
        spacing: Utils.scale(4)
        visible: grid.forFour
        SplitViewPresenterSlot { id: slot2; slotNumber: 2; width: (parent.width - parent.spacing) / 2; height: parent.height }
        SplitViewPresenterSlot { id: slot3; slotNumber: 3; width: (parent.width - parent.spacing) / 2; height: parent.height }
    }
}
