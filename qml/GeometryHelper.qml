import QtQuick 2.15

// Layout debugging: an outline of its parent in a colour of its own.
Rectangle {
    anchors.fill: parent
    color: "transparent"
    border.width: 1
    border.color: Qt.rgba(Math.random(), Math.random(), Math.random(), 1)
    visible: States.helpers
}
