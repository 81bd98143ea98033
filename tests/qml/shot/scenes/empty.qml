import QtQuick 2.15

// Nothing but the interface's dark background: checks the shot itself.
Rectangle {
    color: "#292d3d"
    property var probes: [[960, 540, "#292d3d", 2], [4, 4, "#292d3d", 2], [1915, 1075, "#292d3d", 2]]
}
