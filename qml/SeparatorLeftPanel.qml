import QtQuick 2.15
import Screen 1.0

// The line between the groups of the left bar.
Rectangle {
    width: parent ? parent.width : 0
    height: Utils.scale(1)
    color: Style.leftPanelSeparatorColor
}
