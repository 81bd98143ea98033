import QtQuick 2.15
import "qrc:/qml"
import "shared"

// Nothing shared yet: the empty page with its instructions, its footer above
// the foot of the screen.
SharedScene {
    fixedProbes: [[300, 1078, Style.sharedItemsPanelBackgroundColor.toString(), 3]]
    probeItems: [["SharedItemsAddItem", Style.primaryButtonDefaultColor.toString()],
                 ["txtSharedItemsEmptyText2", Style.sharedItemsPanelBackgroundColor.toString()]]
}
