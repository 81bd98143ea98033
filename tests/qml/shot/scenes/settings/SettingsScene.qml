import QtQuick 2.15
import QtQuick.Window 2.15
import Nuvel 1.0
import "qrc:/qml"
import "../Probes.js" as Probes

// The settings window open on a tab over the main window's colour, with what
// the main window gives it: the question box, the toast, no keyboard. A scene
// sets its inputs in `prepare`, opens a list or a page in `opened`.
Rectangle {
    id: mainWindow
    color: Style.dark

    property int tab: 0
    property var prepare: function() {}
    property var opened: function() {}
    // [objectName, colour]: a probe 8 pixels inside the item's left edge, halfway down.
    property var probeItems: []
    // Fixed probes, [x, y, colour, tolerance].
    property var fixedProbes: []
    property var probes: []
    readonly property Item keyboard: null
    readonly property alias settingsWindow: settings

    function find(item, name) {
        if (item.objectName === name)
            return item
        for (var i = 0; i < item.children.length; ++i) {
            var found = find(item.children[i], name)
            if (found)
                return found
        }
        return null
    }
    function item(name) { return find(Window.window.contentItem, name) }

    // An empty place of the content area, below the pages' rows.
    function computeProbes() {
        var all = [[1450, 900, Probes.opaque(Style.settingsContentBackgroundColor), 3]].concat(fixedProbes)
        for (var i = 0; i < probeItems.length; ++i) {
            var found = item(probeItems[i][0])
            if (!found || !found.visible)
                continue
            var p = found.mapToItem(mainWindow, 8, found.height / 2)
            all.push([Math.round(p.x), Math.round(p.y), probeItems[i][1], 3])
        }
        return all
    }

    // Geometry settles while the first frames are drawn; the probes follow it
    // on the GUI thread (frames are swapped on the render thread).
    Timer {
        running: true
        repeat: true
        interval: 20
        onTriggered: mainWindow.probes = mainWindow.computeProbes()
    }

    Settings {
        id: settings
        onOpened: {
            mainWindow.opened()
            mainWindow.probes = mainWindow.computeProbes()
        }
    }

    ModalDialog {
        id: dialog
    }

    Toast {
        id: toast
    }

    // Pop-ups open once the scene stands in its window.
    Timer {
        running: true
        interval: 0
        onTriggered: {
            mainWindow.prepare()
            settings.show(mainWindow.tab)
        }
    }
}
