import QtQuick 2.15

// Broken on purpose: the empty scene with a probe that expects white.
Rectangle {
    color: "#292d3d"
    property var probes: [[960, 540, "#ffffff", 8]]
}
