import QtQuick 2.15
import "qrc:/qml"
import "split"
import "Probes.js" as Probes

// The second of two grid attendees fills the panel; no pictures arrive, so
// the probe reads the view's own background under the name tag's row.
SplitScene {
    sessions: [["max-1", "Ann's laptop", "#c03030"], ["max-2", "Bob", "#30c030"]]
    inGrid: 2
    maximize: "max-2"
    pictures: false
    probeItems: [["pnlSplitViewMaximized", Probes.opaque(Style.splitViewPresenterSlotOnBackground)]]
}
