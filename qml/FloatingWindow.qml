import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// The small window that stays on top while the main window is out of the way:
// the receiver's name, the meeting identifier and the PIN, a drag handle and
// the way back to the main window. The margin around the content box is left
// transparent; no shadow is drawn in it.
Window {
    id: floatingWindow

    property int previousX: 0
    property int previousY: 0
    readonly property int dropShadowSize: Utils.scale(Style.floatingWindowDropShadowSize)
    readonly property color backgroundColor: Style.floatingWindowBackgroundColor
    readonly property color shadowColorDefault: Style.floatingWindowShadowColorDefault
    readonly property color shadowColorPressed: Style.floatingWindowShadowColorPressed
    readonly property color maximizeButtonColorDefault: Style.floatingWindowMaximizeButtonColorDefault
    readonly property color maximizeButtonColorHovered: Style.floatingWindowMaximizeButtonColorHovered
    readonly property alias contentBox: contentBox
    readonly property string receiverName: Receiver.settings.name

    // The content box stays inside the available area.
    function clampX(value) {
        return Math.max(-contentBox.x, Math.min(value, Utils.availableWidth() - contentBox.width - contentBox.x))
    }
    function clampY(value) {
        return Math.max(-contentBox.y, Math.min(value, Utils.availableHeight() - contentBox.height - contentBox.y))
    }
    function pullInside() {
        if (x + contentBox.width + dropShadowSize > Utils.availableWidth())
            x = Utils.availableWidth() - contentBox.width - dropShadowSize
        if (y + contentBox.height > Utils.availableHeight())
            y = 0
    }

    objectName: "floatingWindow"
    flags: Qt.Window | Qt.WindowStaysOnTopHint | Qt.FramelessWindowHint
    color: Style.transparent
    visible: false
    transientParent: null
    width: contentBox.width + 2 * dropShadowSize
    height: contentBox.height + 2 * dropShadowSize

    Component.onCompleted: {
        x = Utils.availableWidth() - contentBox.width - dropShadowSize - Utils.scale(Style.floatingWindowMargin)
        y = Utils.scale(Style.floatingWindowMargin)
        Receiver.floatingWindow.setFloatingWindowTitle(receiverName)
    }
    onVisibleChanged: pullInside()
    onReceiverNameChanged: Receiver.floatingWindow.setFloatingWindowTitle(receiverName)

    // The whole window is a drag area.
    MouseArea {
        id: dragArea
        anchors.fill: parent
        onPressed: {
            floatingWindow.previousX = mouse.x
            floatingWindow.previousY = mouse.y
        }
        onPositionChanged: {
            floatingWindow.x = floatingWindow.clampX(floatingWindow.x + (mouse.x - floatingWindow.previousX))
            floatingWindow.y = floatingWindow.clampY(floatingWindow.y + (mouse.y - floatingWindow.previousY))
        }
    }

    FloatingWindowContent {
        id: contentBox
        x: floatingWindow.dropShadowSize
        y: floatingWindow.dropShadowSize
    }
}
