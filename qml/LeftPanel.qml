import QtQuick 2.15
import Screen 1.0
import "Locator.js" as Locator

// The narrow bar at the left of the window: the tools, then the navigation.
Rectangle {
    id: leftPanel
    objectName: "pnlLeftBar"
    width: Utils.scale(100)
    color: Style.leftPanelBackgroundColor
    Accessible.role: Locator.role(Accessible.Pane)
    Accessible.name: Locator.name(objectName)

    Column {
        id: content
        anchors.fill: parent
        spacing: Utils.scale(65)

        Item {
            id: filler
            width: parent.width
            // The navigation ends at the bar's foot; an empty tool area takes no
            // room and no gap (a column keeps the height it had with its last tools).
            height: Math.max(0, parent.height - navigationArea.height - content.spacing
                                - (toolsArea.empty ? 0 : toolsArea.height + content.spacing))
        }

        ToolsArea {
            id: toolsArea
            width: parent.width
            visible: !empty
        }

        NavigationArea {
            id: navigationArea
            objectName: "pnlLeftBarNavigation"
            width: parent.width
        }
    }
}
