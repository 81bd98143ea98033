import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import QtQuick.VirtualKeyboard 2.15

// The on-screen keyboard. At rest it waits centred below the window's bottom
// edge; while the input panel is active (and the keyboard enabled) it moves into
// `tempParent`, at the bottom of the window, centred.
InputPanel {
    id: keyboard

    // The window overlay, or the item whose content hosts the keyboard meanwhile.
    property Item tempParent: restParent
    // The overlay of the window the keyboard stands in.
    readonly property Item restParent: Window.window ? Overlay.overlay : null

    readonly property bool shown: active && enabled && tempParent !== null && restParent !== null
    readonly property real windowWidth: Window.width
    readonly property real windowHeight: Window.height

    // The point of the host that lies on the window's left edge, one keyboard above its bottom.
    function hostPoint() {
        return tempParent.mapFromItem(null, 0, windowHeight - height)
    }

    // Qt's input context moves the panel to the window's root item when a field
    // takes focus; the keyboard goes back where it belongs.
    function follow() {
        if (!restParent)
            return
        parent = shown ? tempParent : restParent
        z = 10000
    }

    z: 10000
    visible: shown
    width: windowWidth / 2
    x: shown ? hostPoint().x + windowWidth / 2 - width / 2 : (windowWidth - width) / 2
    y: shown ? hostPoint().y : windowHeight

    objectName: "pnlVirtualKeyboard"

    onShownChanged: follow()
    onTempParentChanged: follow()
    onRestParentChanged: follow()
    onParentChanged: {
        if (restParent && parent !== (shown ? tempParent : restParent))
            Qt.callLater(follow)
    }
}
