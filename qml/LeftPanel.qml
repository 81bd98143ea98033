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
            height: Math.max(0, parent.height - toolsArea.height - navigationArea.height - 2 * content.spacing)
        }

        ToolsArea {
            id: toolsArea
            width: parent.width
        }

        NavigationArea {
            id: navigationArea
            width: parent.width
        }
    }
}
