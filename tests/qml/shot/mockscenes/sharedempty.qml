import QtQuick 2.15
import "qrc:/qml"
import "shared"

// Nothing shared yet: the empty page with its instructions.
SharedScene {
    fixedProbes: [[300, 1060, Style.sharedItemsPanelBackgroundColor.toString(), 3]]
    probeItems: [["SharedItemsAddItem", Style.primaryButtonDefaultColor.toString()]]
}
